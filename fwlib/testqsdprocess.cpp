/*
 * Runs the query service as a child process, builds the options that script its answers, and runs
 * other programs to their end. Start passes the child a file path in the object's own temp
 * directory, waits for the ready line, then takes the port from that line and the IOR from the
 * file. The child pointer is the shared state: Stop and a successful WaitExit clear it, and Start
 * stops an earlier child first, so an object holds at most one.
 */
#include "fwlib/testqsdprocess.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
  const std::string iorFile = m_dir.File("ior");
  // The directory outlives a single child, so a file left by an earlier Start could otherwise be
  // read as the new child's reference.
  std::remove(iorFile.c_str());
  std::vector<std::string> all = {"--listen", "127.0.0.1:0", "--ior-file",
                                  iorFile, "--serve"};
  all.insert(all.end(), args.begin(), args.end());
  m_child = std::make_unique<vtplat::TestChild>(ChildOptions(program, all));
  // "corbaloc::1.2@127.0.0.1:<port>/VtQS"
  std::string rest;
  if (!m_child->WaitForLine("vtqsd: ready ", 20000, &rest)) {
    Stop();
    return false;
  }
  const size_t slash = rest.rfind('/');
  const size_t colon = rest.rfind(':', slash);
  unsigned long port = 0;
  if (slash != std::string::npos && colon != std::string::npos)
    port = std::strtoul(rest.substr(colon + 1, slash - colon - 1).c_str(),
                        nullptr, 10);
  std::istringstream ior(m_dir.Read("ior"));
  ior >> m_ior;
  // Port 0 also stands for a line without the separators or without digits between them.
  if (port == 0 || port > 65535 || m_ior.empty()) {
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
  // The status must be read before this, as the reset destroys the child; afterwards pid() gives
  // -1 and another WaitExit returns false.
  m_child.reset();
  return true;
}

std::vector<std::string> ScriptedQsdArgs(unsigned nodes, unsigned hangMs) {
  std::vector<std::string> args;
  auto found = [&args](const std::string& id, const char* cls,
                       const char* state) {
    args.insert(args.end(), {"--add-node", id, "--class", cls,  //
                             "--prop", "1500053=name:" + id,    //
                             "--prop", std::string("100020003=") + state,
                             "--prop", "-1500055=addr:" + id});
  };
  char id[32];
  for (unsigned i = 1; i <= nodes; ++i) {
    std::snprintf(id, sizeof id, "node-%06u", i);
    found(id, "Vt_O:Vt_Mo:Vt_Node", "7");
  }
  for (const char* probe : {"n1", "n2", "n3"})
    found(probe, "Vt_O:Vt_Mo:Vt_Probe", "7");
  found("empty1", "Vt_O:Vt_Mo:Vt_Probe", "");
  auto fault = [&args](const char* target, const char* kind,
                       const std::string& value) {
    args.insert(args.end(), {"--set-fault", target, kind, value});
  };
  fault("hang1", "delay", std::to_string(hangMs));
  fault("refuse1", "refused", "9:refused");
  for (const char* badparam : {"badparam1", "badparam2", "badparam3"})
    fault(badparam, "system", "BAD_PARAM:0x41540099");
  fault("die1", "exit", "0");
  for (const char* rc : {"-4", "-3", "9"}) {
    const std::string target = std::string("rc=") + rc;
    // Both faults name the same target, so "rc=-4" gets the result -4 as well as the error entry.
    fault(target.c_str(), "result-empty", rc);
    fault(target.c_str(), "error-info", "11,22,33,scripted failure");
  }
  return args;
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
  std::string out = child.ReadToEnd(timeoutMs);
  // Reading and waiting share one time limit: of 5000 ms, a read that took 4200 leaves 800 for the
  // wait, and an overrun leaves 0.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  bool ended = child.Wait(left.count() > 0 ? static_cast<int>(left.count())
                                           : 0);
  if (!ended) child.Stop(0);
  // After a kill *status stays untouched, while the output read so far is still handed over.
  if (ended) *status = child.status();
  if (output) *output = out;
  return ended;
}
