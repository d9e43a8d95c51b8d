// The routing step shared by NMtrcPrint and NMtrcPrint1..10 (internal to
// the trace module).
#ifndef VT_TRACE_NMTRCOUTPUT_H
#define VT_TRACE_NMTRCOUTPUT_H

// File mode: drops the record when level is above the configured level,
// else appends it to the trace file of fileIndex (1..9 "VtTraceN.txt",
// anything else "VtTraceX.txt"). Service mode: hands the record with its
// level and channelCode to the service object, whatever the level; the
// source file name is cut to 259 bytes and the message to 2047. message
// must not be null; a null sourceFile counts as empty. Throws only
// CVtMemoryException (file mode).
void NMtrcOutput(unsigned int fileIndex, int channelCode, unsigned int level,
                 const char* sourceFile, unsigned int line,
                 const char* message);

#endif
