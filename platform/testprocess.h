// Child processes of the tests: the programs under test, vtqsd and the
// scripted query service. A child is started with fork and exec, stopped
// by its own pid (never by name) and reaped when the object goes. Linked
// from vt_platform_testing; never part of a program.
#ifndef VT_PLATFORM_TESTPROCESS_H
#define VT_PLATFORM_TESTPROCESS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace vtplat {

struct TestChildOptions {
  std::vector<std::string> args;           // args[0] is the program's path
  std::map<std::string, std::string> env;  // added to, or replacing, ours
  // Leaves our own VTSUITE_* variables out of the child's environment, so
  // that it sees only the suite settings the test gives it.
  bool dropSuiteEnv = false;
  std::string cwd;  // empty: ours
  // Standard output: a pipe the test reads (WaitForLine, ReadToEnd), a
  // descriptor of the test, a file, or (none of them) /dev/null.
  bool stdoutPipe = false;
  int stdoutFd = -1;
  std::string stdoutPath;
  std::string stderrPath;  // empty: /dev/null (or ours, with keepStderr)
  bool keepStderr = false;
  // The child is killed when the thread that started it ends (a test that
  // dies abruptly leaves no service behind). Only for children started
  // and stopped on one thread.
  bool dieWithParent = false;
};

class TestChild {
 public:
  using Options = TestChildOptions;

  // Starts the child at once, standard input on /dev/null, every signal
  // at its default and none blocked. When it cannot be started it counts
  // as ended with exit code 127, as when exec fails in the child.
  explicit TestChild(const TestChildOptions& options);
  // Stop(5000).
  ~TestChild();
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  pid_t pid() const { return pid_; }
  // Only with stdoutPipe: reads standard output until a line that starts
  // with prefix and returns true with the rest of that line (without its
  // line end) in *rest. False when the child closes its output or
  // timeoutMs pass first.
  bool WaitForLine(const std::string& prefix, int timeoutMs, std::string* rest);
  // Only with stdoutPipe: what the child writes until it closes its output
  // or timeoutMs pass (then *complete is false, when given).
  std::string ReadToEnd(int timeoutMs, bool* complete = nullptr);
  // Waits up to timeoutMs; true once the child has ended (status()).
  bool Wait(int timeoutMs);
  // Sends sig unless the child has been reaped.
  void Signal(int sig) const;
  // SIGTERM, then SIGKILL when it has not ended after graceMs (at once for
  // 0); reaps it.
  void Stop(int graceMs);
  bool exited() const { return done_; }
  int status() const { return status_; }  // the wait status

 private:
  pid_t pid_ = -1;
  int out_ = -1;  // read end of the stdout pipe
  std::string pending_;
  bool done_ = false;
  int status_ = 0;
};

}  // namespace vtplat

#endif
