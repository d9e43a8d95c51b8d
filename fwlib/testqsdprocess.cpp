/*
 * Runs helper programs as child processes and takes what the tests need from their standard
 * output. TestQsdProcess keeps its child between calls, from Start until Stop or a successful
 * WaitExit. RunTestProcess holds one for a single run.
 */
#include "fwlib/testqsdprocess.h"

#include <chrono>
#include <sstream>

namespace {

// The test's own standard error stays the child's; a test process that
// dies abruptly must not leave its service behind.
vtplat::TestChildOptions ChildOptions(const std::string& program,
                                      const std::vector<std::string>& args) {
  vtplat::TestChildOptions o;
  o.args = {program};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.stdoutPipe = true;
  o.keepStderr = true;
  o.dieWithParent = true;
  return o;
}

}  // namespace

TestQsdProcess::~TestQsdProcess() { Stop(); }

bool TestQsdProcess::Start(const std::string& program,
                           const std::vector<std::string>& args) {
  Stop();
  m_child = std::make_unique<vtplat::TestChild>(ChildOptions(program, args));
  std::string rest;
  if (!m_child->WaitForLine("READY ", 20000, &rest)) {
    Stop();
    return false;
  }
  std::istringstream line(rest);
  unsigned port = 0;
  line >> port >> m_ior;
  // Text that does not start with a number leaves port at 0; "4711 IOR:01" gives 4711 and
  // "IOR:01".
  if (port == 0 || m_ior.empty()) {
    Stop();
    return false;
  }
  m_port = static_cast<unsigned short>(port);
  return true;
}

void TestQsdProcess::Stop() {
  if (m_child) m_child->Stop(0);
  m_child.reset();
}

bool TestQsdProcess::WaitExit(int timeoutMs, int* status) {
  if (!m_child || m_child->exited()) return false;
  if (!m_child->Wait(timeoutMs)) return false;
  *status = m_child->status();
  // Drops the child only after its status is read; from here pid() gives -1.
  m_child.reset();
  return true;
}

std::string TestQsdProcess::Corbaloc() const {
  return "corbaloc::127.0.0.1:" + std::to_string(m_port) + "/VtQS";
}

bool RunTestProcess(const std::string& program,
                    const std::vector<std::string>& args, int timeoutMs,
                    int* status, std::string* output) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(timeoutMs);
  vtplat::TestChild child(ChildOptions(program, args));
  // Output is drained before the wait, since a child blocked on a full pipe would not end.
  std::string out = child.ReadToEnd(timeoutMs);
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // With timeoutMs 5000 and output ending after 4200 ms, about 800 ms remain; a spent budget
  // becomes 0, not negative.
  bool ended = child.Wait(left.count() > 0 ? static_cast<int>(left.count())
                                           : 0);
  if (!ended) child.Stop(0);
  // On a timeout *status keeps its old value, while output still gets what was read.
  if (ended) *status = child.status();
  if (output) *output = out;
  return ended;
}
