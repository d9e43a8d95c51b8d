// Support for the end-to-end tests: a throw-away installation, child
// processes started and stopped by their own pid, the reference query
// service, and a run of the real vtroster binary.
#ifndef VT_TESTS_E2E_E2E_SUPPORT_H
#define VT_TESTS_E2E_E2E_SUPPORT_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testfile.h"
#include "nmutil/nmtestinstall.h"
#include "platform/testprocess.h"

namespace e2e {

// The built programs, below $VT_BINARY_DIR/bin (or the bin/ next to the
// test binary's directory when the variable is not set).
std::string BinaryPath(const std::string& program);

// The test library's file helpers under the names these tests use.
inline std::string ReadFile(
    const std::string& path) {  // "<missing>" if unreadable
  return vtplat::ReadFileBytes(path);
}
// Throws when it cannot write: a test cannot go on without its files.
void WriteFile(const std::string& path, const std::string& bytes);
inline bool Exists(const std::string& path) { return vtplat::FileExists(path); }
using vtplat::FileSize;  // -1 when missing

// A fresh directory tree below $TMPDIR, removed when the object goes:
//   registry.reg                     (VTSUITE_REGISTRY of every run)
//   install/doradove/etc/vtnm.ini    ([TRACE])
//   install/doradove/etc/vtnmfw.ini  (framework domains)
//   work/                            (current directory of every run)
// The registry names install/ and the domain FW1 until told otherwise.
// Every writer throws when it cannot write.
class Sandbox : public nmtest::TestInstall {
 public:
  Sandbox();

  // The framework ini with one section FW1 pointing at reference, with
  // QueryWindow=$VT_QUERY_WINDOW when that is set.
  void WriteFwDomain(const std::string& reference, int callTimeoutMs) const;
};

// A child process of the test library (stopped by its own pid when the
// object goes) that sees no suite settings of ours, only the ones the test
// gives it.
class Child : public vtplat::TestChild {
 public:
  using Options = vtplat::TestChildOptions;
  explicit Child(Options options);
};

// vtqsd over a store file in the sandbox.
class Qsd {
 public:
  explicit Qsd(const Sandbox& box);
  ~Qsd();

  const std::string& db() const { return db_; }
  // Runs `vtqsd --db DB args...` as an edit (no serving); asserts exit 0.
  void Edit(const std::vector<std::string>& args) const;
  // Edit: the store gets the nodes 1 to nodes that vtqsd generates.
  void Generate(int nodes) const;
  // Edits: every fault cleared, then this one set (vtqsd --set-fault).
  void OnlyFault(const std::string& target, const std::string& kind,
                 const std::string& value) const;
  // Starts serving on 127.0.0.1 with a free port and waits for the ready
  // line; returns the corbaloc reference.
  std::string Start();
  // Start with further vtqsd options (for example {"--latency", "5"}).
  std::string Start(const std::vector<std::string>& options);
  void Stop();
  void Kill();                 // SIGKILL, no clean stop; Start may follow
  void Signal(int sig) const;  // sig to the serving process, if any
  const std::string& reference() const { return reference_; }

 private:
  const Sandbox& box_;
  std::string db_;
  std::string reference_;
  vtplat::TestChild* server_ = nullptr;
};

// The command's console lines, as these tests expect them.
extern const char kCompleted[];
extern const char kFrameworkError[];
extern const char kSystemError[];

// The result of one vtroster run.
struct RunResult {
  bool exited = false;  // ended by exit (not by a signal)
  int code = -1;        // exit code, or the signal number
  std::string out;      // standard output bytes
  std::string err;      // standard error bytes
};

// Environment of a run: the sandbox registry, trace datagrams to a socket
// path of the sandbox (nobody listens unless a test does), cwd work/.
std::map<std::string, std::string> RosterEnv(const Sandbox& box);

// A run of vtroster with args (after the program name) on the sandbox:
// RosterEnv, current directory work/, standard output and error into
// roster.out and roster.err of the sandbox.
Child::Options RosterOptions(const Sandbox& box,
                             const std::vector<std::string>& args);

// Runs vtroster with args (after the program name) and waits for it.
// stdoutFd >= 0 replaces the captured standard output (run.out stays empty).
RunResult RunRoster(const Sandbox& box, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extraEnv = {},
                    int timeoutMs = 120000, int stdoutFd = -1);

// RunRoster with standard output on a pipe (as a shell pipeline or cron
// gives it), read once the run has ended: run.out holds what came through.
// Only for output that fits in the pipe's buffer.
RunResult RunRosterIntoPipe(const Sandbox& box,
                            const std::vector<std::string>& args,
                            int timeoutMs);

// One record of a trace file: time stamp, location field (base name and
// line, padded to 18 columns), thread id and the text up to the next record.
struct TraceRecord {
  std::string stamp;     // "2006/03/14 09:05:07:042"
  std::string location;  // "vtroster(51)      " as written, padding included
  std::string tid;       // "0x9f4"
  std::string text;      // raw bytes, CR CR LF where the format had "\r\n"
};
std::vector<TraceRecord> ParseTrace(const std::string& bytes);
// The texts of the records, with line ends removed.
std::vector<std::string> TraceTexts(const std::vector<TraceRecord>& records);
// Whether text is one of texts.
bool Has(const std::vector<std::string>& texts, const std::string& text);
// File-mode settings: original=1, the given level (0: the default 3), no
// dir, so records go to work/NM01_GUI/VtTrace4.txt.
std::string FileModeTrace(int level);
std::string TraceFile(const Sandbox& box);

// A loopback TCP port nothing listened on a moment ago.
int UnusedPort();
// The report line of generated node i (see vtqsd --generate).
std::string GeneratedLine(int i);

// Polls until path contains needle; false after timeoutMs.
bool WaitForText(const std::string& path, const std::string& needle,
                 int timeoutMs);

}  // namespace e2e

#endif  // VT_TESTS_E2E_E2E_SUPPORT_H
