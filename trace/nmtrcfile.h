// The trace file writer of file mode.
#ifndef VT_TRACE_NMTRCFILE_H
#define VT_TRACE_NMTRCFILE_H

#include "mx/mxstr.h"

// Appends one record (time stamp, location of the base name of sourceFile
// and line, message) to traceFile in the trace directory. A file that
// already holds more bytes than the size limit is first renamed to its
// ".bak" name, replacing the old backup; when that rename fails, a backup
// file in the way is removed and the rename tried once more, and when it
// fails again the trace file is started afresh (its old records are lost),
// so that the limit always holds. The check, the move and the record are
// done under a lock on the trace file, so that processes writing one trace
// directory at once lose and duplicate no record: one whose file another
// moved meanwhile opens the current file again, as often as that happens
// within kNMtrcLockWaitMs, and after that writes to the file it holds
// (moved, but still a trace file). A lock that another opener
// keeps for kNMtrcLockWaitMs (a stopped process, or anybody who may read
// the file) is given up on for the rest of the process, which then writes
// unlocked rather than hang. Only a regular file is
// written or moved:
// a symbolic link is never followed, a FIFO or device never waited on;
// anything but a regular file at the path is a file that cannot be opened.
// Writes nothing while the trace directory is not ready; a file that
// cannot be opened loses this record only. Throws CVtMemoryException when
// a string cannot be allocated. message must not be null.
void NMtrcWriteFile(CString traceFile, CString sourceFile, unsigned int line,
                    const char* message);

#endif
