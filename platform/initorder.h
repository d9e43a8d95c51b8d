// Construction order of the process-wide objects, whatever the link order.
// Lower numbers are constructed first and destroyed last (GCC/Clang
// init_priority; 101-65535, values below 101 are the toolchain's).
//   framework client (CVtRosterFw)  -> built first, destroyed last
//   trace directory string
//   trace service object            -> built last, destroyed first
#ifndef VT_PLATFORM_INITORDER_H
#define VT_PLATFORM_INITORDER_H

#define VT_INIT_FWCLIENT 1100
#define VT_INIT_TRACEDIR 1200
#define VT_INIT_TRACESVC 1300

#define VT_INIT_PRIORITY(n) __attribute__((init_priority(n)))

#endif
