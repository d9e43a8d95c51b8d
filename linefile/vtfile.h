// VtFile: a text file held as a list of lines.
//
// Read fills the list from the file, Save / SaveAppend write it (text mode:
// each line ends in CR LF on disk), GetLine hands out one line. Results are
// 0 on success, 2 for an empty path, and otherwise the errno of the failed
// library call. Progress and errors go to an optional log sink; VtFile does
// not own it, and it must outlive the VtFile.
#ifndef VT_LINEFILE_VTFILE_H
#define VT_LINEFILE_VTFILE_H

#include <cstdio>
#include <memory>

#include "linefile/vtlogsink.h"
#include "mx/mxplex.h"
#include "mx/mxstr.h"

namespace vtplat {
class FileReplacement;
}

class VtFile : public CObject {
 public:
  // path is in the suite's notation (backslashes are separators). log may
  // be null: then nothing is logged or even formatted.
  VtFile(CString path, CVtLogSink* log);
  ~VtFile() override;

  // Replaces the lines with the file's non-empty lines (a physical line of
  // more than 511 characters becomes several). 0; 2 for an empty path (the
  // lines are kept); errno of the failed open (the lines are then empty). A
  // read error ends the file early and still gives 0.
  int Read();
  // Writes every line followed by a line feed, the file opened with mode.
  // A mode starting with 'w' replaces the file whole (platform/
  // replacefile.h): the lines go to a new file in the same directory that
  // is synced and renamed over the path, so on any failure the file stays
  // as it was, and a link at the path is replaced, not written through; a
  // directory, FIFO or device there is written in place. Other modes write
  // to the file itself. 0 only when every byte reached the file: errno of
  // the failed open, line write or final flush/sync/close/rename otherwise;
  // 2 for an empty path. The lines are never changed.
  int write(const char* mode);
  // write("wt"): the file is created or replaced whole.
  int Save();
  // Opens the file for the write with a mode starting with 'w' that
  // follows (Save), without writing: the new file of the replacement, or
  // the FIFO, device or descriptor written in place, is made or opened
  // now, so that a place that cannot take the file shows before its lines
  // are made. 0; 2 for an empty path; the errno of the failed open, which
  // the write would have given (EINVAL for another mode or a second
  // Open). The next such write writes to what is open here and closes it;
  // a VtFile destroyed before that drops the new file (the path stays as
  // it was).
  int Open(const char* mode);
  // write("at+"): appends, creating the file when it is missing.
  int SaveAppend();

  // A copy of line index (0 is the first), or the empty string when there
  // is no such line; index equal to the count logs an error.
  CString GetLine(int index) const;
  int GetLineCount() const { return m_lines.GetCount(); }
  // The path as given to the constructor.
  const CString& GetPath() const { return m_strPath; }
  // The lines become a copy of lines, head to tail. The copies share the
  // text blocks of lines (copy on write keeps the two lists apart), so no
  // text is copied. May throw CVtMemoryException (a node block); the lines
  // are then those copied so far.
  void SetLines(const CStringList& lines);
  // The lines become those of lines, head to tail, and lines is left
  // empty: the strings and their list nodes are taken over, not copied.
  // The same as SetLines(lines) and then lines.RemoveAll(), at no cost;
  // cannot fail.
  void TakeLines(CStringList& lines);
  // Drops the lines and releases their blocks.
  void ClearLines();
  // Logs every line (level 2) and the line count (level 1); operation names
  // the caller in the messages.
  void LogLines(const char* operation) const;

 private:
  void Log(int level, int line, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));
  // Writes every line and a line feed after each to stream; false with
  // errno set (or 0) when the stream refused a write.
  bool PutLines(FILE* stream) const;

  CString m_strPath;
  CStringList m_lines;
  CVtLogSink* m_pLog;
  std::unique_ptr<vtplat::FileReplacement> m_pOpened;  // by Open, unwritten
};

#endif  // VT_LINEFILE_VTFILE_H
