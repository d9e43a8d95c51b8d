// The trace file writer of file mode.
#ifndef VT_TRACE_NMTRCFILE_H
#define VT_TRACE_NMTRCFILE_H

#include "mx/mxstr.h"

// Appends one record (time stamp, location of the base name of sourceFile
// and line, message) to traceFile in the trace directory. A file that
// already holds more bytes than the size limit is first renamed to its
// ".bak" name, replacing the old backup; when that rename fails the file
// stays and keeps growing until a later record manages the move. Writes
// nothing while the trace directory is not ready; a file that cannot be
// opened loses this record only. Throws CVtMemoryException when a string
// cannot be allocated. message must not be null.
void NMtrcWriteFile(CString traceFile, CString sourceFile, unsigned int line,
                    const char* message);

#endif
