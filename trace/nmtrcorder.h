// Where the trace module's process-wide objects stand in the construction
// order (platform/initorder.h): the trace directory string, then the
// trace service binding, so the binding goes first at exit.
//
// An object of another module that traces while it is built or torn down
// takes VT_INIT_BEFORE_TRACE: built before these objects and destroyed
// after them, it traces into the plain state they leave, which writes
// nothing (the command's framework client).
#ifndef VT_TRACE_NMTRCORDER_H
#define VT_TRACE_NMTRCORDER_H

#define VT_INIT_BEFORE_TRACE 1100
#define VT_INIT_TRACEDIR 1200
#define VT_INIT_TRACESVC 1300

#endif
