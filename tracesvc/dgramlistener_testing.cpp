/*
 * Sets up a bound datagram socket in steps, keeping what each step made so that the destructor can
 * undo a partial setup. Receive polls before it reads, which bounds the wait.
 */
#include "tracesvc/dgramlistener_testing.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vttrc {

DatagramListener::DatagramListener() {
  char tmpl[] = "/tmp/vttrcl.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  path_ = dir_ + "/log";
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  // Set only after bind succeeded, so ok() is false after any earlier return.
  fd_ = fd;
}

DatagramListener::~DatagramListener() {
  // The socket file has to go first: rmdir removes only an empty directory.
  Shut();
  if (!dir_.empty()) ::rmdir(dir_.c_str());
}

void DatagramListener::Shut() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!path_.empty()) ::unlink(path_.c_str());
}

bool DatagramListener::Receive(std::string* out, int timeoutMs) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n < 0) return false;
  out->assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace vttrc
