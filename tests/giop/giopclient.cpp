/*
 * Builds GIOP requests by hand, sends each over one loopback TCP connection and decodes the answer
 * before returning. QueryNode and Enumerate supply only an operation name and a lambda for its
 * arguments; Call writes the request header around them, sends the message and reads the reply.
 * Writer always produces big-endian, while Reader follows the byte order the reply declares.
 * Failures surface through messageType in the returned RawReply, not through exceptions or error
 * codes.
 */
#include "tests/giop/giopclient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace e2e {
namespace {

// Magic 4, version 2, flags 1, type 1 and body size 4 bytes; the size field counts only what
// follows these 12.
const size_t kHeader = 12;

}  // namespace

namespace {

// CDR out of a whole message (header included) in the byte order it names.
class Reader {
 public:
  // Keeps a reference, so the message must outlive the Reader and stay unresized while it is read.
  Reader(const std::string& m, bool little) : m_(m), little_(little) {}
  bool ok() const { return ok_; }
  // May step past the end; the bounds check is left to the read that follows.
  void Align(size_t n) {
    while (at_ % n != 0) ++at_;
  }
  uint32_t ULong() {
    Align(4);
    if (at_ + 4 > m_.size()) return Fail();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      // Takes the most significant byte first in either order: little-endian 2C 01 00 00 is read
      // as 00, 00, 01, 2C and gives 300.
      const auto b = static_cast<uint8_t>(m_[at_ + (little_ ? 3 - i : i)]);
      v = (v << 8) | b;
    }
    at_ += 4;
    return v;
  }
  std::string String() {
    // The length counts the closing NUL, so "abc" arrives as 4 and an empty string as 1; a length
    // of 0 is an error.
    const uint32_t n = ULong();
    if (!ok_ || n == 0 || at_ + n > m_.size()) {
      Fail();
      return "";
    }
    std::string s = m_.substr(at_, n - 1);
    at_ += n;
    return s;
  }
  // The ulong at offset at of the message, without moving.
  uint32_t ULongAt(size_t at) {
    // ULong aligns to 4, so at must be a multiple of 4 to be read where it stands. A failed read
    // still clears ok_.
    const size_t keep = at_;
    at_ = at;
    const uint32_t v = ULong();
    at_ = keep;
    return v;
  }
  void Skip(size_t n) {
    if (at_ + n > m_.size()) Fail();
    at_ += n;
  }

 private:
  uint32_t Fail() {
    // Failure is sticky: with the position at the end later reads fail too, and the 0 returned as
    // a count stops the loops that use it.
    ok_ = false;
    at_ = m_.size();
    return 0;
  }
  const std::string& m_;
  bool little_;
  size_t at_ = kHeader;
  bool ok_ = true;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE that would end the test.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done,
                     MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* p, size_t n) {
  while (n > 0) {
    pollfd pfd{fd, POLLIN, 0};
    // The 30 s limit applies to each wait for more bytes and starts anew after each piece.
    if (poll(&pfd, 1, 30000) != 1) return false;
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

// Big-endian CDR into a message whose 12-byte header is filled in last;
// alignment counts from the start of the message, as GIOP's does.
class RawGiopClient::Writer {
 public:
  // Reserving the header now makes bytes_.size() the offset in the message, which Align relies on.
  Writer() : bytes_(kHeader, '\0') {}
  void Align(size_t n) {
    while (bytes_.size() % n != 0) bytes_ += '\0';
  }
  void Octet(uint8_t v) { bytes_ += static_cast<char>(v); }
  void ULong(uint32_t v) {
    Align(4);
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes_ += static_cast<char>((v >> shift) & 0xff);
  }
  void Long(int32_t v) { ULong(static_cast<uint32_t>(v)); }
  void Short(uint16_t v) {
    Align(2);
    bytes_ += static_cast<char>(v >> 8);
    bytes_ += static_cast<char>(v & 0xff);
  }
  void String(const std::string& s) {
    ULong(static_cast<uint32_t>(s.size() + 1));
    bytes_ += s;
    bytes_ += '\0';
  }
  void Raw(const std::string& s) { bytes_ += s; }
  size_t size() const { return bytes_.size(); }
  // The finished GIOP 1.2 message of type type.
  std::string Message(uint8_t type) {
    std::string m = bytes_;
    // A body of 300 bytes is written as 0, 0, 1, 44; the flags byte 0 before the type declares
    // big-endian.
    const uint32_t body = static_cast<uint32_t>(m.size() - kHeader);
    const char head[kHeader] = {'G',
                                'I',
                                'O',
                                'P',
                                1,
                                2,
                                0,
                                static_cast<char>(type),
                                static_cast<char>(body >> 24),
                                static_cast<char>((body >> 16) & 0xff),
                                static_cast<char>((body >> 8) & 0xff),
                                static_cast<char>(body & 0xff)};
    m.replace(0, kHeader, head, kHeader);
    return m;
  }

 private:
  std::string bytes_;
};

RawGiopClient::RawGiopClient(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 &&
      connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // With fd_ back at -1, Call returns its default reply and the destructor does not close the
    // descriptor twice.
    close(fd_);
    fd_ = -1;
  }
}

RawGiopClient::~RawGiopClient() {
  if (fd_ >= 0) close(fd_);
}

RawReply RawGiopClient::QueryNode(const std::string& oid, uint32_t codeSet) {
  return Call("GetMo_Moid", codeSet, [&oid](Writer& w) {
    w.String("");  // scope
    w.String(oid);
    w.ULong(3);
    for (int32_t id : {1500053, 100020003, -1500055}) {
      w.Long(0);
      w.Long(id);
      w.String("");
    }
  });
}

RawReply RawGiopClient::Enumerate(uint32_t codeSet) {
  return Call("GetMo_Mo", codeSet, [](Writer& w) {
    w.String("");  // scope
    w.Long(1);     // depth
    w.String("");  // template: moid, parent, class, no properties
    w.String("");
    w.String("Vt_O:Vt_Mo:Vt_Node");
    w.ULong(0);
    w.ULong(0);  // no properties asked for
    w.String("AND");
  });
}

RawReply RawGiopClient::Call(const std::string& operation, uint32_t codeSet,
                             const std::function<void(Writer&)>& arguments) {
  RawReply reply;
  if (fd_ < 0) return reply;
  Writer w;
  w.ULong(++requestId_);
  w.Octet(3);  // response expected
  w.Raw(std::string(3, '\0'));
  w.Short(0);  // target address: object key
  w.ULong(4);  // the key's octets
  w.Raw("VtQS");
  w.String(operation);
  if (codeSet == 0) {
    w.ULong(0);
  } else {
    w.ULong(1);
    w.ULong(1);  // IOP::CodeSets
    // Length of the context data: 4 bytes of byte order and padding, 4 of char code set, 4 of
    // wchar code set.
    w.ULong(12);
    w.Raw(std::string(4, '\0'));  // big-endian encapsulation, aligned
    w.Raw({static_cast<char>(codeSet >> 24),
           static_cast<char>((codeSet >> 16) & 0xff),
           static_cast<char>((codeSet >> 8) & 0xff),
           static_cast<char>(codeSet & 0xff), 0x00, 0x01, 0x01, 0x09});
  }
  // GIOP 1.2 starts a request body on an 8-byte boundary, counted from the message start.
  w.Align(8);
  arguments(w);
  if (!WriteAll(fd_, w.Message(0))) return reply;

  std::string m(kHeader, '\0');
  if (!ReadAll(fd_, &m[0], kHeader) || m.compare(0, 4, "GIOP") != 0)
    return reply;
  const bool little = (m[6] & 1) != 0;
  // The header alone is enough here: the size occupies bytes 8 to 11. Its byte order comes from
  // the reply's own flags.
  const uint32_t size = Reader(m, little).ULongAt(8);
  m.resize(kHeader + size);
  if (size > 0 && !ReadAll(fd_, &m[kHeader], size)) return reply;
  // Set only once the whole message is in, so every earlier return leaves -1.
  reply.messageType = static_cast<uint8_t>(m[7]);
  if (reply.messageType != 1) return reply;

  Reader r(m, little);
  r.ULong();  // request id
  reply.replyStatus = r.ULong();
  const uint32_t contexts = r.ULong();
  // Checking ok() ends the loop at the first failed read, however large the count claims to be.
  for (uint32_t i = 0; i < contexts && r.ok(); ++i) {
    r.ULong();
    r.Skip(r.ULong());
  }
  r.Align(8);
  if (reply.replyStatus != 0) {
    reply.exceptionId = r.String();
    return reply;
  }
  reply.result = static_cast<int32_t>(r.ULong());
  const uint32_t objects = r.ULong();
  for (uint32_t i = 0; i < objects && r.ok(); ++i) {
    RawObject o;
    o.moid = r.String();
    r.String();  // parent
    r.String();  // class
    const uint32_t props = r.ULong();
    for (uint32_t k = 0; k < props && r.ok(); ++k) {
      r.ULong();  // flag
      // Read in its own statement because the order in which call arguments are evaluated is
      // unspecified, and the id precedes the value.
      const auto id = static_cast<int32_t>(r.ULong());
      o.props.emplace_back(id, r.String());
    }
    reply.objects.push_back(o);
  }
  // Objects gathered before the failure stay in the reply, so callers must check messageType
  // before using them.
  if (!r.ok()) reply.messageType = -2;
  return reply;
}

}  // namespace e2e
