// Framework peers that misbehave below the query service: scripted GIOP
// endpoints that close every connection, never answer, never accept or
// forward in a loop, and a relay in front of vtqsd that does one of those
// for one operation only. Every call must end within CallTimeout plus a
// small margin; past it the call counts as timed out: a lost session for
// the set-up and the enumeration, a failed node for a node query (the
// service still answers).
#include "tests/e2e/e2e_support.h"
#include "tests/giop/scriptedpeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace e2e {
namespace {

const int kCallTimeoutMs = 1000;
// What a bounded call may take beyond CallTimeout: the last attempt's
// start and one local step, on a loaded test machine.
const int kMarginMs = 1500;
const char kEarlier[] = "earlier report\r\n";

// The longest time between a record starting with `from` and the next
// record starting with `to`; -1 when no such pair is found.
long long LongestSpan(const std::vector<TraceRecord>& records,
                      const std::string& from, const std::string& to) {
  long long longest = -1;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].text.rfind(from, 0) != 0) continue;
    for (size_t k = i + 1; k < records.size(); ++k) {
      if (records[k].text.rfind(to, 0) == 0) {
        longest = std::max(longest, StampMs(records[k].stamp) -
                                        StampMs(records[i].stamp));
        break;
      }
    }
  }
  return longest;
}

class ScriptedPeerFaults : public ::testing::Test {
 protected:
  void SetUp() override { box_.WriteTraceIni(FileModeTrace(3)); }
  RunResult Run() {
    WriteFile(report_, kEarlier);
    remove(TraceFile(box_).c_str());
    return RunRoster(box_, {"-f", report_}, {}, 60000);
  }
  std::vector<TraceRecord> Records() const {
    return ParseTrace(ReadFile(TraceFile(box_)));
  }

  Sandbox box_;
  std::string report_ = box_.Path("report.csv");
};

TEST_F(ScriptedPeerFaults, SetUpEndsWithinTheTimeoutWhateverThePeerDoes) {
  struct Case {
    std::string mode;  // empty: nothing listens
    bool naming;       // a corbaname: reference, resolved at the peer
  };
  const std::vector<Case> cases = {{"close", false},    {"silent", false},
                                   {"noaccept", false}, {"unanswered", false},
                                   {"forward", false},  {"", false},
                                   {"close", true},     {"silent", true}};
  for (const Case& c : cases) {
    const std::string& mode = c.mode;
    SCOPED_TRACE((mode.empty() ? "refused" : mode) +
                 (c.naming ? " naming" : ""));
    std::unique_ptr<ScriptedPeer> peer;
    std::string reference;
    if (mode.empty()) {
      reference = "corbaloc::127.0.0.1:" + std::to_string(UnusedPort()) +
                  "/VtQS";
    } else {
      peer = std::make_unique<ScriptedPeer>(box_, mode);
      reference = peer->reference();
      ASSERT_FALSE(reference.empty());
    }
    if (c.naming) {
      reference = "corbaname::127.0.0.1:" + std::to_string(PortOf(reference)) +
                  "#VtQS";
    }
    box_.WriteFwDomain(reference, kCallTimeoutMs);
    RunResult run = Run();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(2, run.code);
    EXPECT_EQ(kFrameworkError, run.out);
    EXPECT_EQ(kEarlier, ReadFile(report_));
    std::vector<TraceRecord> records = Records();
    std::vector<std::string> texts = TraceTexts(records);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("ERROR: CVtRosterFw::Initialize failed.", texts.back());
    long long span = LongestSpan(records,
                                 "CVtNMOrb::InitORB(vtroster) QueryService=",
                                 "ERROR: CORBA system exception occured(");
    EXPECT_GE(span, 0) << "no system exception traced";
    EXPECT_LE(span, kCallTimeoutMs + kMarginMs);
  }
}

// Every CallTimeout text gives the ORB a bound: the ones that name a usable
// one bound a call to a peer that never answers by it; the rest (zero,
// negative, not a number, past 32 bits) give the default and anything
// above an hour gives an hour, as the session's set-up record shows.
TEST_F(ScriptedPeerFaults, EveryCallTimeoutValueBoundsTheCall) {
  auto writeDomain = [this](const std::string& reference,
                            const std::string& timeout) {
    ASSERT_TRUE(box_.WriteFwIni("[FW1]\r\nQueryService=" + reference +
                                "\r\nCallTimeout=" + timeout + "\r\n"));
  };
  auto taken = [](const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
      size_t at = t.find(" CallTimeout=");
      if (t.rfind("CVtNMOrb::InitORB(vtroster) QueryService=", 0) == 0 &&
          at != std::string::npos) {
        return t.substr(at + 13, t.find(' ', at + 1) - at - 13);
      }
    }
    return std::string("(none traced)");
  };
  ScriptedPeer silent(box_, "silent");
  ASSERT_FALSE(silent.reference().empty());
  for (const char* text : {"1000", "+1000", "1000ms"}) {
    SCOPED_TRACE(text);
    writeDomain(silent.reference(), text);
    RunResult run = Run();
    EXPECT_EQ(2, run.code);
    std::vector<TraceRecord> records = Records();
    EXPECT_EQ("1000", taken(TraceTexts(records)));
    long long span = LongestSpan(records,
                                 "CVtNMOrb::InitORB(vtroster) QueryService=",
                                 "ERROR: CORBA system exception occured(");
    EXPECT_GE(span, 0) << "no system exception traced";
    EXPECT_LE(span, kCallTimeoutMs + kMarginMs);
  }
  Qsd qsd(box_);
  qsd.Generate(1);
  const std::string service = qsd.Start();
  struct Case {
    const char* text;
    const char* ms;
  };
  const Case cases[] = {{"0", "30000"},          {"-1", "30000"},
                        {"abc", "30000"},        {"", "30000"},
                        {"2147483648", "30000"}, {"99999999999", "30000"},
                        {"4294968296", "30000"}, {"3600000", "3600000"},
                        {"3600001", "3600000"},  {"2147483647", "3600000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeDomain(service, c.text);
    RunResult run = Run();
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(c.ms, taken(TraceTexts(Records())));
  }
  qsd.Stop();
}

TEST_F(ScriptedPeerFaults, RelayMisbehavingForOneOperationBoundsThatCall) {
  Qsd qsd(box_);
  qsd.Generate(3);
  std::string upstream = std::to_string(PortOf(qsd.Start()));
  struct Case {
    const char* op;
    const char* lastRecord;  // empty: the run completes
    const char* call;        // the record before the bounded call
  };
  const Case cases[] = {
      {"_is_a", "ERROR: CVtRosterFw::Initialize failed.",
       "CVtNMOrb::InitORB(vtroster) QueryService="},
      {"_non_existent", "ERROR: CVtRosterFw::Initialize failed.",
       "CVtNMOrb::InitORB(vtroster) QueryService="},
      {"GetMo_Mo", "ERROR: GetAllNodeOidList.", "QS::GetMo_Mo call."},
      {"GetMo_Moid", "", "VTQS::GetMo_Moid call"},
  };
  for (const char* mode : {"relay-close", "relay-trickle", "relay-truncate"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + c.op);
      ScriptedPeer relay(box_, mode, {"--upstream", upstream, "--op", c.op});
      ASSERT_FALSE(relay.reference().empty());
      box_.WriteFwDomain(relay.reference(), kCallTimeoutMs);
      RunResult run = Run();
      EXPECT_TRUE(run.exited);
      std::vector<TraceRecord> records = Records();
      std::vector<std::string> texts = TraceTexts(records);
      ASSERT_FALSE(texts.empty());
      if (*c.lastRecord != '\0') {
        EXPECT_EQ(2, run.code);
        EXPECT_EQ(kFrameworkError, run.out);
        EXPECT_EQ(kEarlier, ReadFile(report_));
        EXPECT_EQ(c.lastRecord, texts.back());
      } else {
        // Every node query fails, the service still answers: every node
        // is skipped, and a run that exported nothing is a framework
        // error that leaves the earlier report alone.
        EXPECT_EQ(2, run.code);
        EXPECT_EQ(kFrameworkError, run.out);
        EXPECT_EQ(kEarlier, ReadFile(report_));
        EXPECT_EQ("ERROR: _VtRosterGetNodeInfo failed.", texts.back());
        EXPECT_NE(texts.end(),
                  std::find(texts.begin(), texts.end(),
                            "ERROR: none of the 3 nodes answered."));
        for (int i = 1; i <= 3; ++i) {
          std::string oid = "vtnode-00000" + std::to_string(i);
          EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(),
                                           "_VtRosterGetNodeInfo() " + oid +
                                               " is not exist."))
              << oid;
        }
        // The liveness call after each failure is bounded as well.
        long long check = LongestSpan(records,
                                      "ERROR: CORBA system exception occured(",
                                      "_VtRosterGetNodeInfo() ");
        EXPECT_LE(check, kCallTimeoutMs + kMarginMs);
      }
      long long span = LongestSpan(records, c.call, "ERROR: ");
      EXPECT_GE(span, 0) << "no error traced after the call";
      EXPECT_LE(span, kCallTimeoutMs + kMarginMs);
    }
  }
  qsd.Stop();
}

}  // namespace
}  // namespace e2e
