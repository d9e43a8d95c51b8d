// Test-only access to the install-path caches, in vt_nmutil_testing (never
// linked into a program): the caches are meant to fill once per process.
#ifndef VT_NMUTIL_NMREG_TESTING_H
#define VT_NMUTIL_NMREG_TESTING_H

// Empties every cache of nmreg.h, as at process start, so that the next
// lookup reads the registry and the ini file again. Not thread-safe.
void NMregResetCachesForTesting();

#endif
