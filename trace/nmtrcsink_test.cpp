#include "trace/nmtrcsink.h"

#include "mx/mxalloc_testing.h"
#include "mx/mxruncontext.h"
#include "platform/runcontext.h"
#include "trace/nmtrc.h"
#include "trace/trace_test_util.h"
#include "tracesvc/trctransport_testing.h"
#include "trace/vtruncontext.h"
#include "tracesvc/trcruncontext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Keeps each call as "channel level file(line) text" and each NMtrcInit.
class ListSink : public NMtrcSink {
 public:
  void Print(unsigned int channel, unsigned int level, const char* file,
             unsigned int line, const char* format, va_list args) override {
    char text[256];
    // The one use of args that a sink is allowed. Text beyond 255 characters is cut.
    std::vsnprintf(text, sizeof text, format, args);
    char call[512];
    std::snprintf(call, sizeof call, "%u %u %s(%u) %s", channel, level, file,
                  line, text);
    calls.emplace_back(call);
  }
  int Init(unsigned short type, void*) override {
    inits.push_back(type);
    return initResult;
  }

  std::vector<std::string> calls;
  std::vector<unsigned short> inits;
  int initResult = 1;
};

// Service mode (level-1 records sent) over a recording transport: what a
// sink takes must never reach the service.
class TrcSink : public ::testing::Test {
 protected:
  TraceScenario sc;
  vttrc::RecordingTransport transport;
  vtplat::ScopedRun<vttrc::RunContext> viaMemory{&transport};
};

TEST_F(TrcSink, EveryEntryPointHandsItsCallToTheSinkAndNothingElse) {
  ASSERT_EQ(1, NMtrcInit(1, nullptr));
  NMtrcPrint(3, 1, "f", 10, "x%d", 1);  // a traced call, for comparison
  ASSERT_EQ(1u, transport.datagrams.size());
  transport.datagrams.clear();

  ListSink sink;
  {
    vtplat::ScopedRun<VtRunContext> install(&sink);
    NMtrcPrint(3, 1, "f", 10, "x%d", 1);
    NMtrcPrint1(1, "g", 11, "%s", "one");
    NMtrcPrint4(3, "g", 12, "four");
    NMtrcPrint10(2, "g", 13, "ten");
    NMtrcPrintX(7, "h", 14, "x%c", 'X');
    sink.initResult = 0;
    EXPECT_EQ(0, NMtrcInit(5, nullptr));
  }
  EXPECT_EQ((std::vector<std::string>{"3 1 f(10) x1", "1 1 g(11) one",
                                      "4 3 g(12) four", "10 2 g(13) ten",
                                      "7 0 h(14) xX"}),
            sink.calls);
  EXPECT_EQ((std::vector<unsigned short>{5}), sink.inits);
  EXPECT_TRUE(transport.datagrams.empty());

  // Gone with its scope: the module traces again, set up as before.
  NMtrcPrint(3, 1, "f", 10, "x%d", 1);
  EXPECT_EQ(1u, transport.datagrams.size());
  EXPECT_EQ(5u, sink.calls.size());
}

TEST_F(TrcSink, InstallsNestAndPutBackTheOneTheyReplaced) {
  ListSink outer, inner;
  NMtrcSink* before = NMtrcCurrentSink();
  {
    vtplat::ScopedRun<VtRunContext> a(&outer);
    {
      vtplat::ScopedRun<VtRunContext> b(&inner);
      EXPECT_EQ(&inner, NMtrcCurrentSink());
      NMtrcPrint2(1, "f", 1, "in");
    }
    EXPECT_EQ(&outer, NMtrcCurrentSink());
    NMtrcPrint2(1, "f", 1, "out");
  }
  EXPECT_EQ(before, NMtrcCurrentSink());
  EXPECT_EQ((std::vector<std::string>{"2 1 f(1) in"}), inner.calls);
  EXPECT_EQ((std::vector<std::string>{"2 1 f(1) out"}), outer.calls);
}

// Each layer looks for its own part: a context of a lower layer bound
// inside (a heap probe for one step, say) or one that leaves the sink
// unset does not hide the sink of the context outside.
TEST_F(TrcSink, ContextsBoundInsideKeepTheSinkOfTheOneOutside) {
  ListSink sink;
  vtplat::ScopedRun<VtRunContext> withSink(&sink);
  {
    MxAllocProbe probe;
    EXPECT_EQ(&probe, MxCurrentHeapObserver());
    NMtrcPrint2(1, "f", 1, "under the probe");
    vtplat::ScopedRun<VtRunContext> unset;
    NMtrcPrint2(1, "f", 2, "under an unset sink");
  }
  EXPECT_EQ((std::vector<std::string>{"2 1 f(1) under the probe",
                                      "2 1 f(2) under an unset sink"}),
            sink.calls);
  EXPECT_TRUE(transport.datagrams.empty());
}

}  // namespace
