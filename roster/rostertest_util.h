// Small helpers shared by the command's unit tests. Tests only.
#ifndef VT_ROSTER_ROSTERTEST_UTIL_H
#define VT_ROSTER_ROSTERTEST_UTIL_H

#include <string>

// A fresh directory below $TMPDIR (or /tmp), removed with its content when
// the object goes.
class RosterTempDir {
 public:
  RosterTempDir();
  ~RosterTempDir();
  RosterTempDir(const RosterTempDir&) = delete;
  RosterTempDir& operator=(const RosterTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of path; "<missing>" when it cannot be opened.
std::string RosterReadFile(const std::string& path);
void RosterWriteFile(const std::string& path, const std::string& bytes);
bool RosterFileExists(const std::string& path);

#endif  // VT_ROSTER_ROSTERTEST_UTIL_H
