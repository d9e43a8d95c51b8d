#include "trace/nmtrc.h"

#include "platform/timeapi.h"
#include "trace/nmtrcoutput.h"
#include "trace/nmtrcsink.h"
#include "trace/vtruncontext.h"
#include "trace/trace_test_util.h"
#include "tracesvc/dgramlistener_testing.h"
#include "tracesvc/trctransport_testing.h"
#include "tracesvc/trcruncontext.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds the prefix expected before each message: the thread id in hex with 0x and one space, so
// id 0x1a2b gives "0x1a2b ". It must be called on the thread that traces.
std::string Tid() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%#x ",
                static_cast<unsigned>(GetCurrentThreadId()));
  return buf;
}

// Sets an environment variable for one test.
class ScopedVar {
 public:
  // The old value is copied into a string because the setenv call may invalidate the pointer
  // getenv returned.
  ScopedVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    ::setenv(name, value, 1);
  }
  // A variable that was not set before is removed, not set to an empty value, since a reader can
  // tell the two apart.
  ~ScopedVar() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the tests pass literals.
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Service mode over a recording transport; the service sends every level.
class TrcPrintService : public ::testing::Test {
 protected:
  // SetUp runs after the members below are built, so the threshold variable and the recording
  // transport are in place when NMtrcInit opens the service.
  void SetUp() override { ASSERT_EQ(NMtrcInit(1, nullptr), 1); }
  // Channel code letter and level of a datagram "...: C L FILE(LINE): MSG".
  static std::string CodeAndLevel(const std::string& d) {
    // The code starts 3 bytes after the bracket, and the second space from there ends the level.
    // In "]: g 1 f(1): m" the bracket is at 0 and that space at 6, so 6 - 0 - 3 = 3 bytes are
    // taken: "g 1".
    size_t p = d.find("]: ");
    return p == std::string::npos
               ? "?"
               : d.substr(p + 3, d.find(' ', d.find(' ', p + 3) + 1) - p - 3);
  }
  static std::string Message(const std::string& d) {
    // The first "): " ends the source part, so a message may contain the same characters but a
    // source name may not.
    size_t p = d.find("): ");
    return p == std::string::npos ? "?" : d.substr(p + 3);
  }

  ScopedVar all{"VTSUITE_TRACE_LEVEL", "4294967295"};
  TraceScenario sc;
  vttrc::RecordingTransport transport;
  vtplat::ScopedRun<vttrc::RunContext> install{&transport};
};

TEST_F(TrcPrintService, ChannelCodesOfNMtrcPrintSwapThreeAndFour) {
  // The code is 0x64 plus the index: channel 1 gives 0x65, the letter e. Channel 3 gets 0x68 (h)
  // and channel 4 gets 0x67 (g). Anything outside 1 to 9 becomes index 10, hence n for 0, 11 and
  // 4000000000.
  struct {
    unsigned channel;
    const char* code;
  } cases[] = {{1, "e"}, {2, "f"},  {3, "h"},          {4, "g"}, {5, "i"},
               {6, "j"}, {7, "k"},  {8, "l"},          {9, "m"}, {10, "n"},
               {0, "n"}, {11, "n"}, {4000000000u, "n"}};
  for (const auto& c : cases) {
    transport.datagrams.clear();
    NMtrcPrint(c.channel, 2, "f", 1, "m");
    ASSERT_EQ(transport.datagrams.size(), 1u) << c.channel;
    EXPECT_EQ(CodeAndLevel(transport.datagrams[0]), std::string(c.code) + " 2")
        << c.channel;
  }
}

TEST_F(TrcPrintService, FixedChannelCallsUseTheirOwnCodes) {
  // The functions are variadic, so the pointer type must be variadic too; calling them through a
  // different type would be undefined.
  typedef void (*Fixed)(unsigned, const char*, unsigned, const char*, ...);
  struct {
    Fixed call;
    // No swap happens here: NMtrcPrint3 sends 0x64 + 3 = 0x67, the letter g, where NMtrcPrint with
    // channel 3 sends h.
    const char* code;
  } cases[] = {{NMtrcPrint1, "e"}, {NMtrcPrint2, "f"}, {NMtrcPrint3, "g"},
               {NMtrcPrint4, "h"}, {NMtrcPrint5, "i"}, {NMtrcPrint6, "j"},
               {NMtrcPrint7, "k"}, {NMtrcPrint8, "l"}, {NMtrcPrint9, "m"},
               {NMtrcPrint10, "n"}};
  for (const auto& c : cases) {
    transport.datagrams.clear();
    c.call(1, "f", 1, "m");
    ASSERT_EQ(transport.datagrams.size(), 1u) << c.code;
    EXPECT_EQ(CodeAndLevel(transport.datagrams[0]), std::string(c.code) + " 1");
  }
}

TEST_F(TrcPrintService, EveryLevelReachesTheService) {
  // Levels 4 and 100 lie above the module's own default level of 3, which is applied in file mode
  // only; here the service's threshold decides.
  for (unsigned level : {0u, 1u, 3u, 4u, 100u})
    NMtrcPrint(4, level, "f", 1, "m");
  EXPECT_EQ(transport.datagrams.size(), 5u);
}

TEST_F(TrcPrintService, MessageIsThreadIdAndFormattedText) {
  NMtrcPrint(4, 1, ".\\vtroster", 51, "RC=%u %s", 5u, "end");
  ASSERT_EQ(transport.datagrams.size(), 1u);
  EXPECT_NE(transport.datagrams[0].find(" .\\vtroster(51): "),
            std::string::npos);
  EXPECT_EQ(Message(transport.datagrams[0]), Tid() + "RC=5 end");
}

TEST_F(TrcPrintService, LongMessageIsCutToTheBuffer) {
  std::string huge(5000, 'z');
  NMtrcPrint(4, 1, "f", 1, "%s", huge.c_str());
  ASSERT_EQ(transport.datagrams.size(), 1u);
  std::string msg = Message(transport.datagrams[0]);
  // The 1024-byte buffer holds the prefix, the text and the terminator, so a longer prefix leaves
  // less room for text. vsnprintf reports truncation with a positive result, so the record is cut
  // and not dropped.
  EXPECT_EQ(msg.size(), 1023u);
  EXPECT_EQ(msg, Tid() + std::string(1023 - Tid().size(), 'z'));
}

TEST_F(TrcPrintService, LongSourceNameIsCutTo259Bytes) {
  std::string name(600, 's');
  NMtrcPrint(4, 1, name.c_str(), 1, "m");
  ASSERT_EQ(transport.datagrams.size(), 1u);
  // The leading space and the "(1)" pin the name to exactly 259 bytes, the 260-byte buffer less
  // its terminator.
  EXPECT_NE(transport.datagrams[0].find(" " + std::string(259, 's') + "(1): "),
            std::string::npos);
  EXPECT_EQ(transport.datagrams[0].find(std::string(260, 's')),
            std::string::npos);
}

// In the C locale a wide character beyond ASCII cannot be converted, so
// the formatting fails.
TEST_F(TrcPrintService, FormattingErrorDropsTheRecord) {
  const wchar_t unconvertible[] = {0x100, 0};
  NMtrcPrint(4, 1, "f", 1, "%ls", unconvertible);
  NMtrcPrint4(1, "f", 1, "%ls", unconvertible);
  EXPECT_TRUE(transport.datagrams.empty());
  // The same format with convertible text goes through, so the drops above come from the character
  // and not from %ls itself.
  NMtrcPrint(4, 1, "f", 1, "%ls", L"ok");
  EXPECT_EQ(transport.datagrams.size(), 1u);
}

TEST_F(TrcPrintService, OutputCutsTheMessageToItsServiceBuffer) {
  std::string huge(5000, 'w');
  // NMtrcOutput is called directly because the print calls already cut messages to 1023 bytes and
  // could never reach the 2047-byte limit.
  NMtrcOutput(4, 'g', 1, "f", 1, huge.c_str());
  NMtrcOutput(4, 'g', 1, nullptr, 2, "no file");
  ASSERT_EQ(transport.datagrams.size(), 2u);
  EXPECT_EQ(Message(transport.datagrams[0]), std::string(2047, 'w'));
  EXPECT_NE(transport.datagrams[1].find(" (2): no file"), std::string::npos);
}

// NMtrcPrintX knows only files and returns unless dirReady is set, which a service-mode init does
// not do.
TEST_F(TrcPrintService, PrintXWritesNothingInServiceMode) {
  NMtrcPrintX(4, "f", 1, "m");
  EXPECT_TRUE(transport.datagrams.empty());
  EXPECT_TRUE(std::filesystem::is_empty(sc.work()));
}

TEST(TrcPrintBeforeInit, HasNoEffect) {
  TraceScenario sc;
  vttrc::RecordingTransport transport;
  vtplat::ScopedRun<vttrc::RunContext> install(&transport);
  NMtrcPrint(4, 1, "f", 1, "m");
  NMtrcPrint4(1, "f", 1, "m");
  NMtrcPrintX(4, "f", 1, "m");
  EXPECT_TRUE(transport.connectPaths.empty());
  EXPECT_TRUE(transport.datagrams.empty());
  EXPECT_TRUE(std::filesystem::is_empty(sc.work()));
}

// File mode in NM01_GUI below the working directory.
class TrcPrintFile : public ::testing::Test {
 protected:
  // Passing 0 leaves the level unconfigured, so the default of 3 applies.
  void Ready(unsigned level) {
    sc.WriteIni(1, level);
    ASSERT_EQ(NMtrcInit(1, nullptr), 1);
  }
  static std::string Read(const char* name) {
    return TraceScenario::Read(std::string("NM01_GUI/") + name);
  }
  // The message parts of the records in a trace file.
  static std::vector<std::string> Messages(const char* name) {
    std::vector<std::string> out;
    std::string all = Read(name);
    // Captures the text between the source column and the line end. The messages end in \r\n and
    // appear in the file as \r\r\n; a record without that ending is not matched, nor is one whose
    // source name contains a colon.
    static const std::regex rec(
        "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{12} [^:]*: ([^\\r]*)\\r\\r\\n");
    for (std::sregex_iterator it(all.begin(), all.end(), rec), end; it != end;
         ++it)
      out.push_back((*it)[1].str());
    return out;
  }

  TraceScenario sc;
};

TEST_F(TrcPrintFile, ChannelsPickTheirTraceFiles) {
  Ready(0);
  struct {
    // Channels 10, 0 and 11 share one file that keeps growing, so each message carries its channel
    // number and is searched for, not compared with the whole content.
    unsigned channel;
    const char* file;
  } cases[] = {{1, "VtTrace1.txt"}, {3, "VtTrace3.txt"},  {4, "VtTrace4.txt"},
               {9, "VtTrace9.txt"}, {10, "VtTraceX.txt"}, {0, "VtTraceX.txt"},
               {11, "VtTraceX.txt"}};
  for (const auto& c : cases) {
    NMtrcPrint(c.channel, 0, "f", 1, "ch%u\r\n", c.channel);
    EXPECT_NE(
        Read(c.file).find(Tid() + "ch" + std::to_string(c.channel) + "\r\r\n"),
        std::string::npos)
        << c.channel;
  }
  NMtrcPrint3(0, "f", 1, "fixed3\r\n");
  NMtrcPrint10(0, "f", 1, "fixed10\r\n");
  EXPECT_NE(Read("VtTrace3.txt").find("fixed3"), std::string::npos);
  EXPECT_NE(Read("VtTraceX.txt").find("fixed10"), std::string::npos);
}

TEST_F(TrcPrintFile, DefaultLevelThreePassesZeroToThree) {
  Ready(0);
  for (unsigned level = 0; level <= 5; ++level)
    NMtrcPrint(4, level, "f", 1, "L%u\r\n", level);
  // Level 3 equals the limit and is kept, while 4 and 5 are dropped. Comparing the whole list also
  // checks the order.
  std::vector<std::string> want = {Tid() + "L0", Tid() + "L1", Tid() + "L2",
                                   Tid() + "L3"};
  EXPECT_EQ(Messages("VtTrace4.txt"), want);
}

TEST_F(TrcPrintFile, LevelSettingOnePassesZeroAndOne) {
  Ready(1);
  for (unsigned level = 0; level <= 3; ++level)
    NMtrcPrint7(level, "f", 1, "L%u\r\n", level);
  std::vector<std::string> want = {Tid() + "L0", Tid() + "L1"};
  EXPECT_EQ(Messages("VtTrace7.txt"), want);
}

// Counts the calls that reach it.
class CountingSink : public NMtrcSink {
 public:
  void Print(unsigned, unsigned, const char*, unsigned, const char*,
             va_list) override {
    ++prints;
  }
  int Init(unsigned short, void*) override { return 1; }
  int prints = 0;
};

// A record above the level is dropped before its arguments are evaluated;
// what lets records through again (a sink, a new set-up) opens the test
// at once, and what it lets through is written as before.
TEST_F(TrcPrintFile,
       RecordsAboveTheLevelEvaluateNoArgumentUntilTheSetUpChanges) {
  Ready(1);
  int evaluated = 0;
  auto arg = [&evaluated] {
    ++evaluated;
    return "v";
  };
  NMtrcPrint(4, 2, "f", 1, "%s\r\n", arg());
  NMtrcPrint4(3, "f", 1, "%s\r\n", arg());
  EXPECT_EQ(0, evaluated);
  NMtrcPrint(4, 1, "f", 1, "kept %s\r\n", arg());
  EXPECT_EQ(1, evaluated);
  {
    CountingSink sink;
    vtplat::ScopedRun<VtRunContext> install(&sink);
    NMtrcPrint(4, 9, "f", 1, "%s", arg());
    NMtrcPrint4(4000000000u, "f", 1, "%s", arg());
    EXPECT_EQ(2, sink.prints);
    EXPECT_EQ(3, evaluated);
  }
  NMtrcPrint(4, 2, "f", 1, "%s\r\n", arg());
  EXPECT_EQ(3, evaluated);
  sc.WriteIni(1, 3);
  ASSERT_EQ(NMtrcInit(1, nullptr), 1);
  NMtrcPrint(4, 3, "f", 1, "three %s\r\n", arg());
  EXPECT_EQ(4, evaluated);
  std::vector<std::string> want = {Tid() + "kept v", Tid() + "three v"};
  EXPECT_EQ(Messages("VtTrace4.txt"), want);
}

// A run context of its own sets tracing up apart from the one outside it:
// while it is bound its set-up decides which records pass, and once it
// ends the outer set-up does again, gate included.
TEST_F(TrcPrintFile, ARunContextOfItsOwnHasItsOwnSetUpAndGate) {
  Ready(1);
  int evaluated = 0;
  auto arg = [&evaluated] {
    ++evaluated;
    return "v";
  };
  {
    vtplat::ScopedRun<VtRunContext> run;
    sc.WriteIni(1, 3);
    ASSERT_EQ(NMtrcInit(1, nullptr), 1);
    NMtrcPrint(4, 3, "f", 1, "inner %s\r\n", arg());
    EXPECT_EQ(1, evaluated);
  }
  NMtrcPrint(4, 2, "f", 1, "%s\r\n", arg());
  EXPECT_EQ(1, evaluated);
  NMtrcPrint(4, 1, "f", 1, "outer %s\r\n", arg());
  EXPECT_EQ(2, evaluated);
  std::vector<std::string> want = {Tid() + "inner v", Tid() + "outer v"};
  EXPECT_EQ(Messages("VtTrace4.txt"), want);
}

TEST(TrcPrintServiceThreshold, RecordsAboveTheServicesLevelEvaluateNoArgument) {
  ScopedVar two{"VTSUITE_TRACE_LEVEL", "2"};
  TraceScenario sc;
  vttrc::RecordingTransport transport;
  vtplat::ScopedRun<vttrc::RunContext> install{&transport};
  ASSERT_EQ(NMtrcInit(1, nullptr), 1);
  int evaluated = 0;
  auto arg = [&evaluated] {
    ++evaluated;
    return "v";
  };
  NMtrcPrint(4, 3, "f", 1, "%s", arg());
  EXPECT_EQ(0, evaluated);
  EXPECT_TRUE(transport.datagrams.empty());
  NMtrcPrint(4, 2, "f", 1, "%s", arg());
  EXPECT_EQ(1, evaluated);
  EXPECT_EQ(1u, transport.datagrams.size());
}

TEST_F(TrcPrintFile, PrintXIgnoresTheLevelAndUsesTheXFiles) {
  Ready(1);
  struct {
    unsigned channel;
    const char* file;
  } cases[] = {{1, "VtTrace1X.txt"},
               {4, "VtTrace4X.txt"},
               {9, "VtTrace9X.txt"},
               {10, "VtTraceXX.txt"},
               {0, "VtTraceXX.txt"}};
  for (const auto& c : cases) {
    NMtrcPrintX(c.channel, ".\\x", 1, "x%u\r\n", c.channel);
    EXPECT_NE(Read(c.file).find("x" + std::to_string(c.channel)),
              std::string::npos)
        << c.file;
  }
}

TEST_F(TrcPrintFile, LongMessageIsCutToTheBuffer) {
  Ready(0);
  std::string huge(3000, 'q');
  NMtrcPrint(4, 1, "f", 1, "%s", huge.c_str());
  std::string all = Read("VtTrace4.txt");
  // The record is 24 bytes of date and time, 20 of source column and 1023 of message. The exact
  // size also shows that the writer adds no line end of its own.
  EXPECT_EQ(all.size(), 24u + 20u + 1023u);
  EXPECT_EQ(all.substr(44), Tid() + std::string(1023 - Tid().size(), 'q'));
}

// A value's line breaks cannot start a record of their own: each CR and LF
// is a blank, but the format's own "\r\n" at the end stays, and records
// without such values keep every byte.
struct LineBreakCase {
  const char* name;
  const char* format;
  std::string value;
  std::string text;  // what the record carries after the thread id
};

const std::vector<LineBreakCase>& LineBreakCases() {
  static const std::vector<LineBreakCase> cases = {
      {"own line end kept", "%s: START\r\n", "_GetNodeInfo",
       "_GetNodeInfo: START\r\n"},
      {"value's breaks blanked, own end kept", "Prop:%s\r\n",
       "evil\"\r\n\"fake\"\n\rx\r", "Prop:evil\"  \"fake\"  x \r\n"},
      {"no own line end: all blanked", "Prop:%s", "a\r\nb\r\n", "Prop:a  b  "},
      {"value that ends like a line end", "%s", "x\r\n", "x  "},
  };
  return cases;
}

TEST_F(TrcPrintService, LineBreaksOfAValueAreBlanks) {
  for (const LineBreakCase& c : LineBreakCases()) {
    SCOPED_TRACE(c.name);
    transport.datagrams.clear();
    NMtrcPrint(4, 3, "f\r\nx", 1, c.format, c.value.c_str());
    ASSERT_EQ(transport.datagrams.size(), 1u);
    std::string text = c.text;
    while (!text.empty() && text.back() == '\n') text.resize(text.size() - 2);
    EXPECT_EQ(Message(transport.datagrams[0]), Tid() + text);
    EXPECT_NE(transport.datagrams[0].find(" f  x(1): "), std::string::npos);
  }
}

TEST_F(TrcPrintFile, LineBreaksOfAValueAreBlanks) {
  Ready(0);
  for (const LineBreakCase& c : LineBreakCases())
    NMtrcPrint(4, 3, ".\\dir\\f\nx", 1, c.format, c.value.c_str());
  std::string all = Read("VtTrace4.txt");
  size_t at = 0;
  for (const LineBreakCase& c : LineBreakCases()) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
      text.insert(text.size() - 1, "\r");  // stored in text mode
    std::string record = "f x(1)            : " + Tid() + text;
    at += 24;  // the time stamp
    ASSERT_LE(at + record.size(), all.size());
    EXPECT_EQ(record, all.substr(at, record.size()));
    at += record.size();
  }
  EXPECT_EQ(all.size(), at);
}

// The whole road to a real datagram listener.
TEST(TrcPrintListener, ServiceModeRecordArrivesAsItsDatagram) {
  vttrc::DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  // The path comes from the listener, so the listener is built first, and both variables are set
  // before NMtrcInit opens the service.
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  ScopedVar level("VTSUITE_TRACE_LEVEL", "1");
  TraceScenario sc;
  ASSERT_EQ(NMtrcInit(1, nullptr), 1);
  // Level 2 is above the threshold of 1, so the first datagram received must be the second call's,
  // and the final Receive must find nothing waiting.
  NMtrcPrint(4, 2, ".\\vtroster", 60, "not sent at threshold 1");
  NMtrcPrint(4, 1, ".\\vtroster", 51, "****[START]:vtroster called.****");
  std::string d;
  ASSERT_TRUE(listener.Receive(&d, 2000));
  // The time varies and is matched by pattern only; the remainder is captured and compared
  // exactly.
  static const std::regex shape(
      "<13>[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} (.*)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(d, m, shape)) << d;
  EXPECT_EQ(m[1].str(), "DoRadove[" + std::to_string(::getpid()) +
                            "]: g 1 .\\vtroster(51): " + Tid() +
                            "****[START]:vtroster called.****");
  EXPECT_FALSE(listener.Receive(&d, 0));
}

}  // namespace
