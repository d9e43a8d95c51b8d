// A program whose static objects trace before the tracing state is built
// and after it is torn down, as the framework client of the command does.
// Run by nmtrcteardown_test as: vt_trace_teardown_child file|service|borrowed
// Prints what the objects saw of the tracing state; exit code 0 unless
// the arguments were wrong.
#include "platform/initorder.h"
#include "trace/nmtrc.h"
#include "trace/nmtrcorder.h"
#include "tracesvc/vttrcsvc.h"

#include <cstdio>
#include <cstring>

namespace {

void Report(const char* who) {
  int fileMode = -1;
  char dir[2058] = "unset";
  NMtrcGetSetting(&fileMode, dir, nullptr, nullptr);
  unsigned char handle[VTTRC_HANDLE_SIZE];
  int copied = NMtrcGetHandle(handle);
  std::printf("%s: fileMode=%d dir='%s' handle=%d\n", who, fileMode, dir,
              copied);
  std::fflush(stdout);
}

void TraceEverywhere(const char* text) {
  NMtrcPrint(4, 1, ".\\child", 1, "%s\r\n", text);
  NMtrcPrint4(1, ".\\child", 2, "%s\r\n", text);
  NMtrcPrintX(4, ".\\child", 3, "%s\r\n", text);
}

// Built first and destroyed last, like the framework client.
struct EarlyClient {
  EarlyClient() {
    TraceEverywhere("from constructor");
    Report("constructor");
  }
  ~EarlyClient() {
    TraceEverywhere("from destructor");
    Report("destructor");
  }
};
EarlyClient g_client VT_INIT_PRIORITY(VT_INIT_BEFORE_TRACE);

// Destroyed after the service object and before the directory string.
struct BetweenTheTwo {
  ~BetweenTheTwo() { Report("between"); }
};
BetweenTheTwo g_between VT_INIT_PRIORITY((VT_INIT_TRACEDIR + VT_INIT_TRACESVC) /
                                         2);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static unsigned char owner[VTTRC_HANDLE_SIZE];
  if (std::strcmp(argv[1], "file") == 0 ||
      std::strcmp(argv[1], "service") == 0) {
    if (NMtrcInit(1, nullptr) != 1) return 3;
  } else if (std::strcmp(argv[1], "borrowed") == 0) {
    if (VtTrcOpen(owner, 0, "Owner") == -1 || NMtrcInit(2, owner) != 1)
      return 3;
  } else {
    return 2;
  }
  TraceEverywhere("in main");
  Report("main");
  return 0;
}
