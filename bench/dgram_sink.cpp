// A trace service listener for the per-node benchmark: binds a Unix
// datagram socket at PATH, prints "ready" and reads and drops every
// datagram until it is stopped by a signal.
//
//   vt_dgram_sink PATH
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 1;
  }
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof addr.sun_path) {
    fprintf(stderr, "path too long: %s\n", argv[1]);
    return 1;
  }
  std::strcpy(addr.sun_path, argv[1]);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    perror(argv[1]);
    return 1;
  }
  printf("ready\n");
  fflush(stdout);
  char buf[65536];
  for (;;) ::recv(fd, buf, sizeof buf, 0);
}
