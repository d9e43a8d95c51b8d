// The report file: its bytes for ordinary, odd and failing nodes, and the
// runs whose report cannot be written.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

// Runs the vtroster binary against a node daemon that each test fills with made-up nodes and
// faults, then compares the report byte for byte along with the exit code, console line, standard
// error and trace. SetUp() writes the trace settings, the test describes its nodes through qsd_,
// Serve() starts the daemon and records it in the sandbox's framework domain, and a run after that
// finds it there. Faults may still be edited once the daemon is up, which lets one test drive
// several runs through different failures. Tests that judge a trace by its last records remove the
// trace file before each run. The later tests turn to what happens at the report path itself:
// links, permissions, size limits, concurrent runs and descriptor names.
class E2eReport : public ::testing::Test {
 protected:
  void SetUp() override { box_.WriteTraceIni(FileModeTrace(3)); }
  // Must come before the first run, since the domain file written here is where the run learns of
  // the daemon that Start() has just brought up.
  void Serve() { box_.WriteFwDomain(qsd_.Start(), 10000); }
  // Reads the file afresh on each call, so call it after the run has ended. The texts leave out
  // time stamps, which makes them comparable with literals.
  std::vector<std::string> Trace() const {
    return TraceTexts(ParseTrace(ReadFile(TraceFile(box_))));
  }

  // Declared first because qsd_ and report_ are initialized from it. Members are destroyed in
  // reverse order, so the sandbox also outlives the daemon that uses it.
  Sandbox box_;
  Qsd qsd_{box_};
  std::string report_ = box_.Path("report.csv");
};

// Thirteen nodes are listed and eight rows come out. A system exception, a refusal, a negative
// result, and result 1 without an object each drop the node, while result 1 that does carry an
// object (nohit-with-object) still gives a row. A node whose identifier is empty is queried and
// written like the others.
TEST_F(E2eReport, OneLinePerAnsweringNodeInFrameworkOrderByteForByte) {
  qsd_.Generate(3);
  qsd_.Edit({
      "--add-node",   "odd-empty",
      "--prop",       "1500053=",
      "--prop",       "100020003=",
      "--prop",       "-1500055=",
      "--add-node",   "odd-quote",
      "--prop",       "1500053=a\"b,c",
      "--prop",       "100020003=7",
      "--prop",       "-1500055=x,\"y\"",
      "--add-node",   "odd-missing",
      "--prop",       "1500053=only",
      "--add-node",   "",
      "--prop",       "1500053=anonymous",
      "--prop",       "100020003=9",
      "--prop",       "-1500055=10.9.9.9",
      "--add-node",   "odd-extra",
      "--prop",       "1500053=e",
      "--prop",       "100020003=5",
      "--prop",       "-1500055=10.5.5.5",
      "--add-node",   "fail-system",
      "--prop",       "1500053=s",
      "--add-node",   "fail-refused",
      "--prop",       "1500053=r",
      "--add-node",   "fail-error",
      "--prop",       "1500053=f",
      "--add-node",   "gone",
      "--prop",       "1500053=g",
      "--add-node",   "nohit-with-object",
      "--prop",       "1500053=n",
      "--prop",       "100020003=3",
      "--prop",       "-1500055=10.3.3.3",
      "--set-fault",  "vtnode-000002",
      "system",       "BAD_PARAM",
      "--set-fault",  "fail-system",
      "system",       "NO_PERMISSION",
      "--set-fault",  "fail-refused",
      "refused",      "5:not now",
      "--set-fault",  "fail-error",
      "result-empty", "-3",
      "--set-fault",  "gone",
      "result-empty", "1",
      "--set-fault",  "nohit-with-object",
      "result",       "1",
      "--set-fault",  "odd-extra",
      "extra-prop",   "4711=unknown",
  });
  Serve();
  // The old report is far longer than the new one, so a run that wrote over it without cutting it
  // off would leave old bytes at the end and fail the comparison.
  WriteFile(report_, std::string(5000, 'z') + "\r\nold line\r\n");

  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(kCompleted, run.out);
  // The columns are properties 1500053, -1500055 and 100020003, in that order however the node
  // lists them. The first two are quoted, the third is bare. An empty 100020003 (odd-empty)
  // becomes 0, but an absent one (odd-missing) leaves nothing after the comma. Quotes inside a
  // value are not doubled.
  EXPECT_EQ(
      "\"host-000001\",\"10.0.0.1\",1\r\n"
      "\"host-000003\",\"10.0.0.3\",3\r\n"
      "\"\",\"\",0\r\n"
      "\"a\"b,c\",\"x,\"y\"\",7\r\n"
      "\"only\",\"\",\r\n"
      "\"anonymous\",\"10.9.9.9\",9\r\n"
      "\"e\",\"10.5.5.5\",5\r\n"
      "\"n\",\"10.3.3.3\",3\r\n",
      ReadFile(report_));

  std::vector<std::string> texts = Trace();
  // The five skipped nodes leave the same record whatever the cause was.
  for (const char* oid :
       {"vtnode-000002", "fail-system", "fail-refused", "fail-error", "gone"}) {
    EXPECT_TRUE(Has(texts, std::string("_VtRosterGetNodeInfo() ") + oid +
                               " is not exist."))
        << oid;
  }
  EXPECT_TRUE(
      Has(texts, "_VtRosterGetNodeInfo() odd-quote -> a\"b,c : x,\"y\" : 7"));
  // The extra property of odd-extra is reported here and leaves its row unchanged.
  EXPECT_TRUE(Has(texts, "WARNING: invalid property(4711)"));
  // Skipped nodes do not change the result: the run still ends with 0.
  EXPECT_EQ("****[End]:vtroster (return:0) ****", texts.back());
}

// Values a managed device reports about itself: a line break cannot add a
// node to the report or a record to the trace, and a double quote or a
// comma, written as it came, is pointed out in the trace.
TEST_F(E2eReport, NodeTextCannotAddLinesToTheReportOrTheTrace) {
  // Node b's name carries two CR LF pairs shaped to look like a complete row of another node. Node
  // c puts a comma and quotes into the third column, which the report writes without quotes around
  // it.
  qsd_.Edit(
      {"--add-node", "a",
       "--prop",     "1500053=good",
       "--prop",     "-1500055=10.0.0.1",
       "--prop",     "100020003=1",
       "--add-node", "b",
       "--prop",     "1500053=evil\"\r\n\"fake-node\",\"6.6.6.6\",1\r\n\"x",
       "--prop",     "-1500055=10.0.0.2",
       "--prop",     "100020003=2",
       "--add-node", "c",
       "--prop",     "1500053==HYPERLINK(\"http://x\")",
       "--prop",     "-1500055=1,2",
       "--prop",     "100020003=3,\"z\"",
       "--no-serve"});
  Serve();
  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_EQ(0, run.code);
  // Each CR LF pair inside a value becomes one blank, so three nodes stay three rows. Quotes and
  // commas pass through unchanged.
  EXPECT_EQ(
      "\"good\",\"10.0.0.1\",1\r\n"
      "\"evil\" \"fake-node\",\"6.6.6.6\",1 \"x\",\"10.0.0.2\",2\r\n"
      "\"=HYPERLINK(\"http://x\")\",\"1,2\",3,\"z\"\r\n",
      ReadFile(report_));

  // A CSV reader sees one row per node, each the fields of its own line.
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
      "lines=open(sys.argv[1],'rb').read().split(b'\\r\\n')[:-1]\n"
      "each=[next(csv.reader([l.decode()])) for l in lines]\n"
      "print(len(rows), rows==each, rows)\n";
  // The script parses the file twice, once whole and once line by line, split at CR LF. Equal
  // results show that no quoted field runs over a line end into the next node's row. The [:-1]
  // drops the empty piece after the last CR LF.
  WriteFile(box_.Path("rows.py"), script);
  std::string out;
  FILE* p = popen(("python3 " + box_.Path("rows.py") + " " + report_).c_str(),
                  "r");
  ASSERT_NE(nullptr, p);
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  // The loop above reads to the end of the output before this call collects the exit status. A
  // missing python3 or an exception in the script gives a nonzero status and fails here.
  ASSERT_EQ(0, pclose(p));
  // Fields may still shift within a row: b reads as five fields and c as four instead of three,
  // because a quote inside a value ends the quoted part early. What the test holds fixed is one
  // row per node.
  EXPECT_EQ(
      "3 True [['good', '10.0.0.1', '1'], ['evil \"fake-node\"', '6.6.6.6', "
      "'1 \"x\"', '10.0.0.2', '2'], ['=HYPERLINK(http://x\")\"', '1,2', '3', "
      "'z']]\n",
      out);

  std::vector<std::string> warnings;
  for (const std::string& t : Trace()) {
    // The search for ": " starts at 9, just past "WARNING: ", as a search from 0 would stop at
    // that first colon. The cut leaves the node and property and drops the rest of the record.
    if (t.rfind("WARNING: CVtRosterFileInfo::Write() node ", 0) == 0)
      warnings.push_back(t.substr(0, t.find(": ", 9)));
  }
  // The warnings come per value, not per character: c's 100020003 holds both a comma and quotes
  // and gets one. Node b's name, which has line breaks as well, gets two. The order within a node
  // is not the order of the report's columns.
  EXPECT_EQ((std::vector<std::string>{
                "WARNING: CVtRosterFileInfo::Write() node b property 1500053",
                "WARNING: CVtRosterFileInfo::Write() node b property 1500053",
                "WARNING: CVtRosterFileInfo::Write() node c property 1500053",
                "WARNING: CVtRosterFileInfo::Write() node c property 100020003",
                "WARNING: CVtRosterFileInfo::Write() node c property -1500055",
            }),
            warnings);

  // Every line of the trace file starts with a record's time stamp: no
  // value's line break began a line, and the values' records are there.
  const std::string trace = ReadFile(TraceFile(box_));
  // The pattern covers exactly 24 characters: 10 for the date, a blank, 12 for the time with
  // milliseconds, and a blank. That is the length cut from each line below.
  static const std::regex stamp(
      "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3} ");
  size_t begin = 0;
  while (begin < trace.size()) {
    // At the last line without a line feed, end is npos. The substr below then takes the rest of
    // the file, no CR is expected in it, and the loop stops. For a line "text" followed by CR CR,
    // the size is 6 and the first CR must be at 4.
    size_t end = trace.find('\n', begin);
    std::string line = trace.substr(begin, end - begin);
    EXPECT_TRUE(std::regex_match(line.substr(0, 24), stamp)) << line;
    // A line ends where a record's own line end (CR CR LF) is.
    EXPECT_EQ(end == std::string::npos ? std::string::npos : line.size() - 2,
              line.find('\r'))
        << line;
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  // Without this check the loop would also pass if the value had never been traced. In the trace
  // CR and LF each become a blank, so there are two blanks where the report has one.
  EXPECT_NE(trace.find("evil\"  \"fake-node\",\"6.6.6.6\",1  \"x"),
            std::string::npos);
}

TEST_F(E2eReport, NothingToListGivesAnEmptyReport) {
  qsd_.Generate(3);
  Serve();
  struct Case {
    const char* name;
    std::vector<std::string> fault;
  };
  // The three generated nodes exist, so the empty listing comes from the fault alone. Result 0
  // with no objects counts as success, unlike a listing whose nodes all fail.
  qsd_.Edit({"--set-fault", "*enum*", "result-empty", "0"});
  WriteFile(report_, "an earlier report\r\n");
  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(kCompleted, run.out);
  EXPECT_EQ("", run.err);
  EXPECT_TRUE(Exists(report_));
  // The earlier report is replaced by an existing file of zero bytes, neither kept nor removed.
  EXPECT_EQ(0, FileSize(report_));
}

// Nodes listed but not one of them read: nothing was exported, and an
// empty report must not pass for a framework without nodes.
TEST_F(E2eReport, NoNodeAnsweringIsAFrameworkErrorAndKeepsTheReport) {
  qsd_.Generate(25);
  Serve();
  // These rows must survive each round unchanged, which shows that the failed runs never emptied
  // the file.
  const std::string earlier = "\"an\",\"earlier\",1\r\n\"report\",\"x\",2\r\n";
  // The fault, and the first node's cause that standard error names.
  const std::vector<std::vector<std::string>> faults = {
      {"system", "NO_PERMISSION", "NO_PERMISSION (minor 0)"},
      {"result-empty", "-1", "framework result -1"},
      {"result", "-3", "framework result -3"}};
  // Each entry holds the fault's kind, its argument, and the cause expected at the end of the
  // error line. The last one, "result" with -3, shows that a negative result rejects a node even
  // when an object comes with it, where result 1 would accept it.
  for (const auto& f : faults) {
    SCOPED_TRACE(f[0] + " " + f[1]);
    qsd_.OnlyFault("*moid*", f[0], f[1]);
    WriteFile(report_, earlier);
    // Replaces the level 3 that SetUp() wrote. Together with removing the old file, it leaves the
    // two error records of this round as the last texts.
    box_.WriteTraceIni(FileModeTrace(1));
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", report_});
    EXPECT_EQ(2, run.code);
    EXPECT_EQ(kFrameworkError, run.out);
    EXPECT_EQ(
        "vtroster: error: none of the 25 nodes answered. The first, "
        "vtnode-000001: " +
            f[2] + ".\n",
        run.err);
    EXPECT_EQ(earlier, ReadFile(report_));
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box_))));
    // Guards the index below: with fewer than two texts, size() - 2 would wrap around to a huge
    // number.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ("ERROR: none of the 25 nodes answered.", texts[texts.size() - 2]);
    EXPECT_EQ("ERROR: _VtRosterGetNodeInfo failed.", texts.back());
  }
}

// Some nodes skipped: the report holds the rest and the run completes, but
// the trace and standard error say how many are missing.
TEST_F(E2eReport, SkippedNodesAreCountedInTheTraceAndOnStandardError) {
  qsd_.Generate(25);
  Serve();
  // An empty record means that no text about skipped nodes may appear in the trace at all.
  struct Case {
    std::vector<std::string> faulted;
    std::string err;
    std::string record;
  };
  const std::vector<Case> cases = {
      {{"vtnode-000003", "vtnode-000011", "vtnode-000025"},
       "vtroster: warning: 3 of 25 nodes were skipped (see the trace)\n"
       "vtroster:   vtnode-000003: NO_PERMISSION (minor 0)\n"
       "vtroster:   vtnode-000011: NO_PERMISSION (minor 0)\n"
       "vtroster:   vtnode-000025: NO_PERMISSION (minor 0)\n",
       "3 of 25 nodes were skipped"},
      {{"vtnode-000001"},
       "vtroster: warning: 1 of 25 nodes were skipped (see the trace)\n"
       "vtroster:   vtnode-000001: NO_PERMISSION (minor 0)\n",
       "1 of 25 nodes were skipped"},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // Faults stay set from one edit to the next, which is how the loop below can add them one at a
    // time. Without clearing, the second case would count four skipped nodes instead of one.
    qsd_.Edit({"--clear-faults"});
    for (const std::string& oid : c.faulted) {
      qsd_.Edit({"--set-fault", oid, "system", "NO_PERMISSION"});
    }
    box_.WriteTraceIni(FileModeTrace(1));
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", report_});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(kCompleted, run.out);
    EXPECT_EQ(c.err, run.err);
    const std::string report = ReadFile(report_);
    // With three faulted nodes, 25 - 3 = 22 line feeds must be in the report.
    EXPECT_EQ(25 - c.faulted.size(), static_cast<size_t>(std::count(
                                         report.begin(), report.end(), '\n')));
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box_))));
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ("****[End]:vtroster (return:0) ****", texts.back());
    if (c.record.empty()) {
      EXPECT_EQ(
          texts.end(),
          std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
            return t.find("nodes were skipped") != std::string::npos;
          }));
    } else {
      // The count is the record right before the end record, so it is easy to find at the end of a
      // long trace.
      EXPECT_EQ(c.record, texts[texts.size() - 2]);
    }
  }
}

TEST_F(E2eReport, ValueOfTheSwitchIsTakenAsItStands) {
  qsd_.Generate(1);
  Serve();
  // The second -f is the switch's value, not a repeated switch. Being a relative name, it is
  // created in the run's current directory, work/.
  RunResult run = RunRoster(box_, {"-f", "-f"});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("\"host-000001\",\"10.0.0.1\",1\r\n",
            ReadFile(box_.Path("work/-f")));
}

TEST_F(E2eReport, ReportThatCannotBeWrittenIsASystemError) {
  qsd_.Generate(2);
  Serve();
  struct Case {
    std::string path;
    // The errno value the trace must show, in Linux numbering: 2 is ENOENT, 21 EISDIR, 28 ENOSPC.
    // The exit code and console line are the same for all the cases, so the number is what
    // distinguishes them here.
    int ret;
  };
  const std::vector<Case> cases = {
      {"", 2},
      {box_.root(), 21},                     // a directory
      {box_.Path("missing/report.csv"), 2},  // no such directory
      {"/dev/full", 28},                     // no space left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    remove(TraceFile(box_).c_str());
    RunResult run = RunRoster(box_, {"-f", c.path});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(4, run.code);
    EXPECT_EQ(kSystemError, run.out);
    std::vector<std::string> texts = Trace();
    EXPECT_TRUE(
        Has(texts, "ERROR: CVtRosterFileInfo::Write() Write Error. File[" +
                       c.path + "], ret[" + std::to_string(c.ret) + "]"));
    EXPECT_TRUE(Has(texts,
                    "ERROR:_VtRosterWriteNodeInfo() failed to write. "
                    "filename=[" +
                        c.path + "]"));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ("ERROR: _VtRosterWriteNodeInfo failed.", texts.back());
  }
  // The run must not create a missing parent directory to make the write succeed.
  EXPECT_FALSE(Exists(box_.Path("missing")));
}

// The names are sorted because readdir() promises no order, so the result can be compared with a
// literal list. A directory that cannot be opened gives an empty list, just as an empty one does.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Uses lstat() so that a link is reported as a link and not as its target. The result includes the
// file type bits, and is 0 if the path cannot be examined.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

const char kTwoNodes[] =
    "\"host-000001\",\"10.0.0.1\",1\r\n\"host-000002\",\"10.0.0.2\",2\r\n";

TEST_F(E2eReport, LinkAtTheReportPathIsReplacedAndItsTargetKept) {
  qsd_.Generate(2);
  Serve();
  // A link planted where the report goes, to a file only its owner reads.
  const std::string victim = box_.Path("private.txt");
  WriteFile(victim, "not for the report\n");
  ASSERT_EQ(0, chmod(victim.c_str(), 0600));
  ASSERT_EQ(0, symlink(victim.c_str(), report_.c_str()));
  // The run must put a new regular file in place of the link. Opening the path for writing would
  // follow the link and overwrite private.txt, which the checks on the victim's bytes and mode
  // would show.
  RunResult run = RunRoster(box_, {"-f", report_});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(kCompleted, run.out);
  EXPECT_EQ("not for the report\n", ReadFile(victim));
  EXPECT_EQ(static_cast<mode_t>(S_IFREG | 0600), ModeOf(victim));
  EXPECT_TRUE(S_ISREG(ModeOf(report_)));
  EXPECT_EQ(kTwoNodes, ReadFile(report_));
}

TEST_F(E2eReport, ReportKeepsThePermissionsOfTheOneItReplaces) {
  qsd_.Generate(2);
  Serve();
  // The mask can only be read by setting one, so it is put back at once. The run inherits it: with
  // a mask of 022 a new report gets 0666 & ~022 = 0644.
  mode_t mask = umask(022);
  umask(mask);
  ASSERT_EQ(0, RunRoster(box_, {"-f", report_}).code);
  EXPECT_EQ(static_cast<mode_t>(S_IFREG | (0666 & ~mask)), ModeOf(report_));
  // 0604 differs from what a usual mask gives a new file, so finding it after the second run shows
  // that the mode was carried over.
  ASSERT_EQ(0, chmod(report_.c_str(), 0604));
  ASSERT_EQ(0, RunRoster(box_, {"-f", report_}).code);
  EXPECT_EQ(static_cast<mode_t>(S_IFREG | 0604), ModeOf(report_));
  EXPECT_EQ(kTwoNodes, ReadFile(report_));
}

TEST_F(E2eReport, ReportThatCannotBeWrittenWholeKeepsThePreviousOne) {
  // A file size limit stands in for a full disk: with SIGXFSZ ignored,
  // a write past 2048 bytes fails with EFBIG. The report needs about
  // 2.7 KB; the trace, at level 1, stays below the limit.
  box_.WriteTraceIni(FileModeTrace(1));
  qsd_.Generate(100);
  Serve();
  const std::string dir = box_.Path("reports");
  // The report gets a directory of its own so that the listing below can show any partial file
  // left beside it.
  ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
  const std::string report = dir + "/nodes.csv";
  WriteFile(report, "earlier report\r\n");
  remove(TraceFile(box_).c_str());
  Child::Options o;
  // The ignored signal stays ignored across exec, so the write fails with an error where SIGXFSZ
  // would otherwise kill the run. As exec replaces the shell, the status waited for is that of
  // vtroster. After the script, the binary arrives as $0 and the report as $1.
  o.args = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" -f \"$1\"",
            BinaryPath("vtroster"), report};
  o.env = RosterEnv(box_);
  o.cwd = box_.work();
  o.stdoutPath = box_.Path("roster.out");
  Child roster(o);
  ASSERT_TRUE(roster.Wait(60000));
  ASSERT_TRUE(WIFEXITED(roster.status()));
  EXPECT_EQ(4, WEXITSTATUS(roster.status()));
  EXPECT_EQ(kSystemError, ReadFile(box_.Path("roster.out")));
  EXPECT_EQ("earlier report\r\n", ReadFile(report));
  EXPECT_EQ(std::vector<std::string>{"nodes.csv"}, Entries(dir));
  // 27 is EFBIG on Linux, the error of a write past the size limit.
  EXPECT_TRUE(
      Has(Trace(), "ERROR: CVtRosterFileInfo::Write() Write Error. File[" +
                       report + "], ret[27]"));
}

TEST_F(E2eReport, TwoRunsOnOnePathLeaveOneWholeReport) {
  // Two installations with different nodes write the same report at once:
  // what is left is the whole report of one of them, never a mix.
  qsd_.Generate(3000);
  Serve();
  Sandbox other;
  other.WriteTraceIni(FileModeTrace(1));
  Qsd otherQsd(other);
  otherQsd.Generate(1500);
  other.WriteFwDomain(otherQsd.Start(), 10000);
  const std::string report = box_.Path("shared.csv");
  // Each installation first runs alone to record its whole report. The two must differ, or the
  // comparison in the rounds below could not tell whose report was left.
  ASSERT_EQ(0, RunRoster(box_, {"-f", report}).code);
  const std::string mine = ReadFile(report);
  ASSERT_EQ(0, RunRoster(other, {"-f", report}).code);
  const std::string theirs = ReadFile(report);
  ASSERT_NE(mine, theirs);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    // Both children are started before either is waited for, since waiting inside the first loop
    // would run them one after the other and never let them overlap.
    std::vector<std::unique_ptr<Child>> runs;
    for (const Sandbox* b : {&box_, &other}) {
      runs.emplace_back(new Child(RosterOptions(*b, {"-f", report})));
    }
    for (auto& r : runs) {
      ASSERT_TRUE(r->Wait(120000));
      EXPECT_TRUE(WIFEXITED(r->status()));
      EXPECT_EQ(0, WEXITSTATUS(r->status()));
    }
    std::string left = ReadFile(report);
    EXPECT_TRUE(left == mine || left == theirs) << left.size() << " bytes";
    // A NUL would point to a hole in the file, as arises when one writer truncates a file that
    // another goes on writing at its old offset.
    EXPECT_EQ(std::string::npos, left.find('\0'));
  }
  std::vector<std::string> entries = Entries(box_.root());
  // Counts names that contain shared.csv, so a temporary file named after the report and left
  // behind would raise the count above one.
  EXPECT_EQ(1, std::count_if(entries.begin(), entries.end(),
                             [](const std::string& n) {
                               return n.find("shared.csv") != std::string::npos;
                             }));
}

TEST_F(E2eReport, StandardOutputAsTheReportIsWrittenInPlace) {
  qsd_.Generate(2);
  Serve();
  RunResult run = RunRosterIntoPipe(box_, {"-f", "/dev/stdout"}, 120000);
  EXPECT_EQ(0, run.code);
  // Report and console line share the pipe, and the line must come after the last row.
  EXPECT_EQ(std::string(kTwoNodes) + kCompleted, run.out);
  // Replacing the path by a new file, as is right for a link at an ordinary report path, would
  // here destroy the system's own link.
  EXPECT_TRUE(S_ISLNK(ModeOf("/dev/stdout")));
}

// Runs script with /bin/sh in the sandbox (the roster's environment,
// current directory work/), $1 the vtroster binary and $2 the sandbox;
// true when it exits 0.
bool RunScript(const Sandbox& box, const std::string& script) {
  Child::Options o = RosterOptions(box, {});
  // The extra "sh" fills $0, so that the binary becomes $1 and the sandbox $2. The arguments of
  // RosterOptions() are replaced, while its environment and current directory stay.
  o.args = {"/bin/sh", "-c", script, "sh", BinaryPath("vtroster"), box.root()};
  o.stdoutPath = box.Path("script.out");
  o.stderrPath = box.Path("script.err");
  Child child(o);
  // A timeout, a death by signal and a nonzero exit all give false. The callers print script.err
  // to tell them apart.
  if (!child.Wait(60000)) return false;
  return WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 0;
}

// The runs of the script, each writing its output where $2/<name>.out
// says, and its exit code to $2/<name>.rc.
const char kDescriptorRuns[] =
    "$RUNAS \"$1\" -f /dev/stdout >>\"$2/file.out\"; echo $? >\"$2/file.rc\"\n"
    "{ $RUNAS \"$1\" -f /dev/stdout; echo $? >\"$2/pipe.rc\"; } | cat "
    ">\"$2/pipe.out\"\n"
    "$RUNAS \"$1\" -f /dev/fd/1 >>\"$2/fd.out\"; echo $? >\"$2/fd.rc\"\n"
    "$RUNAS \"$1\" -f /proc/self/fd/1 >>\"$2/proc.out\"; echo $? "
    ">\"$2/proc.rc\"\n"
    "if [ -L /dev/stdout ]; then echo link >\"$2/stdout.kind\"; fi\n";

void ExpectWrittenThrough(const Sandbox& box, const std::string& report) {
  for (const char* name : {"file", "pipe", "fd", "proc"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("0\n", ReadFile(box.Path(std::string(name) + ".rc")));
    // The three files are opened by the shell with >> and already hold a line. It must still come
    // first, so a run that truncated the file or put a new one in its place would fail. The pipe's
    // output file is created by cat and starts empty.
    const std::string before = std::string(name) == "pipe" ? "" : "earlier\n";
    EXPECT_EQ(before + report + kCompleted,
              ReadFile(box.Path(std::string(name) + ".out")));
  }
  // The script writes this file only if /dev/stdout is still a link after the runs, seen from the
  // /dev in which they ran.
  EXPECT_EQ("link\n", ReadFile(box.Path("stdout.kind")));
}

TEST_F(E2eReport, DescriptorNamesOnAFileOrAPipeAreWrittenThroughAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  // Even root may be refused a mount namespace, for example inside a container, so this is tried
  // first and the test skipped rather than failed.
  if (system("unshare -m --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "no mount namespace here";
  qsd_.Generate(2);
  Serve();
  for (const char* name : {"file", "fd", "proc"})
    WriteFile(box_.Path(std::string(name) + ".out"), "earlier\n");
  // A /dev of its own, as a fresh system makes it, so that a run that
  // replaced /dev/stdout would harm only that copy.
  const std::string script =
      std::string(
          "exec unshare -m --propagation private /bin/sh -c '"
          "mount -t tmpfs -o mode=0755 tmpfs /dev || exit 1\n"
          "mknod -m 666 /dev/null c 1 3; mknod -m 666 /dev/urandom c 1 9\n"
          "ln -s /proc/self/fd /dev/fd; ln -s /proc/self/fd/0 /dev/stdin\n"
          "ln -s /proc/self/fd/1 /dev/stdout\n"
          "ln -s /proc/self/fd/2 /dev/stderr\n") +
      kDescriptorRuns + "' sh \"$1\" \"$2\"";
  // The runs are pasted between the single quotes of the outer command, so kDescriptorRuns must
  // not contain a single quote itself. The inner shell is handed the same $1 and $2. RUNAS is not
  // set here and expands to nothing.
  ASSERT_TRUE(RunScript(box_, script)) << ReadFile(box_.Path("script.err"));
  ExpectWrittenThrough(box_, kTwoNodes);
  // Looks at the /dev outside the namespace, while ExpectWrittenThrough() judged the private one.
  EXPECT_TRUE(S_ISLNK(ModeOf("/dev/stdout")));
}

TEST_F(E2eReport, DescriptorNamesOnAFileOrAPipeAreWrittenThroughAsAUser) {
  // A user that owns none of the files its descriptors lead to: a run that
  // opened the name afresh would be refused.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  qsd_.Generate(2);
  Serve();
  for (const char* name : {"file", "fd", "proc"})
    WriteFile(box_.Path(std::string(name) + ".out"), "earlier\n");
  // The scratch user reads the installation; it writes nothing of it.
  ASSERT_EQ(0, system(("chmod -R a+rX '" + box_.root() + "'").c_str()));
  // The files stay root's: the shell opens them, the user only writes to
  // the descriptors it is given.
  const std::string script = std::string(
                                 "RUNAS='setpriv --reuid=64999 --regid=64999 "
                                 "--clear-groups'\n") +
                             kDescriptorRuns;
  // RUNAS is expanded without quotes in the runs, so it splits into setpriv and its options in
  // front of the binary. The redirections belong to the shell, which opens the files as root
  // before setpriv changes the user.
  ASSERT_TRUE(RunScript(box_, script)) << ReadFile(box_.Path("script.err"));
  ExpectWrittenThrough(box_, kTwoNodes);
}

}  // namespace
}  // namespace e2e
