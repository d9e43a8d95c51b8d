// Construction order of process-wide objects, whatever the link order.
// Objects with lower numbers are constructed first and destroyed last (GCC
// and Clang init_priority; 101-65535, values below 101 are the
// toolchain's). Each module that has such objects names its own numbers
// beside them and says which objects of other modules must come before or
// after.
#ifndef VT_PLATFORM_INITORDER_H
#define VT_PLATFORM_INITORDER_H

#define VT_INIT_PRIORITY(n) __attribute__((init_priority(n)))

#endif
