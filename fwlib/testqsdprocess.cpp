#include "fwlib/testqsdprocess.h"

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// fork + exec with stdout on a pipe; the read end goes to *fdOut.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            int* fdOut) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // A test process that dies abruptly must not leave its service behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  *fdOut = fds[0];
  return pid;
}

// Reads what is available within the time left; false at end of file or
// when the time is up.
bool ReadSome(int fd, Clock::time_point deadline, std::string* into) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return false;
  into->append(buf, static_cast<size_t>(n));
  return true;
}

bool WaitPid(pid_t pid, int timeoutMs, int* status) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

TestQsdProcess::~TestQsdProcess() { Stop(); }

bool TestQsdProcess::Start(const std::string& program,
                           const std::vector<std::string>& args) {
  Stop();
  m_pid = Spawn(program, args, &m_fdOut);
  if (m_pid < 0) return false;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  std::string out;
  while (out.find('\n') == std::string::npos) {
    if (!ReadSome(m_fdOut, deadline, &out)) {
      Stop();
      return false;
    }
  }
  std::istringstream line(out.substr(0, out.find('\n')));
  std::string word;
  unsigned port = 0;
  line >> word >> port >> m_ior;
  if (word != "READY" || port == 0 || m_ior.empty()) {
    Stop();
    return false;
  }
  m_port = static_cast<unsigned short>(port);
  return true;
}

void TestQsdProcess::Stop() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  m_pid = -1;
  if (m_fdOut >= 0) close(m_fdOut);
  m_fdOut = -1;
}

bool TestQsdProcess::WaitExit(int timeoutMs, int* status) {
  if (m_pid <= 0) return false;
  if (!WaitPid(m_pid, timeoutMs, status)) return false;
  m_pid = -1;
  return true;
}

std::string TestQsdProcess::Corbaloc() const {
  return "corbaloc::127.0.0.1:" + std::to_string(m_port) + "/VtQS";
}

bool RunTestProcess(const std::string& program,
                    const std::vector<std::string>& args, int timeoutMs,
                    int* status, std::string* output) {
  int fd = -1;
  pid_t pid = Spawn(program, args, &fd);
  if (pid < 0) return false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string out;
  while (ReadSome(fd, deadline, &out)) {
  }
  close(fd);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  bool ended = WaitPid(pid, left.count() > 0 ? static_cast<int>(left.count()) : 0,
                       status);
  if (!ended) {
    kill(pid, SIGKILL);
    int ignored = 0;
    waitpid(pid, &ignored, 0);
  }
  if (output) *output = out;
  return ended;
}
