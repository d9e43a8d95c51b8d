// The command's trace as the operator finds it: trace files (record layout,
// level filter, rotation) and the datagrams of the trace service.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

// Every test gets its own sandbox and service object, and calls Serve before its first run of the
// command.
class E2eTrace : public ::testing::Test {
 protected:
  // Nodes are generated before the service starts, and what Start() returns goes straight into the
  // domain settings that the command reads.
  void Serve(int nodes) {
    qsd_.Generate(nodes);
    box_.WriteFwDomain(qsd_.Start(), 10000);
  }
  // Declared first because the initialisers of qsd_ and report_ both use it; moving it below them
  // would hand them an unconstructed sandbox.
  Sandbox box_;
  Qsd qsd_{box_};
  std::string report_ = box_.Path("report.csv");
};

// Returns the first record whose text begins with textStart, or nullptr. The pointer refers into
// the caller's vector, so that vector must stay alive and unchanged while it is used.
const TraceRecord* Find(const std::vector<TraceRecord>& records,
                        const std::string& textStart) {
  for (const TraceRecord& r : records) {
    // With position 0, rfind can match only at the very start, which makes this a prefix test.
    if (r.text.rfind(textStart, 0) == 0) return &r;
  }
  return nullptr;
}

TEST_F(E2eTrace, FileRecordsCarryStampLocationThreadAndTheTextAsFormatted) {
  Serve(2);
  box_.WriteTraceIni(FileModeTrace(3));
  // Old trace files of the current directory go; others stay.
  for (const char* f : {"VtTrace1.txt", "VtTrace4.txt", "VtTrace9.txt",
                        "VtTraceX.txt", "VtTrace4.bak"}) {
    WriteFile(box_.Path(std::string("work/") + f), "old\r\n");
  }
  RunResult run = RunRoster(box_, {"-f", report_});
  ASSERT_EQ(0, run.code);
  // The run's own trace goes to work/NM01_GUI, so it does not put a new VtTrace4.txt in place of
  // the one deleted here.
  for (const char* f : {"VtTrace1.txt", "VtTrace4.txt", "VtTrace9.txt"}) {
    EXPECT_FALSE(Exists(box_.Path(std::string("work/") + f))) << f;
  }
  EXPECT_TRUE(Exists(box_.Path("work/VtTraceX.txt")));
  EXPECT_TRUE(Exists(box_.Path("work/VtTrace4.bak")));

  const std::string bytes = ReadFile(TraceFile(box_));
  std::vector<TraceRecord> records = ParseTrace(bytes);
  ASSERT_GT(records.size(), 20u);
  // A stamp found at offset 0 shows that no stray bytes precede the first parsed record.
  EXPECT_EQ(0u, bytes.find(records[0].stamp))
      << "the file starts with a record";
  for (const TraceRecord& r : records) {
    EXPECT_EQ(records[0].tid, r.tid) << "one thread traces";
  }

  const TraceRecord* start = Find(records, "****[START]");
  ASSERT_NE(nullptr, start);
  // Compares addresses, not texts: Find returns a pointer into records, so this proves that the
  // start line is the first record.
  EXPECT_EQ(start, &records[0]);
  EXPECT_EQ("****[START]:vtroster called.****", start->text);  // no line end
  EXPECT_TRUE(
      std::regex_match(start->location, std::regex("vtroster\\(\\d+\\) +")));
  // The location is padded with spaces to 18 characters: "vtroster(123)" has 13, so five spaces
  // follow.
  EXPECT_EQ(18u, start->location.size());

  const TraceRecord* util = Find(records, "CVtRosterFileInfo::Write() called");
  ASSERT_NE(nullptr, util);
  EXPECT_TRUE(
      std::regex_match(util->location, std::regex("vtrosterutil\\(\\d+\\) *")));
  // The padding is a minimum, not a cut. "vtrosterutil(45)" has 16 characters and gets two spaces,
  // while a location of 19 would stay at 19 with none.
  EXPECT_EQ(std::max<size_t>(18, util->location.find(')') + 1),
            util->location.size());

  // A format ending in "\r\n" is stored through the text-mode stream.
  const TraceRecord* withEnd = Find(
      records, "CVtRosterFw::GetAllNodeOidList: call _GetAllNodeOidList.");
  ASSERT_NE(nullptr, withEnd);
  // The stream turns "\n" into "\r\n", so the "\r\n" already in the text comes out as "\r\r\n".
  EXPECT_EQ("CVtRosterFw::GetAllNodeOidList: call _GetAllNodeOidList.\r\r\n",
            withEnd->text);
  EXPECT_EQ("****[End]:vtroster (return:0) ****", records.back().text);
}

TEST_F(E2eTrace, FileModeKeepsOnlyRecordsUpToTheConfiguredLevel) {
  Serve(1);
  struct Case {
    int level;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::string start = "****[START]:vtroster called.****";
  const std::string end = "****[End]:vtroster (return:0) ****";
  const std::string level2 = "_VtRosterParamCheck() called";
  const std::string level3 = "_VtRosterGetNodeInfo() called";
  const std::string detail =
      "_VtRosterGetNodeInfo() vtnode-000001 -> host-000001 : 10.0.0.1 : 1";
  // Levels are cumulative: each row from 1 to 3 keeps the records of the rows before it and adds
  // its own.
  const std::vector<Case> cases = {
      {1,
       {start, end, "CVtRosterFw::GetAllNodeOidList: START"},
       {level2, level3}},
      {2, {start, end, level2, "  Get Domain name : [FW1]"}, {level3, detail}},
      {3, {start, end, level2, level3, detail}, {}},
      {0, {start, end, level2, level3, detail}, {}},  // 0 keeps the default 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    box_.WriteTraceIni(FileModeTrace(c.level));
    // Each case starts without a trace file. Level 0 runs right after level 3, whose leftover
    // records could otherwise satisfy its checks.
    remove(TraceFile(box_).c_str());
    ASSERT_EQ(0, RunRoster(box_, {"-f", report_}).code);
    std::vector<std::string> texts = TraceTexts(
        ParseTrace(ReadFile(TraceFile(box_))));
    for (const std::string& t : c.present) EXPECT_TRUE(Has(texts, t)) << t;
    for (const std::string& t : c.absent) EXPECT_FALSE(Has(texts, t)) << t;
  }
}

TEST_F(E2eTrace, TraceFileOverTheSizeLimitMovesToItsBackup) {
  Serve(30);
  const long long limit = 4000;
  box_.WriteTraceIni(FileModeTrace(3) + "size=" + std::to_string(limit) +
                     "\r\n");
  ASSERT_EQ(0, RunRoster(box_, {"-f", report_}).code);

  // The backup sits beside the trace file under the same base name, with .bak in place of .txt.
  const std::string bak = box_.Path("work/NM01_GUI/VtTrace4.bak");
  ASSERT_TRUE(Exists(bak));
  EXPECT_GT(FileSize(bak), limit);  // moved only once past the limit
  // Each file holds whole records: rotation happens between records.
  for (const std::string& path : {bak, TraceFile(box_)}) {
    std::string bytes = ReadFile(path);
    std::vector<TraceRecord> records = ParseTrace(bytes);
    ASSERT_FALSE(records.empty()) << path;
    EXPECT_EQ(0u, bytes.find(records[0].stamp)) << path;
  }
  std::vector<TraceRecord> current = ParseTrace(ReadFile(TraceFile(box_)));
  EXPECT_EQ("****[End]:vtroster (return:0) ****", current.back().text);
  // A file is moved only after passing the limit, so the current one may end somewhat above 4000
  // bytes; the extra 2000 leave room for that.
  EXPECT_LT(FileSize(TraceFile(box_)), limit + 2000);
}

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa". The needle must not be
// empty, because the search advances by its length.
int Count(const std::string& bytes, const std::string& needle) {
  int n = 0;
  for (size_t at = bytes.find(needle); at != std::string::npos;
       at = bytes.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Runs at once in one trace directory: their records share the trace file
// and its backup, and none is lost, doubled or torn, rotation included.
TEST_F(E2eTrace, ConcurrentRunsKeepEveryRecordOnceAcrossTheRotation) {
  Serve(1000);
  // What one run traces, to set a limit that makes the runs rotate the
  // file exactly once between them (nothing is then given up to the limit).
  box_.WriteTraceIni(FileModeTrace(3) + "size=100000000\r\n");
  ASSERT_EQ(0, RunRoster(box_, {"-f", report_}).code);
  // The limit of this first run is far above what it writes, so the trace file holds the whole run
  // and its size can serve as the measure.
  const long long oneRun = FileSize(TraceFile(box_));
  ASSERT_GT(oneRun, 0);
  for (int runs : {2, 4}) {
    SCOPED_TRACE(std::to_string(runs) + " runs at once");
    // The totals below add up both files, so leftovers from the previous round would be counted
    // too.
    std::remove(TraceFile(box_).c_str());
    std::remove(box_.Path("work/NM01_GUI/VtTrace4.bak").c_str());
    // With 100000 bytes per run and 4 runs, the limit is 240000 of 400000 in total: the file moves
    // once, and the remaining 160000 stay below the limit. Multiplying before dividing keeps the
    // integer result exact to the byte.
    const long long limit = oneRun * runs * 6 / 10;
    box_.WriteTraceIni(FileModeTrace(3) + "size=" + std::to_string(limit) +
                       "\r\n");
    std::vector<std::unique_ptr<Child>> children;
    for (int i = 0; i < runs; ++i) {
      // Each run has its own report and console file, so the trace directory is the only output
      // they share.
      Child::Options o = RosterOptions(
          box_, {"-f", box_.Path("report" + std::to_string(i) + ".csv")});
      o.stdoutPath = box_.Path("roster" + std::to_string(i) + ".out");
      children.emplace_back(new Child(o));
    }
    // Waiting begins only after all children are started; waiting inside the loop above would run
    // them one after another.
    for (auto& c : children) {
      ASSERT_TRUE(c->Wait(60000));
      EXPECT_TRUE(WIFEXITED(c->status()) && WEXITSTATUS(c->status()) == 0);
    }
    const std::string bak = box_.Path("work/NM01_GUI/VtTrace4.bak");
    ASSERT_TRUE(Exists(bak));
    EXPECT_LE(FileSize(TraceFile(box_)), limit + 4096);
    int starts = 0, ends = 0, stamps = 0;
    for (const std::string& path : {bak, TraceFile(box_)}) {
      const std::string bytes = ReadFile(path);
      // Rotation falls between records: each file starts with one.
      std::vector<TraceRecord> first = ParseTrace(bytes.substr(0, 200));
      // The first 200 bytes are enough to obtain the first stamp; the totals come from plain text
      // counts over the whole file.
      ASSERT_FALSE(first.empty()) << path;
      EXPECT_EQ(0u, bytes.find(first[0].stamp)) << path;
      starts += Count(bytes, "****[START]:vtroster called.****");
      ends += Count(bytes, "****[End]:vtroster (return:0) ****");
      // The leading space leaves out the ":vtroster" of the start and end texts, while locations
      // in both vtroster and vtrosterutil match.
      stamps += Count(bytes, " vtroster");
    }
    EXPECT_EQ(runs, starts);
    EXPECT_EQ(runs, ends);
    // Every run writes as many records of its own file as the first one.
    EXPECT_EQ(0, stamps % runs);
  }
}

TEST_F(E2eTrace, TraceFileLimitHoldsWhenTheBackupCannotBeMade) {
  // A non-empty directory of the backup's name cannot be replaced by the
  // move: the trace file then starts afresh instead of growing without end,
  // and the directory stays as it was.
  Serve(30);
  const long long limit = 4000;
  box_.WriteTraceIni(FileModeTrace(3) + "size=" + std::to_string(limit) +
                     "\r\n");
  const std::string bak = box_.Path("work/NM01_GUI/VtTrace4.bak");
  ASSERT_EQ(0, mkdir(box_.Path("work/NM01_GUI").c_str(), 0755));
  ASSERT_EQ(0, mkdir(bak.c_str(), 0755));
  WriteFile(bak + "/keep", "not a trace file");
  ASSERT_EQ(0, RunRoster(box_, {"-f", report_}).code);
  EXPECT_EQ("not a trace file", ReadFile(bak + "/keep"));
  std::vector<TraceRecord> current = ParseTrace(ReadFile(TraceFile(box_)));
  ASSERT_FALSE(current.empty());
  // The end record shows that tracing went on after the move had failed.
  EXPECT_EQ("****[End]:vtroster (return:0) ****", current.back().text);
  EXPECT_LT(FileSize(TraceFile(box_)), limit + 2000);
}

TEST_F(E2eTrace, LinkOrFifoPlantedAsTheTraceFileIsNeitherFollowedNorWaitedOn) {
  Serve(2);
  box_.WriteTraceIni(FileModeTrace(3));
  ASSERT_EQ(0, mkdir(box_.Path("work/NM01_GUI").c_str(), 0755));
  const std::string victim = box_.Path("root-only.txt");
  WriteFile(victim, "private\n");
  ASSERT_EQ(0, chmod(victim.c_str(), 0600));
  ASSERT_EQ(0, symlink(victim.c_str(), TraceFile(box_).c_str()));
  RunResult run = RunRoster(box_, {"-f", report_}, {}, 30000);
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("vtroster: Completed.\n", run.out);
  // Unchanged content shows that no trace was written through the link, while the run itself still
  // completed normally.
  EXPECT_EQ("private\n", ReadFile(victim));

  ASSERT_EQ(0, unlink(TraceFile(box_).c_str()));
  // Opening a FIFO for writing normally blocks until a reader appears. None does here, so a run
  // that waited could not complete.
  ASSERT_EQ(0, mkfifo(TraceFile(box_).c_str(), 0600));
  run = RunRoster(box_, {"-f", report_}, {}, 30000);
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("vtroster: Completed.\n", run.out);
  struct stat st;
  // lstat describes the entry itself, so a link put in its place would not pass for the FIFO.
  ASSERT_EQ(0, lstat(TraceFile(box_).c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_FALSE(Exists(box_.Path("work/NM01_GUI/VtTrace4.bak")));
}

// Collects the datagrams sent to a Unix socket path while it lives.
class DatagramListener {
 public:
  // The socket is bound before the constructor returns, so datagrams sent from then on are queued
  // even if the thread has not yet run. The path must not exist yet, or bind fails, and must fit
  // in sun_path.
  explicit DatagramListener(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
    EXPECT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    // A receive gives up after 50 ms, which lets the reader notice stop_; a recv without a limit
    // would leave the destructor stuck in join.
    timeval tv{0, 50000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        // An empty datagram is valid and returns 0, so only a negative result counts as nothing
        // received.
        if (n >= 0) {
          std::lock_guard<std::mutex> lock(mu_);
          got_.emplace_back(buf, static_cast<size_t>(n));
        } else if (stop_) {
          return;
        }
      }
    });
  }
  // The descriptor is closed only after the join, since the reader uses it until then.
  ~DatagramListener() {
    stop_ = true;
    reader_.join();
    close(fd_);
  }
  // Hands out a copy made under the lock, because the reader may still be appending.
  std::vector<std::string> Datagrams() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }

 private:
  int fd_;
  // Atomic because the reader checks it without holding mu_, which guards got_ alone.
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<std::string> got_;
  std::thread reader_;
};

TEST_F(E2eTrace, ServiceModeSendsOneSyslogDatagramPerRecord) {
  Serve(2);
  box_.WriteTraceIni("original=0\r\n");
  const std::string sock = box_.Path("trace.sock");
  // Groups: 1 priority, 2 process id, 3 channel letter, 4 level, 5 source, 6 source line, 7 hex
  // value, 8 text.
  const std::regex line(
      "<(\\d+)>[A-Z][a-z]{2} [ 1-3]\\d \\d{2}:\\d{2}:\\d{2} DoRadove\\[(\\d+)\\]: "
      "([a-z]) (\\d+) (\\.\\\\[a-z]+)\\((\\d+)\\): (0x[0-9a-f]+) (.*)");
  struct Case {
    const char* level;  // VTSUITE_TRACE_LEVEL; "" leaves it unset
    bool detail;        // level 2 and 3 records expected
  };
  for (const Case& c : {Case{"", false}, Case{"3", true}}) {
    SCOPED_TRACE(std::string("VTSUITE_TRACE_LEVEL=") + c.level);
    std::vector<std::string> got;
    {
      // Must be bound before the run starts; the inner block then ends it before the socket path
      // is removed.
      DatagramListener listener(sock);
      std::map<std::string, std::string> env = {{"VTSUITE_TRACE_SOCKET", sock}};
      if (*c.level) env["VTSUITE_TRACE_LEVEL"] = c.level;
      ASSERT_EQ(0, RunRoster(box_, {"-f", report_}, env).code);
      // Gives the reader time to move them into its list before the copy is taken.
      usleep(200000);  // the last datagrams are in the socket's queue
      got = listener.Datagrams();
    }
    // Closing a Unix socket leaves its path behind, and the second case could not bind to it
    // again.
    remove(sock.c_str());
    ASSERT_GE(got.size(), 2u);
    std::vector<std::string> texts;
    std::string pid;
    for (const std::string& d : got) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(d, m, line)) << d;
      int level = std::stoi(m[4]);
      // A syslog priority is facility times 8 plus severity. Facility 1 (user) gives 13 (notice)
      // for level 1, 14 (info) for level 2 and 15 (debug) for level 3.
      EXPECT_EQ(8 + (level <= 1   ? 5
                     : level == 2 ? 6
                                  : 7),
                std::stoi(m[1]))
          << d;
      EXPECT_EQ("g", m[3].str()) << d;  // channel 4 of NMtrcPrint
      if (pid.empty()) pid = m[2];
      EXPECT_EQ(pid, m[2].str());
      EXPECT_EQ(std::string::npos, d.find_last_of("\r\n"))
          << "line end stripped";
      if (!c.detail) {
        EXPECT_LE(level, 1) << d;
      }
      // Source line and hex value are left out, so the comparisons below do not depend on them.
      texts.push_back(m[4].str() + " " + m[5].str() + " " + m[8].str());
    }
    EXPECT_EQ("1 .\\vtroster ****[START]:vtroster called.****", texts.front());
    EXPECT_EQ("1 .\\vtroster ****[End]:vtroster (return:0) ****", texts.back());
    // Comparing with c.detail checks both ways: the record must be there at level 3 and must be
    // missing at the default level.
    EXPECT_EQ(c.detail,
              Has(texts, "2 .\\vtroster _VtRosterParamCheck() called"));
    EXPECT_EQ(
        c.detail,
        Has(texts, "3 .\\vtrosterutil   _GetNodeInfo() MOID[vtnode-000002]"));
    EXPECT_EQ(c.detail, Has(texts,
                            "2 .\\vtrosterutil CVtRosterFw::GetAllNodeOidList: "
                            "call _GetAllNodeOidList."));
  }
}

}  // namespace
}  // namespace e2e
