// vtqsd's command line.
#ifndef QSD_OPTIONS_H
#define QSD_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "qsd/answer.h"

// One store-changing option, run in command-line order.
struct QsAction {
  enum Kind { kGenerate, kAddNode, kSetFault, kClearFaults };
  Kind kind = kGenerate;
  uint32_t count = 0;  // kGenerate
  QsObject node;       // kAddNode
  std::string target;  // kSetFault
  std::string faultKind;
  std::string faultValue;
};

struct QsOptions {
  std::string db;                  // empty: in memory
  std::string host = "127.0.0.1";  // an IPv6 address without brackets
  uint16_t port = 20190;
  int64_t latencyMs = 0;  // every node query waits this long first
  // Where the object's IOR goes once it is active; empty: nowhere.
  std::string iorFile;
  // The ORB's native char code set by omniORB's name, as a service built
  // on a plain ORB at that code set; empty: the system's (vtorbinit.h).
  std::string nativeCodeSet;
  std::vector<QsAction> actions;
  bool serve = true;  // after the actions
  bool help = false;
  bool version = false;  // --version: print QsVersionLine and exit
};

// Parses argv[1..argc-1]. Returns true and fills *out; false with a
// one-line reason in *why.
bool QsParseOptions(int argc, const char* const* argv, QsOptions* out,
                    std::string* why);

// host as it goes into an endpoint or corbaloc address: an IPv6 address
// (one with a ':') in brackets, anything else as it is.
std::string QsUriHost(const std::string& host);

// The --help text.
const char* QsUsage();

// The --version text: "vtqsd VERSION\n".
const char* QsVersionLine();

#endif  // QSD_OPTIONS_H
