// I/O faults during an in-process run against the scripted framework: a
// report that cannot be written whole, a trace directory that goes away
// or stops taking files half way, and the registry or ini file vanishing
// between two reads.
#include "platform/testenv.h"
#include "tests/faults/faultinstall.h"
#include "tests/faults/faultnodes.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The tests share one pattern: arm a fault, run the program in process through the box, then
// compare exit code, console line and report file. Exit code 0 goes with the completed line and a
// full report, 4 with the system error line. Where this text is written to the report path first,
// a failed run must leave it there and a successful one must replace it.
const char kEarlier[] = "earlier report\r\n";
const char kSystemError[] = "vtroster: ERROR: The system error occurred.\n";
const char kCompleted[] = "vtroster: Completed.\n";

TEST(IoFaults, ReportThatCannotBeWrittenWholeIsASystemError) {
  FaultInstall box;
  FakeVtqs fake;
  ScriptFourNodes(&fake);
  ScopedFramework framework(&fake);
  {
    SCOPED_TRACE("/dev/full");
    // On Linux this device opens normally but fails every write with ENOSPC, so this half needs no
    // FaultEnv.
    InProcessRun run = box.Run("/dev/full");
    EXPECT_EQ(4, run.rc);
    EXPECT_EQ(kSystemError, run.out);
  }
  {
    SCOPED_TRACE("disk full under the report");
    std::string report = box.Path("report.csv");
    vtplat::FaultEnv env;
    env.FailWrites(ENOSPC, "report.csv");
    // Declared after env, so it is destroyed first and the run context never outlives the
    // environment it was given.
    vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
    InProcessRun run = box.Run(report);
    EXPECT_EQ(4, run.rc);
    EXPECT_EQ(kSystemError, run.out);
  }
}

TEST(IoFaults, FailedReportKeepsThePreviousReportAndLeavesNoNewFile) {
  FaultInstall box;
  box.WriteTraceIni("original=1\r\nlevel=1\r\n");
  FakeVtqs fake;
  ScriptFourNodes(&fake);
  ScopedFramework framework(&fake);
  // A directory of its own keeps the ini and trace files out of the entry count below, and gives
  // the faults a path part to match.
  const std::string dir = box.Path("reports");
  fs::create_directory(dir);
  const std::string report = dir + "/report.csv";
  struct Case {
    const char* name;
    void (*arm)(vtplat::FaultEnv*);
    // The errno the trace record must carry; ENOSPC, for example, has to appear as "ret[28]" on
    // Linux.
    int ret;
  };
  const Case cases[] = {
      {"disk full",
       [](vtplat::FaultEnv* e) { e->FailWrites(ENOSPC, "/reports/"); }, ENOSPC},
      {"sync fails",
       [](vtplat::FaultEnv* e) { e->Fail(vtplat::EnvOp::kSyncFile, EIO); },
       EIO},
      {"rename fails",
       [](vtplat::FaultEnv* e) {
         e->Fail(vtplat::EnvOp::kRenameFile, EROFS, 0, "/reports/");
       },
       EROFS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(report, kEarlier);
    fs::remove(box.traceFile());
    vtplat::FaultEnv env;
    c.arm(&env);
    vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
    InProcessRun run = box.Run(report);
    EXPECT_EQ(4, run.rc);
    EXPECT_EQ(kSystemError, run.out);
    EXPECT_EQ(kEarlier, ReadFileBytes(report));
    // Only report.csv may remain. A partly written new file left beside it would make the count 2.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir))
      entries += e.exists() ? 1 : 0;
    EXPECT_EQ(1, entries);
    EXPECT_NE(std::string::npos,
              ReadFileBytes(box.traceFile())
                  .find("ERROR: CVtRosterFileInfo::Write() Write Error. File[" +
                        report + "], ret[" + std::to_string(c.ret) + "]"));
  }
}

// Runs an action just before the framework is asked for one node.
class ActingVtqs : public FakeVtqs {
 public:
  ActingVtqs(const std::string& moid, std::function<void()> action)
      : m_moid(moid), m_action(std::move(action)) {}
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override {
    // The action runs before the answer is fetched, so the node is still answered and the run goes
    // on with the fault in place.
    if (m_moid == moid && m_action) m_action();
    return FakeVtqs::GetMo_Moid(scope, moid, props, objects, errors, env);
  }

 private:
  std::string m_moid;
  std::function<void()> m_action;
};

// Gives -1 instead of throwing when the file cannot be measured, for example because it is
// missing.
long long SizeOf(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<long long>(n);
}

TEST(IoFaults, TraceDirectoryLostMidRunGoesSilentAndTheReportIsWritten) {
  FaultInstall box;
  box.WriteTraceIni("original=1\r\nlevel=3\r\n");
  const std::string report = box.Path("report.csv");
  vtplat::FaultEnv env;
  vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
  // The -2 is a value SizeOf cannot return; the check for more than 0 rejects it as well as -1 (no
  // file) and 0 (nothing traced).
  long long sizeAtFault = -2;
  struct Case {
    const char* name;
    std::function<void()> fault;
    bool dirRemains;
  };
  const Case cases[] = {
      {"removed",
       [&] {
         // Measured before the removal, since afterwards SizeOf could only give -1.
         sizeAtFault = SizeOf(box.traceFile());
         fs::remove_all(box.traceDir());
       },
       false},
      {"no longer writable",
       [&] {
         env.Fail(vtplat::EnvOp::kOpenFile, EACCES, 0, "NM01_GUI");
         // SizeOf goes through std::filesystem, not env, so the fault armed just above does not
         // disturb it.
         sizeAtFault = SizeOf(box.traceFile());
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.ClearFaults();
    std::error_code ec;
    fs::remove_all(box.traceDir(), ec);
    WriteFileBytes(report, kEarlier);
    ActingVtqs fake("n3", c.fault);
    ScriptFourNodes(&fake);
    ScopedFramework framework(&fake);
    InProcessRun run = box.Run(report);
    env.ClearFaults();
    EXPECT_EQ(0, run.rc);
    EXPECT_EQ(kCompleted, run.out);
    EXPECT_EQ(kFourNodeReport, ReadFileBytes(report));
    // The directory was deleted before the run, so finding it now means the run created it; in the
    // removed case it must not be created again after the loss.
    EXPECT_EQ(c.dirRemains, fs::exists(box.traceDir()));
    EXPECT_GT(sizeAtFault, 0) << "nothing traced before the fault";
    if (c.dirRemains) {
      EXPECT_EQ(sizeAtFault, SizeOf(box.traceFile()))
          << "traced after the fault";
    }
  }
}

// From the n-th read on, files whose path holds part are gone.
class VanishingEnv : public vtplat::EnvWrapper {
 public:
  VanishingEnv(const std::string& part, int n)
      : EnvWrapper(vtplat::Env::Default()), m_part(part), m_n(n) {}
  int ReadWholeFile(const char* p, char** o, size_t* l) override {
    // The path test comes first, so m_seen counts matching reads only. With m_n = 3, reads 1 and 2
    // pass through and the third and later ones give ENOENT.
    if (std::string(p).find(m_part) != std::string::npos && ++m_seen >= m_n) {
      *o = nullptr;
      *l = 0;
      return ENOENT;
    }
    return EnvWrapper::ReadWholeFile(p, o, l);
  }
  int seen() const { return m_seen; }

 private:
  std::string m_part;
  int m_n;
  int m_seen = 0;
};

TEST(IoFaults, RegistryOrIniVanishingBetweenReadsEndsWithADefinedResult) {
  FaultInstall box;
  box.WriteTraceIni("original=1\r\nlevel=3\r\n");
  const std::string report = box.Path("report.csv");
  FakeVtqs fake;
  ScriptFourNodes(&fake);
  ScopedFramework framework(&fake);
  for (const char* part : {"registry.reg", "vtnm.ini"}) {
    bool sawSystemError = false;
    int n = 1;
    // Moves the loss one read later each pass. If a run reads the file three times, n = 1 to 3
    // each hit a read, and n = 4 sees only 3, runs undisturbed and ends the loop.
    for (;; ++n) {
      SCOPED_TRACE(std::string(part) + " gone from read " + std::to_string(n));
      WriteFileBytes(report, kEarlier);
      // Made anew for each pass, because the count of reads must start at 0.
      VanishingEnv env(part, n);
      InProcessRun run;
      {
        vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
        run = box.Run(report);
      }
      ASSERT_TRUE(run.rc == 0 || run.rc == 4) << run.rc;
      EXPECT_EQ(ConsoleLineOf(run.rc), run.out);
      // No third outcome is accepted: a partial or empty report fails here whichever code the run
      // returned.
      EXPECT_EQ(run.rc == 0 ? std::string(kFourNodeReport)
                            : std::string(kEarlier),
                ReadFileBytes(report));
      sawSystemError = sawSystemError || run.rc == 4;
      if (env.seen() < n) break;  // the run read the file fewer times
      ASSERT_LT(n, 1000);
    }
    // A file that is never read leaves the loop at n = 1 with nothing seen, and the checks above
    // would have proved nothing about it.
    EXPECT_GT(n, 1) << part << " never read";
    // Without the registry there is no domain name, so some run must fail.
    EXPECT_EQ(std::string(part) == "registry.reg", sawSystemError) << part;
  }
}

}  // namespace
