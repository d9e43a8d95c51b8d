// Test support of the install-path lookups, in vt_nmutil_testing (never
// linked into a program).
#ifndef VT_NMUTIL_NMREG_TESTING_H
#define VT_NMUTIL_NMREG_TESTING_H

#include <string>

#include "nmutil/nmtestinstall.h"

// The throw-away installation of the lookups' tests: only the registry
// file (written by each test, VTSUITE_REGISTRY points at it) right in the
// temp root, which is also the installation directory; a run context with
// caches of its own (nmregruncontext.h) is bound while it lives.
nmtest::TestInstallOptions NMregTestLayout();

// The header lines of the suite's keys in an export file: product,
// cluster and DoRadove key, each ending in CR LF.
extern const char kRegProductKey[];
extern const char kRegClusterKey[];
extern const char kRegRiraviKey[];

// A .reg string literal for text: backslashes and quotes escaped.
std::string RegQuote(const std::string& text);
// A hex(N): byte list for bytes ("" for none).
std::string RegHex(const std::string& bytes);
// A REG_SZ in hex as a Version 5.00 export lists it: "hex(1):" and the
// UTF-16LE units of text (UTF-8), with no terminator added.
std::string RegSzHex(const std::string& text);

#endif
