#include "fwlib/vtorbabandon.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

thread_local const std::atomic<bool>* t_pAbandon = nullptr;

// A TCP socket with a peer: a listening or unconnected one has none.
bool IsConnectedTcp(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0;
  socklen_t len = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
      type != SOCK_STREAM) {
    return false;
  }
  sockaddr_storage peer{};
  len = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
    return false;
  }
  return peer.ss_family == AF_INET || peer.ss_family == AF_INET6;
}

}  // namespace

VtOrbAbandonable::VtOrbAbandonable(const std::atomic<bool>* flag) {
  t_pAbandon = flag;
}

VtOrbAbandonable::~VtOrbAbandonable() { t_pAbandon = nullptr; }

bool VtOrbThreadAbandoned() {
  return t_pAbandon != nullptr && t_pAbandon->load();
}

int VtOrbShutDownConnections() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  const int own = dirfd(dir);
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    // Standard input, output and error are never the ORB's: whoever
    // started the process may have handed it a TCP connection there (the
    // console line still has to reach it).
    if (fd <= STDERR_FILENO) continue;
    if (IsConnectedTcp(static_cast<int>(fd)) &&
        shutdown(static_cast<int>(fd), SHUT_RDWR) == 0) {
      ++count;
    }
  }
  closedir(dir);
  return count;
}
