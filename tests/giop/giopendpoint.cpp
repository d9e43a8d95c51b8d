// vt_giop_endpoint: a scripted GIOP peer for the framework fault tests.
// It speaks just enough GIOP (1.0 to 1.2, either byte order) to misbehave
// in the ways a broken or hostile framework does, on 127.0.0.1 only.
//
//   vt_giop_endpoint MODE [--upstream PORT] [--op NAME]
//                         [--upstream-file PATH]
//
// MODE:
//   close      every Request and LocateRequest is answered with a GIOP
//              CloseConnection, and the connection is closed
//   silent     connections are accepted, read and never answered
//   noaccept   the socket listens but never accepts a connection (the
//              system completes the handshake, nobody reads)
//   unanswered the socket's backlog is full of the endpoint's own
//              connections, so a new connection never gets past its
//              first handshake step
//   forward    every Request is answered with LOCATION_FORWARD to this
//              same endpoint (object key "VtQS")
//   relay-close, relay-trickle, relay-truncate
//              relays to 127.0.0.1:PORT (--upstream); a Request for the
//              operation NAME (--op) is answered with CloseConnection
//              (relay-close), or its reply is passed on one byte every
//              200 ms (relay-trickle), or only the first half of its reply
//              is passed on and the connection then stays open and silent
//              (relay-truncate). Every other message passes unchanged.
//   relay      passes every byte unchanged both ways between a connection
//              and 127.0.0.1:PORT, PORT read from the file PATH
//              (--upstream-file) when the connection comes. A refused
//              connect is tried again, the file read again, for up to
//              10 s: a service that is restarted at once on another port
//              (named by a new PATH) is found by the connections that come
//              after it went. When either side closes, both are closed.
//
// Prints "READY <port> corbaloc::127.0.0.1:<port>/VtQS" on stdout once it
// listens, then runs until killed. One thread per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

const size_t kHeader = 12;
const uint8_t kRequest = 0;
const uint8_t kReply = 1;
const uint8_t kLocateRequest = 3;
const uint8_t kCloseConnection = 5;

struct Settings {
  std::string mode;
  unsigned short upstream = 0;
  std::string op;
  std::string upstreamFile;
  unsigned short port = 0;
};
Settings g_settings;  // set once in main before any thread starts

bool ReadFull(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool WriteFull(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// One whole GIOP message (header and body), or false at end of stream or
// on anything that is not GIOP.
bool ReadMessage(int fd, std::vector<uint8_t>* msg) {
  msg->assign(kHeader, 0);
  if (!ReadFull(fd, msg->data(), kHeader)) return false;
  if (std::memcmp(msg->data(), "GIOP", 4) != 0) return false;
  bool little = ((*msg)[6] & 1) != 0;
  const uint8_t* s = msg->data() + 8;
  uint32_t size = little
                      ? (s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24)
                      : (uint32_t(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3]);
  if (size > (64u << 20)) return false;
  msg->resize(kHeader + size);
  return ReadFull(fd, msg->data() + kHeader, size);
}

// Reads CDR from a message, alignment counted from the message start.
class CdrIn {
 public:
  CdrIn(const std::vector<uint8_t>& m, size_t at)
      : m_(m), at_(at), little_((m[6] & 1) != 0) {}
  bool ULong(uint32_t* v) {
    Align(4);
    if (at_ + 4 > m_.size()) return false;
    const uint8_t* s = &m_[at_];
    *v = little_ ? (s[0] | s[1] << 8 | s[2] << 16 | uint32_t(s[3]) << 24)
                 : (uint32_t(s[0]) << 24 | s[1] << 16 | s[2] << 8 | s[3]);
    at_ += 4;
    return true;
  }
  bool Skip(size_t n, size_t align = 1) {
    Align(align);
    if (at_ + n > m_.size()) return false;
    at_ += n;
    return true;
  }
  bool Octets(std::string* out) {
    uint32_t n = 0;
    if (!ULong(&n) || at_ + n > m_.size()) return false;
    out->assign(reinterpret_cast<const char*>(&m_[at_]), n);
    at_ += n;
    return true;
  }
  bool ServiceContexts() {
    uint32_t count = 0;
    if (!ULong(&count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      std::string ignored;
      if (!Skip(4, 4) || !Octets(&ignored)) return false;
    }
    return true;
  }

 private:
  void Align(size_t n) { at_ = (at_ + n - 1) / n * n; }
  const std::vector<uint8_t>& m_;
  size_t at_;
  bool little_;
};

struct RequestInfo {
  uint32_t id = 0;
  std::string operation;
};

// The request id and operation of a Request message.
bool ParseRequest(const std::vector<uint8_t>& m, RequestInfo* info) {
  uint8_t minor = m[5];
  CdrIn in(m, kHeader);
  std::string text;
  if (minor <= 1) {
    if (!in.ServiceContexts() || !in.ULong(&info->id) ||
        !in.Skip(minor == 1 ? 4 : 1) || !in.Octets(&text) ||
        !in.Octets(&info->operation))
      return false;
  } else {
    uint32_t disc = 0;
    if (!in.ULong(&info->id) || !in.Skip(4)) return false;
    // TargetAddress: a short discriminant; 0 is the object key.
    if (!in.Skip(2, 2)) return false;
    disc = m[kHeader + 8] | m[kHeader + 9] << 8;
    if ((m[6] & 1) == 0) disc = m[kHeader + 8] << 8 | m[kHeader + 9];
    if (disc != 0 || !in.Octets(&text) || !in.Octets(&info->operation))
      return false;
  }
  while (!info->operation.empty() && info->operation.back() == '\0')
    info->operation.pop_back();
  return true;
}

// Writes little-endian CDR, alignment counted from base.
class CdrOut {
 public:
  explicit CdrOut(size_t base) : base_(base) {}
  void Align(size_t n) {
    while ((base_ + b_.size()) % n != 0) b_.push_back(0);
  }
  void Octet(uint8_t v) { b_.push_back(v); }
  void UShort(uint16_t v) {
    Align(2);
    b_.push_back(v & 255);
    b_.push_back(v >> 8);
  }
  void ULong(uint32_t v) {
    Align(4);
    for (int i = 0; i < 4; ++i) b_.push_back((v >> (8 * i)) & 255);
  }
  void String(const std::string& s) {
    ULong(static_cast<uint32_t>(s.size() + 1));
    b_.insert(b_.end(), s.begin(), s.end());
    b_.push_back(0);
  }
  void Octets(const std::vector<uint8_t>& o) {
    ULong(static_cast<uint32_t>(o.size()));
    b_.insert(b_.end(), o.begin(), o.end());
  }
  std::vector<uint8_t>& bytes() { return b_; }

 private:
  size_t base_;
  std::vector<uint8_t> b_;
};

std::vector<uint8_t> Message(uint8_t minor, uint8_t type,
                             const std::vector<uint8_t>& body) {
  std::vector<uint8_t> m = {'G', 'I', 'O', 'P', 1, minor, 1, type};
  uint32_t n = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) m.push_back((n >> (8 * i)) & 255);
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

std::vector<uint8_t> CloseConnection(uint8_t minor) {
  return Message(minor, kCloseConnection, {});
}

// A LOCATION_FORWARD reply that names this endpoint again.
std::vector<uint8_t> ForwardToSelf(uint8_t minor, uint32_t requestId) {
  CdrOut body(kHeader);
  if (minor <= 1) {
    body.ULong(0);  // no service contexts
    body.ULong(requestId);
    body.ULong(3);  // LOCATION_FORWARD
  } else {
    body.ULong(requestId);
    body.ULong(3);
    body.ULong(0);
    body.Align(8);
  }
  body.String("IDL:VtFwqs/VTQS:1.0");
  body.ULong(1);  // one profile
  body.ULong(0);  // TAG_INTERNET_IOP
  CdrOut profile(0);
  profile.Octet(1);  // little endian
  profile.Octet(1);
  profile.Octet(2);  // IIOP 1.2
  profile.String("127.0.0.1");
  profile.UShort(g_settings.port);
  profile.Octets({'V', 't', 'Q', 'S'});
  profile.ULong(0);  // no components
  body.Octets(profile.bytes());
  return Message(minor, kReply, body.bytes());
}

int ConnectLoopback(unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int ConnectUpstream() { return ConnectLoopback(g_settings.upstream); }

// The port the upstream file names now; 0 while it is missing or holds no
// port (the test replaces it by a rename, so it is never half written).
unsigned short UpstreamFromFile() {
  FILE* f = std::fopen(g_settings.upstreamFile.c_str(), "r");
  if (f == nullptr) return 0;
  unsigned port = 0;
  if (std::fscanf(f, "%u", &port) != 1 || port > 65535) port = 0;
  std::fclose(f);
  return static_cast<unsigned short>(port);
}

// A connection to the service the upstream file names, tried again while
// it refuses (the service is being restarted); -1 after 10 s.
int ConnectNamedUpstream() {
  for (int tries = 0; tries < 500; ++tries) {
    unsigned short port = UpstreamFromFile();
    if (port != 0) {
      int fd = ConnectLoopback(port);
      if (fd >= 0) return fd;
    }
    usleep(20000);
  }
  return -1;
}

// Copies what one side has ready to the other; false once either side is
// closed or fails.
bool PassOn(int from, int to) {
  uint8_t buf[65536];
  ssize_t n = read(from, buf, sizeof buf);
  if (n <= 0) return false;
  return WriteFull(to, buf, static_cast<size_t>(n));
}

void PassThrough(int client) {
  int server = ConnectNamedUpstream();
  if (server < 0) return;
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents && !PassOn(client, server)) break;
    if (fds[1].revents && !PassOn(server, client)) break;
  }
  close(server);
}

void Hold(int fd) {
  uint8_t buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

void Relay(int client) {
  int server = ConnectUpstream();
  if (server < 0) return;
  bool alterNextReply = false;
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) break;
    std::vector<uint8_t> m;
    if (fds[0].revents) {
      if (!ReadMessage(client, &m)) break;
      RequestInfo info;
      if (m[7] == kRequest && ParseRequest(m, &info) &&
          info.operation == g_settings.op) {
        if (g_settings.mode == "relay-close") {
          WriteFull(client, CloseConnection(m[5]).data(), kHeader);
          break;
        }
        alterNextReply = true;
      }
      if (!WriteFull(server, m.data(), m.size())) break;
    }
    if (fds[1].revents) {
      if (!ReadMessage(server, &m)) break;
      if (m[7] == kReply && alterNextReply) {
        if (g_settings.mode == "relay-trickle") {
          for (uint8_t byte : m) {
            if (!WriteFull(client, &byte, 1)) break;
            usleep(200000);
          }
          break;
        }
        WriteFull(client, m.data(), m.size() / 2);
        Hold(client);
        break;
      }
      if (!WriteFull(client, m.data(), m.size())) break;
    }
  }
  close(server);
}

void Serve(int client) {
  const std::string& mode = g_settings.mode;
  if (mode == "relay") {
    PassThrough(client);
  } else if (mode.rfind("relay-", 0) == 0) {
    Relay(client);
  } else if (mode == "silent") {
    Hold(client);
  } else {
    std::vector<uint8_t> m;
    while (ReadMessage(client, &m)) {
      if (m[7] != kRequest && m[7] != kLocateRequest) continue;
      if (mode == "close") {
        WriteFull(client, CloseConnection(m[5]).data(), kHeader);
        break;
      }
      RequestInfo info;
      if (m[7] == kRequest && ParseRequest(m, &info)) {
        std::vector<uint8_t> reply = ForwardToSelf(m[5], info.id);
        if (!WriteFull(client, reply.data(), reply.size())) break;
      }
    }
  }
  close(client);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: vt_giop_endpoint MODE [--upstream PORT] [--op NAME]\n"
                 "                        [--upstream-file PATH]\n");
    return 64;
  }
  g_settings.mode = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--upstream")
      g_settings.upstream = static_cast<unsigned short>(std::atoi(argv[i + 1]));
    if (option == "--op") g_settings.op = argv[i + 1];
    if (option == "--upstream-file") g_settings.upstreamFile = argv[i + 1];
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int backlog = g_settings.mode == "unanswered" ? 0 : 64;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      listen(fd, backlog) != 0) {
    std::perror("vt_giop_endpoint: listen");
    return 3;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  g_settings.port = ntohs(a.sin_port);
  if (g_settings.mode == "unanswered") {
    // Fill the backlog: further handshakes are dropped by the system.
    for (int i = 0; i < 4; ++i) {
      int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    usleep(200000);
  }
  if (g_settings.mode == "noaccept" || g_settings.mode == "unanswered") {
    std::printf("READY %u corbaloc::127.0.0.1:%u/VtQS\n", g_settings.port,
                g_settings.port);
    std::fflush(stdout);
    for (;;) pause();
  }
  std::printf("READY %u corbaloc::127.0.0.1:%u/VtQS\n", g_settings.port,
              g_settings.port);
  std::fflush(stdout);
  for (;;) {
    int client = accept(fd, nullptr, nullptr);
    if (client < 0) continue;
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(Serve, client).detach();
  }
}
