#include "platform/descname.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace vtplat {

namespace {

// As many links as the kernel follows in one lookup.
constexpr int kMaxHops = 40;

std::string DirOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The resolved directory of path's last entry, or "" when it cannot be.
std::string ResolvedDir(const std::string& path) {
  std::string dir = DirOf(path);
  char* real = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
  if (real == nullptr) return std::string();
  std::string out = real;
  std::free(real);
  return out;
}

// A descriptor number as /proc writes it: decimal digits, no sign, no
// leading zero; -1 for anything else.
int DescriptorNumber(const std::string& s) {
  if (s.empty() || s.size() > 9 || (s[0] == '0' && s.size() > 1)) return -1;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Whether dir is the descriptor directory of this process or one of its
// threads: /proc/<pid>/fd or /proc/<pid>/task/<tid>/fd.
bool IsOwnDescriptorDir(const std::string& dir) {
  const std::string pid = "/proc/" + std::to_string(::getpid()) + "/";
  if (dir.compare(0, pid.size(), pid) != 0) return false;
  std::string rest = dir.substr(pid.size());
  if (rest == "fd") return true;
  if (rest.compare(0, 5, "task/") != 0) return false;
  rest = rest.substr(5);
  std::string::size_type slash = rest.find('/');
  return slash != std::string::npos &&
         DescriptorNumber(rest.substr(0, slash)) >= 0 &&
         rest.substr(slash + 1) == "fd";
}

int DescriptorOfName(const std::string& path) {
  const std::string name = NameOf(path);
  if (name.empty()) return -1;
  const std::string dir = ResolvedDir(path);
  if (dir == "/dev") {
    if (name == "stdin") return 0;
    if (name == "stdout") return 1;
    if (name == "stderr") return 2;
    return -1;
  }
  return IsOwnDescriptorDir(dir) ? DescriptorNumber(name) : -1;
}

}  // namespace

int DescriptorBehindName(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    int fd = DescriptorOfName(p);
    if (fd >= 0) return fd;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return -1;
    if (buf[0] == '/') {
      p.assign(buf, static_cast<size_t>(n));
    } else {
      p = DirOf(p).append(buf, static_cast<size_t>(n));
    }
  }
  return -1;
}

bool InSystemTree(const std::string& path) {
  const std::string dir = ResolvedDir(path);
  for (const char* top : {"/dev", "/proc"}) {
    size_t n = std::strlen(top);
    if (dir.compare(0, n, top) == 0 && (dir.size() == n || dir[n] == '/'))
      return true;
  }
  return false;
}

}  // namespace vtplat
