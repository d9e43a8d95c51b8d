// A scripted GIOP peer (vt_giop_endpoint, see giopendpoint.cpp) run as a
// child process of a test, on 127.0.0.1, stopped by its own pid.
#ifndef VT_TESTS_GIOP_SCRIPTEDPEER_H
#define VT_TESTS_GIOP_SCRIPTEDPEER_H

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {

class ScriptedPeer {
 public:
  // Starts `vt_giop_endpoint mode args...` (found below $VT_BINARY_DIR/tests)
  // with its output in box, and waits for its ready line.
  ScriptedPeer(const Sandbox& box, const std::string& mode,
               const std::vector<std::string>& args = {});
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // "corbaloc::127.0.0.1:<port>/VtQS", empty when the peer did not start.
  const std::string& reference() const { return reference_; }

 private:
  std::unique_ptr<Child> child_;
  std::string reference_;
};

// The port of a corbaloc reference "corbaloc::HOST:PORT/KEY" (0 if none).
int PortOf(const std::string& reference);

// Milliseconds of a trace time stamp "YYYY/MM/DD hh:mm:ss:mmm" since the
// start of its day (runs in the tests never cross midnight's change of
// date without failing loudly: the difference would be negative).
long long StampMs(const std::string& stamp);

}  // namespace e2e

#endif  // VT_TESTS_GIOP_SCRIPTEDPEER_H
