#include "tests/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace e2e {

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

std::string BinaryPath(const std::string& program) {
  const char* dir = getenv("VT_BINARY_DIR");
  if (dir && *dir) return std::string(dir) + "/bin/" + program;
  // Run by hand (or without the variable): the test binary lives in
  // <build>/tests, the programs in <build>/bin.
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "bin" / program).string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// ---- Sandbox --------------------------------------------------------------

namespace {

// Every file of the tree in place; the runs get VTSUITE_REGISTRY through
// their own environment, never through ours.
vtplat::TestInstallOptions SandboxLayout() {
  vtplat::TestInstallOptions o;
  o.traceSection = "";
  o.fwIni = "";
  o.makeWork = true;
  o.setRegistryEnv = false;
  return o;
}

void Check(bool written, const std::string& path) {
  if (!written) throw std::runtime_error("cannot write " + path);
}

}  // namespace

Sandbox::Sandbox() : install_(SandboxLayout()) {}

Sandbox::~Sandbox() = default;

void Sandbox::WriteRegistry(const std::vector<std::string>& values) const {
  Check(install_.WriteRegistry(values), registry());
}

// An empty domain stays in the file as an empty value.
void Sandbox::WriteRegistryDomain(const std::string& domain) const {
  WriteRegistry({"\"DM FullPathName\"=\"" + install() + "\"",
                 "\"DomainName\"=\"" + domain + "\""});
}

void Sandbox::WriteTraceIni(const std::string& traceSection) const {
  Check(install_.WriteTraceIni(traceSection), install_.traceIni());
}

void Sandbox::WriteFwIni(const std::string& body) const {
  Check(install_.WriteFwIni(body), install_.fwIni());
}

void Sandbox::WriteFwDomain(const std::string& reference,
                            int callTimeoutMs) const {
  WriteFwIni("[FW1]\r\nQueryService=" + reference + "\r\nCallTimeout=" +
             std::to_string(callTimeoutMs) + "\r\n");
}

// ---- Child ----------------------------------------------------------------

Child::Child(const Options& o) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string key = kv.substr(0, eq);
    if (key.rfind("VTSUITE_", 0) == 0) continue;  // only what the test says
    env[key] = kv.substr(eq + 1);
  }
  for (const auto& kv : o.env) env[kv.first] = kv.second;
  std::vector<std::string> envStrings;
  for (const auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::vector<std::string> args = o.args;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (o.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, o.stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addopen(
        &fa, 1, o.stdoutPath.empty() ? "/dev/null" : o.stdoutPath.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_addopen(
      &fa, 2, o.stderrPath.empty() ? "/dev/null" : o.stderrPath.c_str(),
      O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default dispositions and nothing blocked, whatever
  // the test runner set up.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int rc = posix_spawn(&pid_, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("posix_spawn " + o.args[0] + ": " + strerror(rc));
  }
}

Child::~Child() { Stop(5000); }

bool Child::Wait(int timeoutMs) {
  if (done_ || pid_ <= 0) return true;
  long long deadline = NowMs() + timeoutMs;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      done_ = true;
      status_ = st;
      return true;
    }
    if (NowMs() >= deadline) return false;
    SleepMs(5);
  }
}

void Child::Signal(int sig) const {
  if (!done_ && pid_ > 0) kill(pid_, sig);
}

void Child::Stop(int graceMs) {
  if (done_ || pid_ <= 0) return;
  Signal(SIGTERM);
  if (!Wait(graceMs)) {
    Signal(SIGKILL);
    Wait(10000);
  }
}

// ---- Qsd ------------------------------------------------------------------

Qsd::Qsd(const Sandbox& box) : box_(box), db_(box.Path("qs.db")) {}

Qsd::~Qsd() { Stop(); }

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

std::string Qsd::Start() {
  Child::Options o;
  o.args = {BinaryPath("vtqsd"), "--db", db_, "--listen", "127.0.0.1:0"};
  o.stdoutPath = box_.Path("qsd.out");
  o.stderrPath = box_.Path("qsd.err");
  server_ = new Child(o);
  const std::string prefix = "vtqsd: ready ";
  long long deadline = NowMs() + 30000;
  while (NowMs() < deadline) {
    std::string out = ReadFile(o.stdoutPath);
    size_t at = out.find(prefix);
    size_t end = at == std::string::npos ? at : out.find('\n', at);
    if (end != std::string::npos) {
      reference_ = out.substr(at + prefix.size(), end - at - prefix.size());
      return reference_;
    }
    if (server_->Wait(0)) break;
    SleepMs(10);
  }
  ADD_FAILURE() << "vtqsd did not get ready: " << ReadFile(o.stderrPath);
  return "";
}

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
}

// ---- vtroster -------------------------------------------------------------

std::map<std::string, std::string> RosterEnv(const Sandbox& box) {
  return {{"VTSUITE_REGISTRY", box.registry()},
          {"VTSUITE_TRACE_SOCKET", box.Path("no-listener.sock")}};
}

RunResult RunRoster(const Sandbox& box, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extraEnv,
              int timeoutMs, int stdoutFd) {
  Child::Options o;
  o.args = {BinaryPath("vtroster")};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = RosterEnv(box);
  for (const auto& kv : extraEnv) o.env[kv.first] = kv.second;
  o.cwd = box.work();
  o.stdoutPath = box.Path("roster.out");
  o.stdoutFd = stdoutFd;
  o.stderrPath = box.Path("roster.err");
  remove(o.stdoutPath.c_str());
  RunResult run;
  Child child(o);
  if (!child.Wait(timeoutMs)) {
    ADD_FAILURE() << "vtroster did not end within " << timeoutMs << " ms";
    child.Stop(2000);
    return run;
  }
  run.exited = WIFEXITED(child.status());
  run.code = run.exited ? WEXITSTATUS(child.status()) : WTERMSIG(child.status());
  run.out = stdoutFd >= 0 ? "" : ReadFile(o.stdoutPath);
  run.err = ReadFile(o.stderrPath);
  return run;
}

std::vector<TraceRecord> ParseTrace(const std::string& bytes) {
  static const std::regex header(
      "(\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}) ([^ :]+ *): "
      "(0x[0-9a-f]+) ");
  std::vector<TraceRecord> records;
  auto begin = std::sregex_iterator(bytes.begin(), bytes.end(), header);
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    if (!records.empty()) {
      TraceRecord& last = records.back();
      last.text.resize(last.text.size() -
                       (bytes.size() - static_cast<size_t>(it->position())));
    }
    const std::smatch& m = *it;
    records.push_back(TraceRecord{m[1], m[2], m[3],
                                  bytes.substr(m.position() + m.length())});
  }
  return records;
}

std::vector<std::string> TraceTexts(const std::vector<TraceRecord>& records) {
  std::vector<std::string> texts;
  for (const TraceRecord& r : records) {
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
  do {
    if (ReadFile(path).find(needle) != std::string::npos) return true;
    SleepMs(10);
  } while (NowMs() < deadline);
  return false;
}

}  // namespace e2e
