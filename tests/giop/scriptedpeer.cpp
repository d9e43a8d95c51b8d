/*
 * Runs the endpoint program as a child process and keeps the corbaloc reference from its ready
 * line for the test to connect to. A start that fails or times out is recorded as a test failure,
 * not thrown, and leaves the reference empty. The destructor kills the child and waits for it.
 */
#include "tests/giop/scriptedpeer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace e2e {

namespace {

std::string EndpointPath() {
  const char* dir = std::getenv("VT_BINARY_DIR");
  if (dir && *dir) return std::string(dir) + "/tests/vt_giop_endpoint";
  std::error_code ec;
  // The error_code form keeps a failed read_symlink from throwing.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe",
                                                             ec);
  return (self.parent_path() / "vt_giop_endpoint").string();
}

}  // namespace

ScriptedPeer::ScriptedPeer(const Sandbox& box, const std::string& mode,
                           const std::vector<std::string>& args) {
  Child::Options o;
  o.args = {EndpointPath(), mode};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.stdoutPipe = true;
  o.stderrPath = box.Path("peer-" + mode + ".err");
  child_ = std::make_unique<Child>(o);
  // "READY <port> corbaloc::127.0.0.1:<port>/VtQS"
  std::string rest;
  if (child_->WaitForLine("READY ", 20000, &rest)) {
    size_t at = rest.find("corbaloc:");
    if (at != std::string::npos) {
      reference_ = rest.substr(at);
      return;
    }
  }
  ADD_FAILURE() << "scripted peer " << mode
                << " did not get ready: " << ReadFile(o.stderrPath);
}

ScriptedPeer::~ScriptedPeer() {
  // SIGKILL at once: the peer holds no state worth a clean stop.
  if (child_) {
    child_->Signal(SIGKILL);
    child_->Wait(10000);
  }
}

int PortOf(const std::string& reference) {
  size_t slash = reference.rfind('/');
  size_t colon = reference.rfind(':', slash);
  if (slash == std::string::npos || colon == std::string::npos) return 0;
  return std::atoi(reference.substr(colon + 1, slash - colon - 1).c_str());
}

long long StampMs(const std::string& stamp) {
  // "2026/12/22 07:10:14:573"
  if (stamp.size() < 23) return -1;
  int h = std::atoi(stamp.substr(11, 2).c_str());
  int m = std::atoi(stamp.substr(14, 2).c_str());
  int s = std::atoi(stamp.substr(17, 2).c_str());
  int ms = std::atoi(stamp.substr(20, 3).c_str());
  // 07:10:14:573 gives ((7 * 60 + 10) * 60 + 14) * 1000 + 573 = 25814573; the date is ignored.
  return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

}  // namespace e2e
