// The one way a fuzz target reports a broken expectation: print what was
// expected and abort, so that libFuzzer keeps the input as a crash and the
// corpus replay fails.
#ifndef VT_FUZZ_FUZZCHECK_H
#define VT_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond, ...)                                               \
  do {                                                                      \
    if (!(cond)) {                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                   #cond);                                                  \
      std::fprintf(stderr, "  " __VA_ARGS__);                               \
      std::fprintf(stderr, "\n");                                           \
      std::abort();                                                         \
    }                                                                       \
  } while (0)

#endif  // VT_FUZZ_FUZZCHECK_H
