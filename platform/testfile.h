// Whole-file reads and writes for the tests of every module, byte for byte
// (no text-mode translation). Linked from vt_platform_testing; never part
// of a program.
#ifndef VT_PLATFORM_TESTFILE_H
#define VT_PLATFORM_TESTFILE_H

#include <string>

namespace vtplat {

// What ReadFileBytes gives for a file it cannot open, unless told
// otherwise: no file holds these bytes in the tests, so a missing file
// never passes for an empty one.
extern const char kMissingFile[];

// The bytes of path; missing when it cannot be opened.
std::string ReadFileBytes(const std::string& path,
                          const std::string& missing = kMissingFile);
// Replaces path with bytes (the directory must exist); false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// Whether something (a link included, followed or not) stands at path.
bool FileExists(const std::string& path);
// The size in bytes of the file path names; -1 when there is none.
long long FileSize(const std::string& path);

}  // namespace vtplat

#endif
