// Child processes of the framework tests: the scripted query service
// (vt_fwlib_testqsd) and probe programs. Every process is stopped by its
// own pid. Tests only.
#ifndef VT_FWLIB_TESTQSDPROCESS_H
#define VT_FWLIB_TESTQSDPROCESS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testprocess.h"

class TestQsdProcess {
 public:
  // Stops the child (not copyable: it owns the child).
  ~TestQsdProcess();

  // Starts program with args and waits (up to 20 s) for its line
  // "READY <port> <IOR>". True when the service is listening; on false
  // the child is already stopped.
  bool Start(const std::string& program, const std::vector<std::string>& args);
  // Kills the child (SIGKILL) and reaps it; nothing when none runs.
  void Stop();
  // Waits up to timeoutMs for the child to end by itself; true and its
  // wait status when it did.
  bool WaitExit(int timeoutMs, int* status);

  pid_t pid() const { return m_child ? m_child->pid() : -1; }
  unsigned short port() const { return m_port; }
  const std::string& ior() const { return m_ior; }
  // "corbaloc::127.0.0.1:<port>/VtQS"
  std::string Corbaloc() const;

 private:
  std::unique_ptr<vtplat::TestChild> m_child;
  unsigned short m_port = 0;
  std::string m_ior;
};

// Runs program with args to its end (killed by pid after timeoutMs) and
// collects its standard output. Returns true when it ended by itself, with
// its wait status in *status.
bool RunTestProcess(const std::string& program,
                    const std::vector<std::string>& args, int timeoutMs,
                    int* status, std::string* output);

#endif  // VT_FWLIB_TESTQSDPROCESS_H
