/*
 * Builds the surroundings of a vtroster run, starts the programs as child processes and turns what
 * they leave behind into values a test can compare. A test usually fills the store through Qsd
 * edits, starts the server, writes the returned reference into the sandbox ini and then runs
 * vtroster. Both programs are found through BinaryPath, and their output goes to files in the
 * sandbox, which is how the runner and the failure messages get at it. The trace helpers work on
 * the file alone, so they can also be used while a run is still going on.
 */
#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>


namespace e2e {

namespace {

// A steady clock keeps deadlines right when the system time is changed during a wait.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

// An empty VT_BINARY_DIR counts as unset. Otherwise a test binary /b/tests/x leads to
// /b/bin/vtroster. If the link cannot be read, the error code form does not throw, and the result
// is the relative path bin/vtroster.
std::string BinaryPath(const std::string& program) {
  const char* dir = getenv("VT_BINARY_DIR");
  if (dir && *dir) return std::string(dir) + "/bin/" + program;
  // Run by hand (or without the variable): the test binary lives in
  // <build>/tests, the programs in <build>/bin.
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe",
                                                             ec);
  return (self.parent_path().parent_path() / "bin" / program).string();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  if (!vtplat::WriteFileBytes(path, bytes)) {
    throw std::runtime_error("cannot write " + path);
  }
}

const char kCompleted[] = "vtroster: Completed.\n";
const char kFrameworkError[] =
    "vtroster: ERROR: The framework error occurred.\n";
const char kSystemError[] = "vtroster: ERROR: The system error occurred.\n";

// ---- Sandbox --------------------------------------------------------------

namespace {

// Every file of the tree in place; the runs get VTSUITE_REGISTRY through
// their own environment, never through ours.
nmtest::TestInstallOptions SandboxLayout() {
  nmtest::TestInstallOptions o;
  o.traceSection = "";
  o.fwIni = "";
  o.makeWork = true;
  o.setRegistryEnv = false;
  o.throwOnWriteFailure = true;
  return o;
}

}  // namespace

Sandbox::Sandbox() : nmtest::TestInstall(SandboxLayout()) {}

void Sandbox::WriteFwDomain(const std::string& reference,
                            int callTimeoutMs) const {
  std::string body = "[FW1]\r\nQueryService=" + reference +
                     "\r\nCallTimeout=" + std::to_string(callTimeoutMs) +
                     "\r\n";
  const char* window = getenv("VT_QUERY_WINDOW");
  // An empty variable counts as unset, so no QueryWindow line without a value is written.
  if (window && *window) body += "QueryWindow=" + std::string(window) + "\r\n";
  WriteFwIni(body);
}

// ---- Child ----------------------------------------------------------------

namespace {

// The base class is constructed from the options, so the flag has to be set on a copy beforehand.
// This also overrides whatever the caller put there.
vtplat::TestChildOptions WithoutOurSuiteEnv(vtplat::TestChildOptions o) {
  o.dropSuiteEnv = true;
  return o;
}

}  // namespace

Child::Child(Options o) : vtplat::TestChild(WithoutOurSuiteEnv(std::move(o))) {}

// ---- Qsd ------------------------------------------------------------------

Qsd::Qsd(const Sandbox& box) : box_(box), db_(box.Path("qs.db")) {}

Qsd::~Qsd() { Stop(); }

// With --no-serve the process ends after generating, which Edit depends on because it waits for
// the exit.
void Qsd::Generate(int nodes) const {
  Edit({"--generate", std::to_string(nodes), "--no-serve"});
}

void Qsd::OnlyFault(const std::string& target, const std::string& kind,
                    const std::string& value) const {
  Edit({"--clear-faults"});
  Edit({"--set-fault", target, kind, value});
}

// A failed ASSERT returns from this function only. The calling test goes on unless it checks for
// fatal failures itself, and OnlyFault would still run its second edit.
void Qsd::Edit(const std::vector<std::string>& args) const {
  Child::Options o;
  o.args = {BinaryPath("vtqsd"), "--db", db_};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.stderrPath = box_.Path("qsd-edit.err");
  Child edit(o);
  ASSERT_TRUE(edit.Wait(120000)) << "vtqsd edit hangs";
  ASSERT_TRUE(WIFEXITED(edit.status()) && WEXITSTATUS(edit.status()) == 0)
      << "vtqsd edit failed: " << ReadFile(box_.Path("qsd-edit.err"));
}

std::string Qsd::Start() { return Start({}); }

// Stop or Kill a running server before calling this again, because server_ is simply overwritten.
// Port 0 lets the system choose, so the address is known only from the ready line.
std::string Qsd::Start(const std::vector<std::string>& options) {
  Child::Options o;
  o.args = {BinaryPath("vtqsd"), "--db", db_, "--listen", "127.0.0.1:0"};
  o.args.insert(o.args.end(), options.begin(), options.end());
  o.stdoutPipe = true;
  o.stderrPath = box_.Path("qsd.err");
  o.dropSuiteEnv = true;
  server_ = new vtplat::TestChild(o);
  if (server_->WaitForLine("vtqsd: ready ", 30000, &reference_))
    return reference_;
  reference_.clear();
  // ASSERT macros need a void function, so the failure is recorded and an empty reference
  // returned. The process stays in server_, where Stop or the destructor still ends it.
  ADD_FAILURE() << "vtqsd did not get ready: " << ReadFile(o.stderrPath);
  return "";
}

// May be called repeatedly or without a server; the cleared pointer makes the call in the
// destructor harmless after an explicit Stop or Kill. The last reference stays readable.
void Qsd::Stop() {
  if (server_ == nullptr) return;
  server_->Stop(10000);
  delete server_;
  server_ = nullptr;
}

void Qsd::Signal(int sig) const {
  if (server_ != nullptr) server_->Signal(sig);
}

void Qsd::Kill() {
  if (server_ == nullptr) return;
  server_->Signal(SIGKILL);
  server_->Wait(10000);
  // Reaped (or stopped below when it is not): a Start after this owns a
  // new process, and the old one's object would otherwise be lost.
  server_->Stop(0);
  delete server_;
  server_ = nullptr;
}

// ---- vtroster -------------------------------------------------------------

std::map<std::string, std::string> RosterEnv(const Sandbox& box) {
  return {{"VTSUITE_REGISTRY", box.registry()},
          {"VTSUITE_TRACE_SOCKET", box.Path("no-listener.sock")}};
}

Child::Options RosterOptions(const Sandbox& box,
                             const std::vector<std::string>& args) {
  Child::Options o;
  o.args = {BinaryPath("vtroster")};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = RosterEnv(box);
  o.cwd = box.work();
  o.stdoutPath = box.Path("roster.out");
  o.stderrPath = box.Path("roster.err");
  return o;
}

RunResult RunRoster(const Sandbox& box, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extraEnv,
                    int timeoutMs, int stdoutFd) {
  Child::Options o = RosterOptions(box, args);
  // Applied after RosterEnv, so a test can replace the registry or trace socket setting as well as
  // add new variables.
  for (const auto& kv : extraEnv) o.env[kv.first] = kv.second;
  o.stdoutFd = stdoutFd;
  // Output of an earlier run must not be taken for that of this one.
  remove(o.stdoutPath.c_str());
  RunResult run;
  Child child(o);
  // On a timeout the caller gets the default result, exited false and code -1, and the test is
  // already marked as failed.
  if (!child.Wait(timeoutMs)) {
    ADD_FAILURE() << "vtroster did not end within " << timeoutMs << " ms";
    child.Stop(2000);
    return run;
  }
  run.exited = WIFEXITED(child.status());
  // Code alone is ambiguous: 9 may be an exit code or SIGKILL, so it has to be read together with
  // exited.
  run.code = run.exited ? WEXITSTATUS(child.status())
                        : WTERMSIG(child.status());
  run.out = stdoutFd >= 0 ? "" : ReadFile(o.stdoutPath);
  run.err = ReadFile(o.stderrPath);
  return run;
}

RunResult RunRosterIntoPipe(const Sandbox& box,
                            const std::vector<std::string>& args,
                            int timeoutMs) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return RunResult();
  }
  RunResult run = RunRoster(box, args, {}, timeoutMs, fds[1]);
  // Our copy of the write end must be closed before reading. While it is open, read would block
  // instead of reporting the end of the data, and the loop would not finish.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    run.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return run;
}

int UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the initializer, which makes bind choose a free one; getsockname then
  // reads it back. The socket never listens, and once it is closed another process may take the
  // port.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The address holds the low 24 bits of i. For 70000 these are 1, 17 and 112, since 65536 + 17 *
// 256 + 112 = 70000, giving host-070000 and 10.1.17.112.
std::string GeneratedLine(int i) {
  char buf[96];
  snprintf(buf, sizeof(buf), "\"host-%06d\",\"10.%d.%d.%d\",%d\r\n", i,
           (i >> 16) & 255, (i >> 8) & 255, i & 255, i);
  return buf;
}

// A record starts wherever the header pattern matches, so its text may span several lines. Bytes
// before the first header are dropped, and input without any header, such as the "<missing>" of an
// unreadable file, gives an empty list.
std::vector<TraceRecord> ParseTrace(const std::string& bytes) {
  static const std::regex header(
      "(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}) ([^ :]+ *): "
      "(0x[0-9a-f]+) ");
  std::vector<TraceRecord> records;
  auto begin = std::sregex_iterator(bytes.begin(), bytes.end(), header);
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    if (!records.empty()) {
      TraceRecord& last = records.back();
      // Each text first runs to the end of the input and is cut when the next header is found.
      // With 100 bytes, a header of 45 bytes at 0 and the next at 60, the text has 55 bytes and
      // loses 40, leaving bytes 45 to 59.
      last.text.resize(last.text.size() -
                       (bytes.size() - static_cast<size_t>(it->position())));
    }
    const std::smatch& m = *it;
    records.push_back(
        TraceRecord{m[1], m[2], m[3], bytes.substr(m.position() + m.length())});
  }
  return records;
}

// Compares whole texts, so leading blanks count and a part of a record does not match.
bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::vector<std::string> TraceTexts(const std::vector<TraceRecord>& records) {
  std::vector<std::string> texts;
  for (const TraceRecord& r : records) {
    // Works on a copy, so the records keep their raw bytes. Only line ends at the end of the text
    // are removed, not those inside it.
    std::string t = r.text;
    while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
    texts.push_back(t);
  }
  return texts;
}

std::string FileModeTrace(int level) {
  return "original=1\r\nlevel=" + std::to_string(level) + "\r\n";
}

std::string TraceFile(const Sandbox& box) {
  return box.Path("work/NM01_GUI/VtTrace4.txt");
}

bool WaitForText(const std::string& path, const std::string& needle,
                 int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  // The file is read at least once, even with a timeout of 0. One that does not exist yet reads as
  // "<missing>" and is simply polled again.
  do {
    if (ReadFile(path).find(needle) != std::string::npos) return true;
    SleepMs(10);
  } while (NowMs() < deadline);
  return false;
}

}  // namespace e2e
