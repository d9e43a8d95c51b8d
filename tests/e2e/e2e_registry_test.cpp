// A registry as regedit exports it: the same run as with the values
// written as text.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/regfile_testing.h"

namespace e2e {
namespace {

const char kProductKey[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n";

// The trace texts of the last run (time stamps and thread ids are outside
// the texts).
std::vector<std::string> Texts(const Sandbox& box) {
  return TraceTexts(ParseTrace(ReadFile(TraceFile(box))));
}

// The export regedit writes for an installer's values: UTF-16LE with its
// mark, CR LF, the installation directory as REG_EXPAND_SZ over wrapped
// hex lines, the domain as text or, with hexDomain, as a hex(1) REG_SZ.
std::string RegeditExport(const std::string& installDir, bool hexDomain) {
  const std::string terminator(2, '\0');
  const std::string domain =
      hexDomain ? vtplat::RegeditHexLine("\"DomainName\"=hex(1):",
                                         vtplat::Utf16Le("FW1") + terminator)
                : "\"DomainName\"=\"FW1\"";
  return vtplat::RegeditFile(
      std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
      kProductKey +
      vtplat::RegeditHexLine("\"DM FullPathName\"=hex(2):",
                             vtplat::Utf16Le(installDir) + terminator) +
      "\r\n" + domain + "\r\n\r\n");
}

TEST(E2eRegistry, RegeditExportRunsLikeTheTextForm) {
  Sandbox box;
  box.WriteTraceIni(FileModeTrace(3));
  Qsd qsd(box);
  qsd.Generate(3);
  box.WriteFwDomain(qsd.Start(), 10000);
  const std::string report = box.Path("report.csv");

  box.WriteRegistryDomain("FW1");
  RunResult text = RunRoster(box, {"-f", report});
  ASSERT_EQ(0, text.code);
  ASSERT_EQ(kCompleted, text.out);
  const std::string textReport = ReadFile(report);
  ASSERT_EQ(3u, static_cast<size_t>(
                    std::count(textReport.begin(), textReport.end(), '\n')));
  const std::vector<std::string> textTrace = Texts(box);

  for (bool hexDomain : {false, true}) {
    SCOPED_TRACE(hexDomain ? "domain as hex(1)" : "domain as text");
    const std::string exported = RegeditExport(box.install(), hexDomain);
    ASSERT_FALSE(exported.empty());
    WriteFile(box.registry(), exported);
    remove(report.c_str());
    remove(TraceFile(box).c_str());
    RunResult run = RunRoster(box, {"-f", report});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(kCompleted, run.out);
    EXPECT_EQ(textReport, ReadFile(report));
    EXPECT_EQ(textTrace, Texts(box));
  }
}

}  // namespace
}  // namespace e2e
