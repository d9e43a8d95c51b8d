#include "trace/nmtrc.h"

#include "trace/trace_test_util.h"
#include "tracesvc/trctransport_testing.h"
#include "tracesvc/vttrcsvc.h"
#include "tracesvc/trcruncontext.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

// The initial values differ from the module's start state (0, "", 1024000 and 3), so an out
// parameter that NMtrcGetSetting fails to write shows up in the comparison.
struct Setting {
  int fileMode = -1;
  char dir[2058] = "unset";
  unsigned size = 0, level = 0;
};

Setting Current() {
  Setting s;
  NMtrcGetSetting(&s.fileMode, s.dir, &s.size, &s.level);
  return s;
}

class TrcInit : public ::testing::Test {
 protected:
  TraceScenario sc;
  vttrc::FaultingTransport transport;
  vtplat::ScopedRun<vttrc::RunContext> install{&transport};
};

TEST_F(TrcInit, SettingBeforeInitIsTheStartState) {
  Setting s = Current();
  EXPECT_EQ(s.fileMode, 0);
  EXPECT_STREQ(s.dir, "");
  EXPECT_EQ(s.size, 1024000u);
  EXPECT_EQ(s.level, 3u);
  NMtrcGetSetting(nullptr, nullptr, nullptr, nullptr);  // every out is optional
}

TEST_F(TrcInit, DefaultSettingsOpenTheServiceAndTouchNoFile) {
  // No ini at all: the readers give their defaults.
  TraceScenario::Write("VtTrace1.txt", "old");
  EXPECT_EQ(NMtrcInit(1, nullptr), 1);
  EXPECT_EQ(transport.connectPaths.size(), 1u);
  NMtrcPrint(4, 1, ".\\vtroster", 51, "start");
  ASSERT_EQ(transport.datagrams.size(), 1u);
  // The service name stands directly before the bracket in the datagram, so this shows which name
  // type 1 opened.
  EXPECT_NE(transport.datagrams[0].find(" DoRadove["), std::string::npos);
  EXPECT_EQ(TraceScenario::Read("VtTrace1.txt"), "old");
  EXPECT_FALSE(TraceScenario::Exists("NM01_GUI"));
  EXPECT_EQ(Current().fileMode, 0);
}

TEST_F(TrcInit, TypeSevenOpensVtNmsv) {
  sc.WriteIni(0);
  EXPECT_EQ(NMtrcInit(7, nullptr), 1);
  NMtrcPrint(4, 1, "f", 1, "m");
  ASSERT_EQ(transport.datagrams.size(), 1u);
  EXPECT_NE(transport.datagrams[0].find(" VtNmsv["), std::string::npos);
}

TEST_F(TrcInit, ServiceThatCannotBeOpenedMakesTracingSilent) {
  transport.failConnect = true;
  EXPECT_EQ(NMtrcInit(1, nullptr), 0);
  // Connecting works again from here on, so the missing send attempt below comes from the failed
  // init and not from a transport that still refuses.
  transport.failConnect = false;
  NMtrcPrint(4, 1, "f", 1, "m");
  EXPECT_EQ(transport.sendAttempts, 0);
  EXPECT_EQ(NMtrcGetHandle(nullptr), 0);
}

TEST_F(TrcInit, ServiceModeReadsNeitherLevelNorSize) {
  // Each value differs from its default, so reading one by mistake would show. Only InitFileMode
  // applies them, and type 1 with the original setting at 0 returns before reaching it.
  sc.WriteIni(0, 1, 500, "/nowhere");
  ASSERT_EQ(NMtrcInit(1, nullptr), 1);
  Setting s = Current();
  EXPECT_EQ(s.level, 3u);
  EXPECT_EQ(s.size, 1024000u);
  EXPECT_STREQ(s.dir, "");
}

TEST_F(TrcInit, OtherTypesBorrowTheCallersHandle) {
  // These are the types that fall to the default branch of the switch. It has no range check, so
  // 0, 11 and 65535 borrow the handle just as 2 does; in file mode the same values are rejected.
  for (unsigned short type : {2, 3, 4, 5, 6, 10, 0, 11, 65535}) {
    TraceScenario fresh;
    fresh.WriteIni(0);
    unsigned char handle[VTTRC_HANDLE_SIZE] = {};
    ASSERT_NE(VtTrcOpen(handle, 0, "Owner"), -1);
    // Datagrams of earlier passes are still in the shared transport, so the pass counts from here
    // instead of expecting exactly one.
    size_t before = transport.datagrams.size();
    EXPECT_EQ(NMtrcInit(type, handle), 1) << type;
    NMtrcPrint(4, 1, "f", 1, "m");
    ASSERT_EQ(transport.datagrams.size(), before + 1) << type;
    EXPECT_NE(transport.datagrams.back().find(" Owner["), std::string::npos);
    // A borrowed handle is neither handed on nor closed by the module.
    EXPECT_EQ(NMtrcGetHandle(handle), 0);
    EXPECT_EQ(NMtrcTerm(), 0);
    // The test opened this handle and must close it itself, as NMtrcTerm returned 0 and left it
    // open.
    VtTrcClose(handle, 0);
  }
}

TEST_F(TrcInit, BorrowedTypeWithoutHandleFailsAndSendsNothing) {
  sc.WriteIni(0);
  EXPECT_EQ(NMtrcInit(2, nullptr), 0);
  NMtrcPrint(4, 1, "f", 1, "m");
  EXPECT_EQ(transport.sendAttempts, 0);
}

TEST_F(TrcInit, OwnHandleCanBeHandedOnAndClosedEarly) {
  ASSERT_EQ(NMtrcInit(1, nullptr), 1);
  unsigned char copy[VTTRC_HANDLE_SIZE] = {};
  EXPECT_EQ(NMtrcGetHandle(copy), 1);
  EXPECT_EQ(VtTrcWrite(copy, 0, 1, "f", 1, 2, 1, 'g', 0, "x"), 0);
  EXPECT_EQ(NMtrcTerm(), 1);
  // The first call gave the handle up, so a repeat reports 0 and causes no second disconnect.
  EXPECT_EQ(NMtrcTerm(), 0);
  EXPECT_EQ(transport.disconnects.size(), 1u);
  size_t sent = transport.datagrams.size();
  NMtrcPrint(4, 1, "f", 1, "after term");
  EXPECT_EQ(transport.datagrams.size(), sent);
}

TEST_F(TrcInit, OriginalDeletesOnlyTheNineOldTraceFilesOfTheCurrentDirectory) {
  sc.WriteIni(1);
  const char* doomed[] = {"VtTrace1.txt", "VtTrace2.txt", "VtTrace3.txt",
                          "VtTrace4.txt", "VtTrace5.txt", "VtTrace6.txt",
                          "VtTrace7.txt", "VtTrace8.txt", "VtTrace9.txt"};
  // Near misses of the deleted names: the X files that other print calls write, a different
  // extension, a two-digit number, and a matching name in a subdirectory. A wildcard delete would
  // take some of them.
  const char* kept[] = {"VtTraceX.txt",  "VtTrace4X.txt",
                        "VtTraceXX.txt", "VtTrace4.bak",
                        "VtTrace10.txt", "NM01_GUI/VtTrace4.txt"};
  ::mkdir("NM01_GUI", 0755);
  for (const char* f : doomed) TraceScenario::Write(f, "old");
  for (const char* f : kept) TraceScenario::Write(f, "old");

  EXPECT_EQ(NMtrcInit(1, nullptr), 1);
  for (const char* f : doomed) EXPECT_FALSE(TraceScenario::Exists(f)) << f;
  for (const char* f : kept) EXPECT_TRUE(TraceScenario::Exists(f)) << f;
  Setting s = Current();
  EXPECT_EQ(s.fileMode, 1);
  EXPECT_STREQ(s.dir, "NM01_GUI\\");
  EXPECT_TRUE(transport.connectPaths.empty());

  NMtrcPrint(4, 1, ".\\vtroster", 51, "rec");
  EXPECT_NE(TraceScenario::Read("NM01_GUI/VtTrace4.txt").find("rec"),
            std::string::npos);
}

TEST_F(TrcInit, EveryTypeGetsItsDirectory) {
  const char* names[] = {"NM01_GUI", "NM02_ND", "NM03_HM", "NM04_NP",
                         "NM05_MT",  "NM06_AF", "NM07_PS", "NM08_T1",
                         "NM09_T2",  "NM10_T3"};
  for (unsigned short type = 1; type <= 10; ++type) {
    TraceScenario fresh;
    fresh.WriteIni(1);
    EXPECT_EQ(NMtrcInit(type, nullptr), 1) << type;
    EXPECT_STREQ(Current().dir, (std::string(names[type - 1]) + "\\").c_str());
    EXPECT_TRUE(TraceScenario::Exists(names[type - 1])) << type;
  }
}

// Types 8 and 9 break out of the service switch and reach InitFileMode, so a setting of 0 does not
// keep them from using files.
TEST_F(TrcInit, TypesEightAndNineTraceToFilesWithoutOriginal) {
  sc.WriteIni(0);
  EXPECT_EQ(NMtrcInit(8, nullptr), 1);
  EXPECT_EQ(Current().fileMode, 1);
  EXPECT_TRUE(TraceScenario::Exists("NM08_T1"));
  EXPECT_TRUE(transport.connectPaths.empty());
}

TEST_F(TrcInit, ExistingDirectoryIsFine) {
  sc.WriteIni(1);
  ::mkdir("NM09_T2", 0755);
  EXPECT_EQ(NMtrcInit(9, nullptr), 1);
}

TEST_F(TrcInit, TypeOutsideTheTableFailsAndTracingIsSilent) {
  // The values just outside the table's range of 1 to 10. The directory string is emptied before
  // the range check and dirReady is not set, which is why both print calls below write nothing.
  for (unsigned short type : {0, 11}) {
    TraceScenario fresh;
    fresh.WriteIni(1, 2, 777);
    EXPECT_EQ(NMtrcInit(type, nullptr), 0) << type;
    Setting s = Current();
    EXPECT_EQ(s.fileMode, 1);
    EXPECT_STREQ(s.dir, "");
    EXPECT_EQ(s.level, 2u);  // applied before the failure
    EXPECT_EQ(s.size, 777u);
    NMtrcPrint(4, 1, "f", 1, "m");
    NMtrcPrintX(4, "f", 1, "m");
    EXPECT_TRUE(std::filesystem::is_empty(fresh.work())) << type;
    EXPECT_EQ(transport.sendAttempts, 0);
  }
}

TEST_F(TrcInit, MissingBaseDirectoryFailsAndNothingIsTraced) {
  // Two levels are missing, so creating the component directory below them fails and the trace
  // directory stays empty.
  std::string missing = sc.root() + "/no/such";
  sc.WriteIni(1, 0, 0, missing.c_str());
  EXPECT_EQ(NMtrcInit(1, nullptr), 0);
  EXPECT_STREQ(Current().dir, "");
  NMtrcPrint(4, 1, "f", 1, "m");
  EXPECT_FALSE(TraceScenario::Exists(missing));
  EXPECT_TRUE(std::filesystem::is_empty(sc.work()));
  EXPECT_EQ(transport.sendAttempts, 0);
}

TEST_F(TrcInit, BaseDirectoryGetsOneBackslashEvenWhenItHasOne) {
  std::string base = sc.root() + "/traces";
  ::mkdir(base.c_str(), 0755);
  struct {
    // The separator is appended without looking at the end of the base, so a base ending in a
    // backslash gives a doubled one. Both spellings must still lead to the same trace file, which
    // the last check of the loop confirms.
    std::string dir, want;
  } cases[] = {{base, base + "\\NM01_GUI\\"},
               {base + "\\", base + "\\\\NM01_GUI\\"}};
  for (const auto& c : cases) {
    TraceScenario fresh;
    fresh.WriteIni(1, 0, 0, c.dir.c_str());
    EXPECT_EQ(NMtrcInit(1, nullptr), 1) << c.dir;
    EXPECT_STREQ(Current().dir, c.want.c_str());
    NMtrcPrint(4, 1, "f", 1, "m");
    EXPECT_TRUE(TraceScenario::Exists(base + "/NM01_GUI/VtTrace4.txt"));
  }
}

TEST_F(TrcInit, LevelAndSizeSettings) {
  struct {
    // Zero means not configured and keeps the default, separately for each value: level 7 with
    // size 0 gives 7 and 1024000, while level 0 with size 1 gives 3 and 1.
    unsigned level, size, wantLevel, wantSize;
  } cases[] = {
      {0, 0, 3, 1024000}, {1, 500, 1, 500}, {7, 0, 7, 1024000}, {0, 1, 3, 1}};
  for (const auto& c : cases) {
    TraceScenario fresh;
    fresh.WriteIni(1, c.level, c.size);
    ASSERT_EQ(NMtrcInit(1, nullptr), 1);
    Setting s = Current();
    EXPECT_EQ(s.level, c.wantLevel) << c.level;
    EXPECT_EQ(s.size, c.wantSize) << c.size;
  }
}

}  // namespace
