/*
 * Turns fuzz input into one NMtrcPrint call and works out the message text the trace module should
 * have produced from it. MakeTraceCall draws the call's parts, makes the call, formats the same
 * arguments with snprintf and passes the result through Cut, so the caller can compare records
 * with an independent expectation. MakeTraceInstall builds the directory tree and environment that
 * tracing reads, so it has to run before NMtrcInit and the first traced call.
 */
#include "fuzz/tracecall.h"

#include "fuzz/fuzzcheck.h"
#include "platform/timeapi.h"
#include "trace/nmtrc.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMessageSize = 1024;

// Left allocated on purpose, as the exit handler still reads it.
std::string* g_installDir = nullptr;

void RemoveInstall() {
  std::error_code ec;
  if (g_installDir != nullptr) std::filesystem::remove_all(*g_installDir, ec);
}

// Long arguments reach past the 1023-byte message; odd ones carry line
// ends, '%' and bytes above 0x7f.
std::string Argument(FuzzInput& in) {
  uint8_t b = in.Byte();
  if (b < 128) return in.Text();
  if (b < 192) return in.Text(16);
  if (b < 224)
    return std::string(in.Below(4000), static_cast<char>('a' + b % 26));
  // The conversions here are argument data, so they must come out literally; only the format
  // itself is expanded.
  return "\r\n%s%n\x80\xff";
}

// The record's text: cut to the message buffer, then every line break
// blanked but the format's own line end (ownLineEnd: the format ends in
// "\r\n"), which only a text that was not cut still has.
std::string Cut(const std::string& prefix, const char* text, bool ownLineEnd) {
  std::string m = prefix + text;
  // With the 5-byte prefix "0x1f ", a text of 1018 bytes just fits and one of 1019 is cut. A cut
  // text has lost at least part of its final CR LF, so whatever remains of it is blanked too.
  bool cut = m.size() > kMessageSize - 1;
  if (cut) m.resize(kMessageSize - 1);
  if (!ownLineEnd || cut) return Blanked(m);
  return Blanked(m.substr(0, m.size() - 2)) + "\r\n";
}

}  // namespace

std::string Blanked(std::string s) {
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

TraceCall MakeTraceCall(FuzzInput& in) {
  TraceCall c;
  uint8_t ch = in.Byte();
  // The channel byte must stay the first one taken: tracefile_fuzz.cpp peeks at data[0] and
  // applies the same 240 and 12 to choose the trace file before the call.
  c.channel = ch < 240 ? ch % 12 : in.U32();
  c.level = in.Byte() % 6;
  uint8_t f = in.Byte();
  c.file = f < 128 ? ".\\vtroster" : f < 192 ? in.Text() : in.Text(8);
  c.line = in.Bool() ? in.Byte() : in.U32();
  int which = static_cast<int>(in.Below(6));
  // All four are drawn whatever the format, so the bytes behind them keep their meaning when only
  // the format choice changes.
  std::string a1 = Argument(in), a2 = Argument(in), a3 = Argument(in),
              a4 = Argument(in);
  long l = static_cast<long>(in.U64());
  unsigned u = in.U32();
  int d = in.I32();
  char chr = static_cast<char>(in.Byte() | 1);  // never the NUL byte

  char prefix[32];
  // The call must come from this same thread for the id to match. An id of 31 gives "0x1f ", but
  // zero gives "0 ", since # adds no 0x to a zero.
  std::snprintf(prefix, sizeof prefix, "%#x ",
                static_cast<unsigned>(GetCurrentThreadId()));
  std::string text(64 * 1024, '\0');
  const char* f1 = c.file.c_str();
  // Each case holds its format twice, and both copies must stay identical. Case 1 alone ends in CR
  // LF, which the Cut call below relies on.
  switch (which) {
    case 0:
      NMtrcPrint(c.channel, c.level, f1, c.line, "%s", a1.c_str());
      std::snprintf(&text[0], text.size(), "%s", a1.c_str());
      break;
    case 1:
      NMtrcPrint(c.channel, c.level, f1, c.line, "%s: %s\r\n", a1.c_str(),
                 a2.c_str());
      std::snprintf(&text[0], text.size(), "%s: %s\r\n", a1.c_str(),
                    a2.c_str());
      break;
    case 2:
      NMtrcPrint(c.channel, c.level, f1, c.line,
                 "  _GetNodeInfo() lProp=%ld, Prop:%s", l, a1.c_str());
      std::snprintf(&text[0], text.size(),
                    "  _GetNodeInfo() lProp=%ld, Prop:%s", l, a1.c_str());
      break;
    case 3:
      NMtrcPrint(c.channel, c.level, f1, c.line,
                 "ERROR: CORBA system exception occured(eid=%s,minor=%#x)",
                 a1.c_str(), u);
      std::snprintf(&text[0], text.size(),
                    "ERROR: CORBA system exception occured(eid=%s,minor=%#x)",
                    a1.c_str(), u);
      break;
    case 4:
      NMtrcPrint(c.channel, c.level, f1, c.line,
                 "_VtRosterGetNodeInfo() %s -> %s : %s : %s", a1.c_str(),
                 a2.c_str(), a3.c_str(), a4.c_str());
      std::snprintf(&text[0], text.size(),
                    "_VtRosterGetNodeInfo() %s -> %s : %s : %s", a1.c_str(),
                    a2.c_str(), a3.c_str(), a4.c_str());
      break;
    default:
      NMtrcPrint(c.channel, c.level, f1, c.line, "%-18s|%d|%u|%c", a1.c_str(),
                 d, u, chr);
      std::snprintf(&text[0], text.size(), "%-18s|%d|%u|%c", a1.c_str(), d, u,
                    chr);
      break;
  }
  c.message = Cut(prefix, text.c_str(), which == 1);
  return c;
}

std::string MakeTraceInstall(const std::string& traceSection) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") +
                        "/vtfuzz.XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real name.
  FUZZ_CHECK(mkdtemp(&pattern[0]) != nullptr, "no temporary directory");
  std::string dir = pattern;
  g_installDir = new std::string(dir);
  std::atexit(RemoveInstall);
  FUZZ_CHECK(mkdir((dir + "/doradove").c_str(), 0755) == 0 &&
                 mkdir((dir + "/doradove/etc").c_str(), 0755) == 0,
             "no install tree");
  // The unnamed stream is closed at the end of the statement, so the file is complete before
  // anything reads it.
  std::ofstream(dir + "/registry.reg")
      << "Windows Registry Editor Version 5.00\r\n\r\n"
      << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
      << "\"DM FullPathName\"=\"" << dir << "\"\r\n"
      << "\"DomainName\"=\"FW1\"\r\n";
  std::ofstream(dir + "/doradove/etc/vtnm.ini") << "[TRACE]\r\n"
                                                << traceSection;
  setenv("VTSUITE_REGISTRY", (dir + "/registry.reg").c_str(), 1);
  FUZZ_CHECK(chdir(dir.c_str()) == 0, "cannot enter %s", dir.c_str());
  return dir;
}
