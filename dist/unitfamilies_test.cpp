// The export unit's ExecStart run under the unit's own address-family
// filter (RestrictAddressFamilies=, applied by vt_family_jail as systemd
// applies it): a run that completes leaves standard error empty. omniORB
// asks the kernel for the interface addresses over netlink when its ORB
// starts; without AF_NETLINK it warns on standard error in every run.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sstream>
#include <string>

namespace e2e {
namespace {

// The families of the unit's RestrictAddressFamilies= line, "" if none.
std::string UnitFamilies() {
  std::istringstream unit(ReadFile(VT_EXPORT_UNIT));
  const std::string key = "RestrictAddressFamilies=";
  for (std::string line; std::getline(unit, line);) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

RunResult RunJailed(const Sandbox& box, const std::string& families) {
  Child::Options o = RosterOptions(box, {"-f", box.Path("report.csv")});
  o.args.insert(o.args.begin(), {VT_FAMILY_JAIL, families});
  Child child(o);
  RunResult run;
  if (!child.Wait(120000)) {
    ADD_FAILURE() << "the jailed run did not end";
    return run;
  }
  run.exited = WIFEXITED(child.status());
  run.code = run.exited ? WEXITSTATUS(child.status()) : -1;
  run.out = ReadFile(o.stdoutPath);
  run.err = ReadFile(o.stderrPath);
  return run;
}

TEST(DistUnitFamilies, ExportRunUnderTheUnitsFilterKeepsStandardErrorEmpty) {
  const std::string families = UnitFamilies();
  ASSERT_NE("", families) << VT_EXPORT_UNIT;
  Sandbox box;
  Qsd qsd(box);
  qsd.Generate(3);
  box.WriteFwDomain(qsd.Start(), 30000);
  RunResult run = RunJailed(box, families);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_EQ(kCompleted, run.out);
  EXPECT_EQ("", run.err);

  // The filter bites: without netlink the same run warns.
  std::string withoutNetlink = families;
  size_t at = withoutNetlink.find("AF_NETLINK");
  ASSERT_NE(std::string::npos, at) << families;
  withoutNetlink.erase(at, 10);
  run = RunJailed(box, withoutNetlink);
  EXPECT_EQ(0, run.code);
  EXPECT_NE(std::string::npos, run.err.find("getifaddrs() failed")) << run.err;
  qsd.Stop();
}

}  // namespace
}  // namespace e2e
