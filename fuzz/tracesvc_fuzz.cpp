// Fuzz target: trace records in service mode, sent to a real Unix datagram
// socket. Each input makes one NMtrcPrint call; the datagram that arrives
// must carry the priority of the level (or of an ERROR or WARNING text),
// the service name and pid, the channel code, the level, the source file
// name cut to 259 bytes, the line and the message without its trailing CR
// and LF characters, and no CR or LF anywhere: each one inside is a blank. A record above the service's threshold sends nothing.
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/tracecall.h"
#include "trace/nmtrc.h"
#include "tracesvc/dgramlistener_testing.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr unsigned kThreshold = 4;

vttrc::DatagramListener* g_listener = nullptr;

void SetUp() {
  if (g_listener != nullptr) return;
  g_listener = new vttrc::DatagramListener();
  FUZZ_CHECK(g_listener->ok(), "no datagram socket");
  setenv("VTSUITE_TRACE_SOCKET", g_listener->path().c_str(), 1);
  setenv("VTSUITE_TRACE_LEVEL", std::to_string(kThreshold).c_str(), 1);
  MakeTraceInstall("original=0\r\n");
  FUZZ_CHECK(NMtrcInit(1, nullptr) == 1, "the trace service did not open");
}

char CodeOf(unsigned channel) {
  if (channel == 3) return 'h';
  if (channel == 4) return 'g';
  unsigned index = channel >= 1 && channel <= 9 ? channel : 10;
  return static_cast<char>(0x64 + index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  FuzzInput in(data, size);
  TraceCall c = MakeTraceCall(in);
  std::string got;
  bool arrived = g_listener->Receive(&got, 0);
  // The send is done when NMtrcPrint returns: nothing more can come.
  if (c.level > kThreshold) {
    FUZZ_CHECK(!arrived, "a level-%u record was sent", c.level);
    return 0;
  }
  FUZZ_CHECK(arrived, "no datagram for a level-%u record", c.level);

  int pri = 8 + (c.level <= 1 ? 5 : c.level == 2 ? 6 : 7);
  // An error's or a warning's text outranks its level; the thread id of
  // the entry points ("0x1f ") is not part of the text for this.
  std::string text = c.message;
  size_t hex = text.rfind("0x", 0) == 0
                   ? text.find_first_not_of("0123456789abcdefABCDEF", 2)
                   : std::string::npos;
  if (hex != std::string::npos && hex > 2 && text[hex] == ' ') {
    text.erase(0, hex + 1);
  } else if (text.rfind("0 ", 0) == 0) {
    text.erase(0, 2);
  }
  if (text.rfind("ERROR", 0) == 0) pri = 8 + 3;
  else if (text.rfind("WARNING", 0) == 0) pri = 8 + 4;
  std::string head = "<" + std::to_string(pri) + ">";
  FUZZ_CHECK(got.compare(0, head.size(), head) == 0, "priority of \"%s\"",
             got.c_str());
  std::string name = " DoRadove[" + std::to_string(getpid()) + "]: ";
  size_t at = head.size() + 15;  // "Mmm dd hh:mm:ss"
  FUZZ_CHECK(got.compare(at, name.size(), name) == 0, "name field of \"%s\"",
             got.c_str());

  std::string message = c.message;
  while (!message.empty() &&
         (message.back() == '\r' || message.back() == '\n')) {
    message.pop_back();
  }
  std::string file = Blanked(c.file.substr(0, 259));
  std::string rest = std::string(1, CodeOf(c.channel)) + " " +
                     std::to_string(c.level) + " " + file + "(" +
                     std::to_string(c.line) + "): " + message;
  FUZZ_CHECK(got.find_first_of("\r\n") == std::string::npos,
             "a line break inside the datagram \"%s\"", got.c_str());
  FUZZ_CHECK(got.substr(at + name.size()) == rest,
             "datagram \"%s\", want ...\"%s\"", got.c_str(), rest.c_str());
  return 0;
}
