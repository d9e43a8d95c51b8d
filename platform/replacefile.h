// Writing a file so that it is replaced whole or not at all.
//
// The new content goes to a new file in the same directory. Where the file
// system allows it, that file has no name while it is written (O_TMPFILE):
// Commit flushes it to the disk and gives it the path's name, straight
// when the path is free, else under a fresh name beside it (".<name>.<16
// hex digits>") that is at once renamed over the path. Elsewhere the new
// file is created exclusively under such a name from the start, and Commit
// flushes it and renames it over the path. Until then the old file stays
// as it was, readers see either it or the complete new one, and two
// writers of one path each leave a whole file (the later rename wins). A
// symbolic link at the path is replaced, never written through. A named
// new file is held for RemovePendingFiles (pendingfile.h) while it exists,
// so a cancel handler can remove it; an unnamed one goes with the process.
// The commit step is bracketed for runend.h: once it has made the new
// file visible, a cancel no longer undoes the run.
//
// A name of the process's own descriptors (descname.h: /dev/stdout,
// /dev/fd/N, /proc/self/fd/N, or a link leading to one) is written to that
// descriptor, whatever it leads to, and never replaced. A path that is
// neither a regular file, nor a link, nor missing (a directory, a FIFO, a
// device) is opened in place, as a plain fopen would, and Commit only
// closes it. So is a link of root's or the user's own that leads to such a
// thing, or that lies under /dev or /proc; any other link is replaced.
#ifndef VT_PLATFORM_REPLACEFILE_H
#define VT_PLATFORM_REPLACEFILE_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace vtplat {

class FileReplacement {
 public:
  FileReplacement() = default;
  // Abort()s a replacement that was opened and not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Starts writing path (suite notation) with mode, a vt_fopen mode that
  // starts with 'w' ("wt", "wb", "w+"...). The new file gets the
  // permission bits of the regular file at path, or 0666 less the umask
  // when there is none (also when a link is there). Returns the stream to
  // write to, owned by this object (never fclose it), or null with errno
  // set as the failed open left it (EINVAL for a null path, another mode,
  // or a second Open). Errors an open of path itself would give come out
  // the same: ENOENT for a missing directory, EISDIR for a directory.
  FILE* Open(const char* path, const char* mode);

  // Flushes and syncs the new file, closes it and renames it over the path.
  // 0, or the errno value of the step that failed (EIO when an earlier
  // write to the stream had failed); then the new file is removed and the
  // path is as it was. In place: the result of closing.
  // EINVAL when nothing is open.
  int Commit();

  // Closes and removes the new file; the path stays as it was. In place:
  // only closes. Nothing open: nothing happens.
  void Abort();

  // The stream Open returned, while it is open (null before Open, after a
  // failed one, and after Commit or Abort); owned by this object.
  FILE* stream() const { return stream_; }

  // The mapped path of the new file while it has a name of its own (""
  // otherwise, also while an unnamed one is written).
  const std::string& newPath() const { return temp_; }

 private:
  // Takes raw (the new file, named temp held in slot, or unnamed when temp
  // is "") as the replacement of target. The stream, or null with errno
  // set and the new file gone.
  FILE* Adopt(FILE* raw, const char* mode, const std::string& target,
              const std::string& temp, int slot, bool keepPerms,
              uint32_t perms);
  // Names the unnamed new file: target itself when free (then temp_ stays
  // ""), else a fresh held name in temp_. 0 or the errno value.
  int LinkIntoPlace();
  void Release();

  FILE* stream_ = nullptr;  // what the caller writes to
  FILE* raw_ = nullptr;     // the binary stream below it (may be stream_)
  std::string target_;      // mapped path being replaced
  std::string temp_;        // mapped path of the new file; "" in place
  int slot_ = -1;           // pending-file slot of temp_
  bool unnamed_ = false;    // the new file was made without a name
};

}  // namespace vtplat

#endif
