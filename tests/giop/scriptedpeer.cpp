#include "tests/giop/scriptedpeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace e2e {

namespace {

std::string EndpointPath() {
  const char* dir = std::getenv("VT_BINARY_DIR");
  if (dir && *dir) return std::string(dir) + "/tests/vt_giop_endpoint";
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (self.parent_path() / "vt_giop_endpoint").string();
}

}  // namespace

ScriptedPeer::ScriptedPeer(const Sandbox& box, const std::string& mode,
                           const std::vector<std::string>& args) {
  Child::Options o;
  o.args = {EndpointPath(), mode};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.stdoutPath = box.Path("peer-" + mode + ".out");
  o.stderrPath = box.Path("peer-" + mode + ".err");
  child_ = std::make_unique<Child>(o);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string out = ReadFile(o.stdoutPath);
    size_t at = out.find("corbaloc:");
    size_t end = at == std::string::npos ? at : out.find('\n', at);
    if (end != std::string::npos) {
      reference_ = out.substr(at, end - at);
      return;
    }
    if (child_->Wait(0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
  return ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

}  // namespace e2e
