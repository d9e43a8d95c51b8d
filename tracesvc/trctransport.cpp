#include "tracesvc/trctransport.h"

#include "tracesvc/trcruncontext.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vttrc {

Transport::~Transport() = default;

namespace {

class UnixDatagram final : public Transport {
 public:
  int Connect(const char* path) override {
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t len = std::strlen(path);
    // A path that does not fit would be cut silently by the kernel's view
    // of sun_path and could name another socket.
    if (len == 0 || len >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path, len);

    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A listener that stops reading must not stall the traced program.
    timeval tv;
    tv.tv_sec = 0;
    tv.tv_usec = static_cast<suseconds_t>(kSendTimeoutMs) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  int Send(int channel, const struct iovec* parts, int count,
           bool wait) override {
    if (channel < 0) return -1;
    msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_iov = const_cast<struct iovec*>(parts);
    msg.msg_iovlen = static_cast<size_t>(count);
    ssize_t sent;
    do {
      sent = ::sendmsg(channel, &msg, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) return 0;
    // The send timeout and a full queue without waiting both end in EAGAIN.
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kSendFull : -1;
  }

  void Disconnect(int channel) override {
    if (channel >= 0) ::close(channel);
  }
};

}  // namespace

Transport* UnixDatagramTransport() {
  // Never destroyed: trace calls made by other static destructors at exit
  // still find it.
  static Transport* const transport = new UnixDatagram;
  return transport;
}

Transport* CurrentTransport() {
  RunContext* run = vtplat::RunScope::Find<RunContext>(
      [](RunContext& c) { return c.transport() != nullptr; });
  return run ? run->transport() : UnixDatagramTransport();
}

}  // namespace vttrc
