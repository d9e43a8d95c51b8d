// The numbers of the framework ini as a run takes them: a value that is
// not plain digits, or that a default or a bound replaced, is warned of at
// level 1 with the ini, the key, the text and the value taken; the value
// taken is the one the run goes on with.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {
namespace {

TEST(E2eSettings, MisreadNumbersAreWarnedOfWithTheValueTaken) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(1));
  Qsd qsd(box);
  qsd.Generate(3);
  const std::string reference = qsd.Start();
  const std::string ini = box.install() + "/doradove/etc/vtnmfw.ini";
  const char kNotPlain[] = "is not a plain number";
  const char kRange[] = "is out of range";
  struct Case {
    const char* key;
    const char* text;
    const char* why;  // null: no warning
    unsigned taken;
  };
  const std::vector<Case> cases = {
      {"CallTimeout", "5s", kNotPlain, 5},
      {"CallTimeout", "30 000", kNotPlain, 30},
      {"CallTimeout", "1,000", kNotPlain, 1},
      {"CallTimeout", "abc", kNotPlain, 30000},
      {"CallTimeout", "-1", kNotPlain, 30000},
      {"CallTimeout", "+2000", kNotPlain, 2000},
      {"CallTimeout", "99999999", kRange, 3600000},
      {"CallTimeout", "2147483648", kRange, 30000},
      {"QueryWindow", "8x", kNotPlain, 8},
      {"QueryWindow", "-1", kNotPlain, 1},
      {"QueryWindow", "500", kRange, 128},
      {"MaxMessageSize", "4096", "is below 8192, the least omniORB takes",
       8192},
      {"MaxMessageSize", "64k", kNotPlain, 8192},  // 64, then raised
      // The documented ways to ask for the default, and plain values.
      {"CallTimeout", "0", nullptr, 30000},
      {"QueryWindow", "0", nullptr, 1},
      {"MaxMessageSize", "0", nullptr, 268435456},
      {"CallTimeout", "2500", nullptr, 2500},
      {"QueryWindow", "4", nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.text);
    box.WriteFwIni("[FW1]\r\nQueryService=" + reference + "\r\n" + c.key + "=" +
                   c.text + "\r\n");
    remove(TraceFile(box).c_str());
    RunResult run = RunRoster(box, {"-f", box.Path("report.csv")});
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box))));
    std::vector<std::string> warnings;
    for (const std::string& text : texts) {
      if (text.find(" framework ini file ") != std::string::npos &&
          text.rfind("WARNING: ", 0) == 0) {
        warnings.push_back(text);
      }
    }
    if (c.why == nullptr) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      EXPECT_EQ(
          std::vector<std::string>{
              "WARNING: CVtNMOrb::InitORB(vtroster) framework ini file " + ini +
              ", section [FW1]: " + c.key + "=\"" + c.text + "\" " + c.why +
              "; " + std::to_string(c.taken) + " taken."},
          warnings);
    }
    // A run that reached its node queries says the value it went on with
    // (a CallTimeout of a few milliseconds may not get that far).
    const std::string shown = std::string(c.key) + "=" +
                              std::to_string(c.taken) + " ";
    bool said = false;
    for (const std::string& text : texts) {
      if (text.rfind("session settings: ", 0) != 0) continue;
      said = true;
      EXPECT_NE(std::string::npos, (text + " ").find(shown)) << text;
    }
    if (c.taken >= 1000 || std::string(c.key) != "CallTimeout") {
      EXPECT_TRUE(said);
      EXPECT_EQ(0, run.code) << run.err;
    }
  }
  qsd.Stop();
}

}  // namespace
}  // namespace e2e
