/*
 * Starts a program with fork and execve, reads its output through a pipe and reaps it. Arguments
 * and environment are prepared before the fork; the child then sets up signals and descriptors in
 * Exec, while the constructor waits on a report pipe to learn whether the program started.
 * WaitForLine and ReadToEnd share pending_, the bytes read but not yet handed out. done_ means
 * there is nothing left to reap, and Wait, Signal and Stop check it before they touch the pid.
 */
#include "platform/testprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

extern char** environ;

namespace vtplat {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The child's environment: ours (less VTSUITE_* when asked) with the
// options' variables added or replaced.
std::vector<std::string> ChildEnv(const TestChildOptions& o) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    std::string key = kv.substr(0, eq);
    if (o.dropSuiteEnv && key.rfind("VTSUITE_", 0) == 0) continue;
    env[key] = kv.substr(eq + 1);
  }
  // These go in after the filter above, so a VTSUITE_ variable given by the test reaches the child
  // even with dropSuiteEnv.
  for (const auto& kv : o.env) env[kv.first] = kv.second;
  std::vector<std::string> out;
  for (const auto& kv : env) out.push_back(kv.first + "=" + kv.second);
  return out;
}

// The pointers lead into the strings of words, which must outlive the result and stay unchanged.
// The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> v;
  for (std::string& w : words) v.push_back(&w[0]);
  v.push_back(nullptr);
  return v;
}

// Runs in the forked child: only calls that are safe after fork. A failure
// is reported through report (closed on exec) before the child ends.
[[noreturn]] void Fail(int report) {
  int e = errno;
  ssize_t ignored = write(report, &e, sizeof e);
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
  // otherwise run or be flushed twice.
  _exit(127);
}

[[noreturn]] void Exec(const TestChildOptions& o, int pipeWrite, int report,
                       char** argv, char** envp) {
  if (o.dieWithParent) prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals and the blocked mask survive execve, so both are reset here. SIGKILL and
  // SIGSTOP refuse the change, which does no harm.
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (in < 0 || dup2(in, 0) < 0) Fail(report);
  // The pipe wins over stdoutFd, and stdoutFd over stdoutPath, when several are given.
  int out = pipeWrite >= 0 ? pipeWrite
            : o.stdoutFd >= 0
                ? o.stdoutFd
                : open(o.stdoutPath.empty() ? "/dev/null"
                                            : o.stdoutPath.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || dup2(out, 1) < 0) Fail(report);
  if (!o.keepStderr || !o.stderrPath.empty()) {
    int err = open(o.stderrPath.empty() ? "/dev/null" : o.stderrPath.c_str(),
                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err < 0 || dup2(err, 2) < 0) Fail(report);
  }
  // Comes after the opens: relative output paths start from the parent's directory, but a relative
  // args[0] is looked up from cwd.
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) Fail(report);
  execve(argv[0], argv, envp);
  Fail(report);
}

}  // namespace

TestChild::TestChild(const TestChildOptions& o) {
  std::vector<std::string> args = o.args;
  std::vector<std::string> envStrings = ChildEnv(o);
  // Built before the fork, since allocating memory in the child could deadlock if another thread
  // held the heap lock.
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(envStrings);
  int fds[2] = {-1, -1};
  int report[2] = {-1, -1};
  done_ = true;
  // The wait-status form of exit code 127: 127 << 8 is 32512, from which WEXITSTATUS gives 127.
  // The early returns below leave it in place.
  status_ = 127 << 8;
  if (args.empty() || pipe2(report, O_CLOEXEC) != 0) return;
  if (o.stdoutPipe && pipe2(fds, O_CLOEXEC) != 0) {
    close(report[0]);
    close(report[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) Exec(o, fds[1], report[1], argv.data(), envp.data());
  // The parent must drop its write ends, or its reads would never see the end of the stream.
  if (fds[1] >= 0) close(fds[1]);
  close(report[1]);
  if (pid_ < 0) {
    if (fds[0] >= 0) close(fds[0]);
    close(report[0]);
    return;
  }
  // Like posix_spawn, return only once the child runs the program: its
  // files are open (and truncated) by then. The report pipe closes on
  // exec; a failure before it sends errno.
  int e = 0;
  ssize_t n;
  do {
    n = read(report[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  out_ = fds[0];
  // Bytes arrived, so the child failed before or at execve and is ending by itself; the wait is
  // short. Zero bytes mean that execve closed the pipe.
  if (n > 0) {
    int st = 0;
    waitpid(pid_, &st, 0);
    status_ = st;
    return;
  }
  done_ = false;
  status_ = 0;
}

TestChild::~TestChild() {
  Stop(5000);
  if (out_ >= 0) close(out_);
}

bool TestChild::WaitForLine(const std::string& prefix, int timeoutMs,
                            std::string* rest) {
  const Clock::time_point deadline = Clock::now() +
                                     std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t end;
    // Lines that do not match are dropped. With "noise\nready 80\nmore" pending and the prefix
    // "ready ", rest becomes "80" and "more" stays for the next call.
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.compare(0, prefix.size(), prefix) == 0) {
        if (rest) *rest = line.substr(prefix.size());
        return true;
      }
    }
    if (out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string TestChild::ReadToEnd(int timeoutMs, bool* complete) {
  const Clock::time_point deadline = Clock::now() +
                                     std::chrono::milliseconds(timeoutMs);
  std::string all;
  // Starts with what WaitForLine read beyond its matching line, so that no output is lost between
  // the two.
  all.swap(pending_);
  bool closed = out_ < 0;
  while (!closed) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) break;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      closed = true;
      break;
    }
    all.append(buf, static_cast<size_t>(n));
  }
  if (complete) *complete = closed;
  return all;
}

bool TestChild::Wait(int timeoutMs) {
  if (done_) return true;
  const Clock::time_point deadline = Clock::now() +
                                     std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    // Checked before the deadline, so a timeout of 0 still notices a child that has already ended.
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      done_ = true;
      status_ = st;
      return true;
    }
    if (r < 0 || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TestChild::Signal(int sig) const {
  // Until it is reaped, an ended child keeps its pid, so the signal cannot hit an unrelated
  // process.
  if (!done_ && pid_ > 0) kill(pid_, sig);
}

void TestChild::Stop(int graceMs) {
  if (done_ || pid_ <= 0) return;
  if (graceMs > 0) {
    Signal(SIGTERM);
    if (Wait(graceMs)) return;
  }
  Signal(SIGKILL);
  int st = 0;
  // Waits without a limit, as SIGKILL cannot be caught or ignored.
  if (waitpid(pid_, &st, 0) == pid_) status_ = st;
  done_ = true;
}

}  // namespace vtplat
