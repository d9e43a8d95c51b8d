// Child processes of the framework tests: the reference query service
// vtqsd, scripted by its options to answer and misbehave as the tests
// need, and probe programs. Every process is stopped by its own pid.
// Tests only.
#ifndef VT_FWLIB_TESTQSDPROCESS_H
#define VT_FWLIB_TESTQSDPROCESS_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testenv.h"
#include "platform/testprocess.h"

class TestQsdProcess {
 public:
  // Stops the child (not copyable: it owns the child).
  ~TestQsdProcess();

  // Starts vtqsd (program) on 127.0.0.1 at a free port with args (its
  // store and fault options, ScriptedQsdArgs for instance) and waits (up
  // to 20 s) for its ready line. True when the service is listening; on
  // false the child is already stopped.
  bool Start(const std::string& program, const std::vector<std::string>& args);
  // Kills the child (SIGKILL) and reaps it; nothing when none runs.
  void Stop();
  // Waits up to timeoutMs for the child to end by itself; true and its
  // wait status when it did.
  bool WaitExit(int timeoutMs, int* status);

  pid_t pid() const { return m_child ? m_child->pid() : -1; }
  unsigned short port() const { return m_port; }
  // The object's IOR (a GIOP 1.2 profile with vtqsd's code sets).
  const std::string& ior() const { return m_ior; }
  // "corbaloc::127.0.0.1:<port>/VtQS" (GIOP 1.0)
  std::string Corbaloc() const;

 private:
  std::unique_ptr<vtplat::TestChild> m_child;
  vtplat::TempDir m_dir;  // the IOR file
  unsigned short m_port = 0;
  std::string m_ior;
};

// vtqsd's options for the framework tests' scripted service. Found, each
// with 1500053 "name:<id>", 100020003 "7" and -1500055 "addr:<id>":
// node-000001 ... node-<nodes> (the enumeration, in this order), and, of
// another class so that they are not enumerated, n1, n2, n3 and empty1
// (whose 100020003 is empty). Every other identifier is a no hit, but:
//   hang1      waits hangMs, then is a no hit
//   refuse1    raises VtQSRefused{9, "refused"}
//   badparam1, badparam2, badparam3  raise CORBA::BAD_PARAM (minor
//                                    0x41540099)
//   die1       ends the service in the middle of the call
//   rc=-4, rc=-3, rc=9  that result, no objects, one error entry
//                       {11, 22, 33, "scripted failure"}
std::vector<std::string> ScriptedQsdArgs(unsigned nodes = 3,
                                         unsigned hangMs = 60000);

// Runs program with args to its end (killed by pid after timeoutMs) and
// collects its standard output. Returns true when it ended by itself, with
// its wait status in *status.
bool RunTestProcess(const std::string& program,
                    const std::vector<std::string>& args, int timeoutMs,
                    int* status, std::string* output);

#endif  // VT_FWLIB_TESTQSDPROCESS_H
