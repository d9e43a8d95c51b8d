// Small helpers shared by the command's unit tests. Tests only.
#ifndef VT_ROSTER_ROSTERTEST_UTIL_H
#define VT_ROSTER_ROSTERTEST_UTIL_H

#include <string>

#include "platform/testenv.h"

// A fresh directory below $TMPDIR (or /tmp), removed with its content when
// the object goes.
using RosterTempDir = vtplat::TempDir;

// The whole content of path; "<missing>" when it cannot be opened.
std::string RosterReadFile(const std::string& path);
void RosterWriteFile(const std::string& path, const std::string& bytes);
bool RosterFileExists(const std::string& path);

#endif  // VT_ROSTER_ROSTERTEST_UTIL_H
