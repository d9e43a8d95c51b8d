/*
 * Runs the teardown child once in each of its modes and checks that its static objects trace
 * nothing before set-up or after teardown. RunChild collects the child's standard output and exit
 * status; the tests then look at that text, the trace files or the datagrams a listener received.
 * The child gets its settings from the current directory and the environment, so both must be
 * ready before RunChild.
 */
#include "trace/trace_test_util.h"
#include "tracesvc/dgramlistener_testing.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ChildResult {
  // Stays -1 when no child was started, which WIFEXITED does not take for a normal exit.
  int status = -1;
  std::string out;
};

// Runs the teardown child with mode, in the current directory and
// environment; waits for exactly that pid.
ChildResult RunChild(const char* mode) {
  ChildResult r;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return r;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    ::execl(VT_TRACE_TEARDOWN_CHILD, VT_TRACE_TEARDOWN_CHILD, mode,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipefd[1]);
  char buf[4096];
  ssize_t n;
  // Ends when the last write end of the pipe is closed, which is why the parent closed its own
  // copy first. Reading comes before waitpid because a child blocked on a full pipe would never
  // exit.
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
    r.out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  ::waitpid(pid, &r.status, 0);
  return r;
}

class ScopedVar {
 public:
  // Keeps only the pointer to name, so name must outlive the object; the callers pass literals.
  ScopedVar(const char* name, const char* value) : name_(name) {
    ::setenv(name, value, 1);
  }
  // Removes the variable; a value it had before is not put back.
  ~ScopedVar() { ::unsetenv(name_); }

 private:
  const char* name_;
};

TEST(TrcTeardown, FileModeTracesAfterTeardownWriteNothing) {
  TraceScenario sc;
  sc.WriteIni(1);
  ChildResult r = RunChild("file");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  // After the teardown fileMode still reads 1, because the state is plain values and only dirReady
  // is cleared. The directory is still there for "between" and empty for the last destructor.
  // handle is 0 throughout, as file mode opens no service.
  EXPECT_EQ(r.out,
            "constructor: fileMode=0 dir='' handle=0\n"
            "main: fileMode=1 dir='NM01_GUI\\' handle=0\n"
            "between: fileMode=1 dir='NM01_GUI\\' handle=0\n"
            "destructor: fileMode=1 dir='' handle=0\n");
  for (const char* f : {"NM01_GUI/VtTrace4.txt", "NM01_GUI/VtTrace4X.txt"}) {
    // Finding main's text shows that the file was really written, which gives the two absence
    // checks their meaning.
    std::string all = TraceScenario::Read(f);
    EXPECT_NE(all.find("in main"), std::string::npos) << f;
    EXPECT_EQ(all.find("from constructor"), std::string::npos) << f;
    EXPECT_EQ(all.find("from destructor"), std::string::npos) << f;
  }
}

// The service is closed before the directory string goes and nothing is
// sent after that.
TEST(TrcTeardown, ServiceModeIsClosedBeforeTheDirectoryAndStaysQuiet) {
  TraceScenario sc;
  vttrc::DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  ChildResult r = RunChild("service");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  // The handle can be copied only in main: "between" runs after the service object's destructor
  // has closed it.
  EXPECT_EQ(r.out,
            "constructor: fileMode=0 dir='' handle=0\n"
            "main: fileMode=0 dir='' handle=1\n"
            "between: fileMode=0 dir='' handle=0\n"
            "destructor: fileMode=0 dir='' handle=0\n");
  std::vector<std::string> got;
  std::string d;
  while (listener.Receive(&d, 0)) got.push_back(d);
  // The child makes three trace calls in main, but the NMtrcPrintX one sends no datagram.
  ASSERT_EQ(got.size(), 2u);  // NMtrcPrint and NMtrcPrint4 in main
  for (const auto& g : got)
    EXPECT_NE(g.find("in main"), std::string::npos) << g;
}

TEST(TrcTeardown, BorrowedHandleIsDroppedAtTeardown) {
  TraceScenario sc;
  vttrc::DatagramListener listener;
  ASSERT_TRUE(listener.ok());
  ScopedVar sock("VTSUITE_TRACE_SOCKET", listener.path().c_str());
  ChildResult r = RunChild("borrowed");
  ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  std::vector<std::string> got;
  std::string d;
  while (listener.Receive(&d, 0)) got.push_back(d);
  // The child never closes its owner handle, so the later silence comes from the binding going
  // back to mode 0, not from a closed service.
  ASSERT_EQ(got.size(), 2u);
  for (const auto& g : got)
    EXPECT_NE(g.find("in main"), std::string::npos) << g;
}

}  // namespace
