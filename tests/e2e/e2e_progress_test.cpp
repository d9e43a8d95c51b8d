// The progress line of the node queries: on a terminal it shows and is
// wiped before the console line; anywhere else nothing reaches standard
// error. Either way the run's trace, report and exit code are the same.
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace e2e {
namespace {

const int kNodes = 12;

// A run of vtroster with standard error (and, when asked, standard output)
// on a fresh pseudo-terminal, its bytes read from the terminal's master
// side until every holder of the terminal is gone.
struct TtyRun {
  int status = -1;
  std::string tty;  // what the terminal received (output processing on)
};

class TtyRoster {
 public:
  // term: TERM of the run (null: unset); columns: the terminal's width
  // (0: as the system makes it).
  TtyRoster(const Sandbox& box, const std::string& report, bool stdoutToo,
            const char* term = "xterm", int columns = 0) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
      return;
    }
    if (columns > 0) {
      struct winsize ws = {};
      ws.ws_row = 24;
      ws.ws_col = static_cast<unsigned short>(columns);
      if (ioctl(master_, TIOCSWINSZ, &ws) != 0) ADD_FAILURE() << "winsize";
    }
    const std::string slave = ptsname(master_);
    const std::string program = BinaryPath("vtroster");
    const std::string out = box.Path("roster.out");
    const std::map<std::string, std::string> env = RosterEnv(box);
    const std::string cwd = box.work();
    remove(out.c_str());
    pid_ = fork();
    if (pid_ == 0) {
      int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
      int in = open("/dev/null", O_RDONLY);
      int file = stdoutToo
                     ? tty
                     : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (tty < 0 || in < 0 || file < 0 || dup2(in, 0) < 0 ||
          dup2(file, 1) < 0 || dup2(tty, 2) < 0 || chdir(cwd.c_str()) != 0) {
        _exit(127);
      }
      close(master_);
      for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
      if (term != nullptr) {
        setenv("TERM", term, 1);
      } else {
        unsetenv("TERM");
      }
      execl(program.c_str(), program.c_str(), "-f", report.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "fork: " << strerror(errno);
  }
  ~TtyRoster() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads the terminal until text has arrived (or, with an empty text,
  // until the run has ended and closed it); false after timeoutMs.
  bool ReadUntil(const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(timeoutMs);
    while (text.empty() || tty_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof(buf));
      if (n > 0) {
        tty_.append(buf, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return text.empty();  // EIO: nobody holds the terminal any more
      }
    }
    return true;
  }

  void Signal(int sig) const { kill(pid_, sig); }

  // Types a character at the terminal, as its user would (^S stops the
  // terminal's output, ^Q lets it go on).
  void Type(char c) const {
    if (write(master_, &c, 1) != 1) ADD_FAILURE() << "write to the terminal";
  }

  // Waits for the run to end without reading what it wrote; false after
  // timeoutMs.
  bool WaitForExit(int timeoutMs, int* status) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, status, WNOHANG) == pid_) {
        reaped_ = true;
        return true;
      }
      usleep(10000);
    }
    return false;
  }

  TtyRun Finish() {
    TtyRun run;
    EXPECT_TRUE(ReadUntil("", 60000)) << "the run did not end";
    if (pid_ > 0 && waitpid(pid_, &run.status, 0) == pid_) reaped_ = true;
    run.tty = tty_;
    return run;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string tty_;
};

// One redraw: back to the line start, the text, erase to the end of line.
const char kDraw[] =
    "\\rvtroster: ([0-9]+)/12 nodes(, [0-9.]+ nodes/s, [0-9hms]+ left|"
    ", waiting [0-9hms]+)?\\x1b\\[K";
const char kWipe[] = "\r\x1b[K";

// The counts of the redraws in tty, which must hold nothing but redraws
// followed by one wipe (then the rest, returned in *rest).
std::vector<int> Redraws(const std::string& tty, std::string* rest) {
  std::vector<int> counts;
  std::regex draw(kDraw);
  std::smatch m;
  std::string::const_iterator it = tty.begin();
  while (std::regex_search(it, tty.end(), m, draw,
                           std::regex_constants::match_continuous)) {
    counts.push_back(std::atoi(m[1].str().c_str()));
    it = m[0].second;
  }
  std::string after(it, tty.end());
  if (after.compare(0, strlen(kWipe), kWipe) != 0) {
    ADD_FAILURE() << "no wipe after the redraws: "
                  << testing::PrintToString(after);
    *rest = after;
    return counts;
  }
  *rest = after.substr(strlen(kWipe));
  return counts;
}

class E2eProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.WriteTraceIni(FileModeTrace(3));
    qsd_.Generate(kNodes);
    // About a second of node queries whatever the query window (the
    // sandbox's framework domain takes it from VT_QUERY_WINDOW), so that
    // several answers arrive after the first redraw is due.
    const char* window = getenv("VT_QUERY_WINDOW");
    const int nWindow = window != nullptr && atoi(window) > 1 ? atoi(window)
                                                              : 1;
    qsd_.Edit({"--set-fault", "*moid*", "delay", std::to_string(80 * nWindow)});
    box_.WriteFwDomain(qsd_.Start(), 30000);
  }
  std::vector<std::string> Trace() const {
    return TraceTexts(ParseTrace(ReadFile(TraceFile(box_))));
  }

  Sandbox box_;
  Qsd qsd_{box_};
  std::string report_ = box_.Path("report.csv");
};

TEST_F(E2eProgress, ATerminalSeesTheProgressWipedAndTheRunIsTheSameAsWithout) {
  TtyRun tty;
  {
    TtyRoster roster(box_, report_, false);
    tty = roster.Finish();
  }
  ASSERT_TRUE(WIFEXITED(tty.status));
  EXPECT_EQ(0, WEXITSTATUS(tty.status));
  EXPECT_EQ("vtroster: Completed.\n", ReadFile(box_.Path("roster.out")));
  std::string rest;
  std::vector<int> counts = Redraws(tty.tty, &rest);
  EXPECT_GE(counts.size(), 2u) << testing::PrintToString(tty.tty);
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
  EXPECT_EQ("", rest) << "after the wipe";
  const std::string ttyReport = ReadFile(report_);
  const std::vector<std::string> ttyTrace = Trace();

  remove(report_.c_str());
  remove(TraceFile(box_).c_str());
  RunResult plain = RunRoster(box_, {"-f", report_});
  EXPECT_TRUE(plain.exited);
  EXPECT_EQ(0, plain.code);
  EXPECT_EQ("vtroster: Completed.\n", plain.out);
  EXPECT_EQ("", plain.err) << "standard error is a file: nothing at all";
  EXPECT_EQ(ttyReport, ReadFile(report_));
  EXPECT_EQ(ttyTrace, Trace());
  EXPECT_EQ(static_cast<size_t>(kNodes),
            static_cast<size_t>(
                std::count(ttyReport.begin(), ttyReport.end(), '\n')));
}

TEST_F(E2eProgress, OnOneTerminalTheConsoleLineStandsAloneAfterTheProgress) {
  TtyRoster roster(box_, report_, true);
  TtyRun tty = roster.Finish();
  ASSERT_TRUE(WIFEXITED(tty.status));
  EXPECT_EQ(0, WEXITSTATUS(tty.status));
  std::string rest;
  EXPECT_GE(Redraws(tty.tty, &rest).size(), 2u);
  EXPECT_EQ("vtroster: Completed.\r\n", rest);
}

TEST_F(E2eProgress, ACancelOnATerminalWipesTheProgressBeforeItsLine) {
  qsd_.Edit({"--set-fault", "vtnode-000006", "delay", "30000"});
  TtyRoster roster(box_, report_, true);
  // A line is shown, and the run waits for the slow node at the latest.
  ASSERT_TRUE(roster.ReadUntil("/12 nodes", 30000));
  roster.Signal(SIGINT);
  TtyRun tty = roster.Finish();
  ASSERT_TRUE(WIFEXITED(tty.status));
  EXPECT_EQ(5, WEXITSTATUS(tty.status));
  std::string rest;
  EXPECT_GE(Redraws(tty.tty, &rest).size(), 1u);
  // Standard error shares the terminal: the cause follows the line.
  EXPECT_EQ("vtroster: Canceled.\r\nvtroster: error: canceled by SIGINT.\r\n",
            rest);
  qsd_.Kill();  // a clean stop would wait for the delayed answer
}

// The lines drawn in tty: the text between each "\r" and the next one, or
// the console line's start.
std::vector<std::string> Lines(const std::string& tty) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = tty.find('\r', at)) != std::string::npos) {
    size_t end = tty.find_first_of("\r\n", at + 1);
    std::string line = tty.substr(
        at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    at = end == std::string::npos ? tty.size() : end;
  }
  return lines;
}

TEST_F(E2eProgress, DumbOrUnsetTerminalGetsNoEscapesAndBlanksWipeTheLine) {
  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term != nullptr ? term : "TERM unset");
    TtyRoster roster(box_, report_, true, term, 80);
    TtyRun tty = roster.Finish();
    ASSERT_TRUE(WIFEXITED(tty.status));
    EXPECT_EQ(0, WEXITSTATUS(tty.status));
    EXPECT_EQ(std::string::npos, tty.tty.find('\x1b'))
        << testing::PrintToString(tty.tty);
    std::vector<std::string> lines = Lines(tty.tty);
    ASSERT_GE(lines.size(), 2u) << testing::PrintToString(tty.tty);
    EXPECT_EQ(0u, lines.front().rfind("vtroster: ", 0));
    // The console line stands alone on its line, the progress wiped by
    // blanks before it.
    const std::string end = "vtroster: Completed.\r\n";
    ASSERT_GE(tty.tty.size(), end.size());
    EXPECT_EQ(end, tty.tty.substr(tty.tty.size() - end.size()));
    std::string before = tty.tty.substr(0, tty.tty.size() - end.size());
    size_t lastCr = before.find_last_of('\r');
    size_t wipeStart = before.find_last_of('\r', lastCr - 1);
    ASSERT_NE(std::string::npos, wipeStart);
    EXPECT_EQ(std::string::npos,
              before.substr(wipeStart + 1, lastCr - wipeStart - 1)
                  .find_first_not_of(' '));
  }
}

TEST_F(E2eProgress, NarrowTerminalsGetWholePartsOrNoLine) {
  struct Case {
    int columns;
    const char* pattern;  // every line drawn
  };
  const Case cases[] = {
      {20, "[0-9]+/12 nodes"},  // "vtroster: 10/12 nodes" is 21 wide
      {8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns");
    TtyRoster roster(box_, report_, false, "xterm", c.columns);
    TtyRun tty = roster.Finish();
    ASSERT_TRUE(WIFEXITED(tty.status));
    EXPECT_EQ(0, WEXITSTATUS(tty.status));
    std::vector<std::string> lines;
    for (std::string line : Lines(tty.tty)) {
      if (line.size() >= 3 && line.compare(line.size() - 3, 3, "\x1b[K") == 0)
        line.resize(line.size() - 3);
      if (!line.empty()) lines.push_back(line);
    }
    if (*c.pattern == '\0') {
      EXPECT_EQ("", tty.tty) << "no line at all";
      continue;
    }
    ASSERT_GE(lines.size(), 1u) << testing::PrintToString(tty.tty);
    for (const std::string& line : lines) {
      EXPECT_TRUE(std::regex_match(line, std::regex(c.pattern))) << line;
      EXPECT_LT(line.size(), static_cast<size_t>(c.columns)) << line;
    }
  }
}

TEST_F(E2eProgress, ASlowAnswerShowsTheRunWaitingAndForHowLong) {
  qsd_.Edit({"--set-fault", "vtnode-000006", "delay", "2600"});
  TtyRoster roster(box_, report_, false, "xterm", 80);
  TtyRun tty = roster.Finish();
  ASSERT_TRUE(WIFEXITED(tty.status));
  EXPECT_EQ(0, WEXITSTATUS(tty.status));
  EXPECT_NE(std::string::npos, tty.tty.find(" nodes, waiting 1s\x1b[K"))
      << testing::PrintToString(tty.tty);
  EXPECT_NE(std::string::npos, tty.tty.find(" nodes, waiting 2s\x1b[K"));
  std::string rest;
  Redraws(tty.tty, &rest);
  EXPECT_EQ("", rest);
}

// The user stops the terminal's output (^S) while the line is shown: a
// cancel by any signal still ends the run at once, and so does a run that
// completes meanwhile, although the display's redraws and its wipe find
// the terminal taking nothing. The console line goes to a file here; on the
// stopped terminal it would wait there, the report being decided.
TEST_F(E2eProgress, StoppedTerminalOutputNeverHoldsTheRunUp) {
  struct Case {
    int sig;  // 0: no signal, the run completes
    int code;
    const char* line;
  };
  for (const Case& c : {Case{SIGTERM, 5, "vtroster: Canceled.\n"},
                        Case{SIGINT, 5, "vtroster: Canceled.\n"},
                        Case{SIGHUP, 5, "vtroster: Canceled.\n"},
                        Case{0, 0, "vtroster: Completed.\n"}}) {
    SCOPED_TRACE(c.sig);
    // Long enough for the waiting line to be redrawn while output is
    // stopped; a cancel comes well before the end.
    qsd_.Edit({"--clear-faults", "--set-fault", "*moid*", "delay", "80",
               "--set-fault", "vtnode-000006", "delay",
               c.sig != 0 ? "30000" : "2500"});
    TtyRoster roster(box_, report_, false, "xterm", 80);
    ASSERT_TRUE(roster.ReadUntil("/12 nodes", 30000));
    roster.Type('\x13');
    // Redraws of the waiting line now meet the stopped terminal.
    usleep(1200000);
    if (c.sig != 0) roster.Signal(c.sig);
    int status = -1;
    const bool ended = roster.WaitForExit(c.sig != 0 ? 5000 : 20000, &status);
    roster.Type('\x11');
    ASSERT_TRUE(ended) << "the run waits for the stopped terminal";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(c.code, WEXITSTATUS(status));
    EXPECT_EQ(c.line, ReadFile(box_.Path("roster.out")));
  }
  qsd_.Kill();  // a clean stop would wait for the delayed answers
}

TEST_F(E2eProgress, DevStdoutOnATerminalGetsTheReportThere) {
  TtyRoster roster(box_, "/dev/stdout", true);
  TtyRun tty = roster.Finish();
  ASSERT_TRUE(WIFEXITED(tty.status));
  EXPECT_EQ(0, WEXITSTATUS(tty.status));
  EXPECT_NE(std::string::npos, tty.tty.find("\"host-000012\","))
      << testing::PrintToString(tty.tty);
  const std::string end = "vtroster: Completed.\r\n";
  ASSERT_GE(tty.tty.size(), end.size());
  EXPECT_EQ(end, tty.tty.substr(tty.tty.size() - end.size()));
  struct stat st;
  ASSERT_EQ(0, lstat("/dev/stdout", &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
}  // namespace e2e
