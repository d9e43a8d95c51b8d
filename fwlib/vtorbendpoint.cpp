/*
 * Turns the text of a reference into "host:port" without help from the ORB. The scheme picks the
 * way: corbaloc: and corbaname: addresses are cut out of the text itself, while an IOR: is decoded
 * from hex and walked with Cdr, once for the outer encapsulation and again for the IIOP profile
 * nested in it. Text that cannot be read yields an empty string.
 */
#include "fwlib/vtorbendpoint.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace {

// The default port of a corbaloc address without one.
const char kDefaultPort[] = "2809";

bool StartsWithNoCase(const char* text, const char* prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// "[iiop]:[major.minor@]host[:port]" up to the first ',', '/' or '#'.
std::string FromObjectAddress(const char* p) {
  if (StartsWithNoCase(p, "iiop:")) {
    p += 5;
  } else if (*p == ':') {
    ++p;
  } else {
    return "";  // rir: or another protocol
  }
  size_t n = std::strcspn(p, ",/#");
  std::string address(p, n);
  size_t at = address.find('@');
  if (at != std::string::npos) address.erase(0, at + 1);
  if (address.empty()) return "";
  // An IPv6 host is written in brackets and holds colons of its own.
  size_t close = address[0] == '[' ? address.find(']') : 0;
  if (close == std::string::npos) return "";
  // Searching from the closing bracket skips the colons inside: in "[::1]:5000" close is 4 and
  // colon 5. Other hosts are searched from 0.
  size_t colon = address.find(':', close);
  if (colon == std::string::npos) return address + ":" + kDefaultPort;
  if (colon + 1 == address.size()) return address + kDefaultPort;
  return address;
}

// A CDR encapsulation read from its bytes, in its own byte order.
class Cdr {
 public:
  // The lowest bit of the first octet gives the byte order, and reading starts behind it. With no
  // data pos_ is already past len_, so the reads test for that before they subtract. The bytes are
  // not copied and must outlive the reader.
  Cdr(const uint8_t* data, size_t len) : data_(data), len_(len) {
    if (len_ > 0) little_ = (data_[0] & 1) != 0;
    pos_ = 1;
  }
  bool Align(size_t n) {
    while (pos_ % n) ++pos_;
    return pos_ <= len_;
  }
  bool ULong(uint32_t* v) {
    // Alignment counts from the start of the encapsulation, so a ULong right after the first octet
    // sits at 4. Align fails when padding runs past the end, which keeps len_ - pos_ from
    // wrapping.
    if (!Align(4) || len_ - pos_ < 4) return false;
    const uint8_t* b = data_ + pos_;
    *v = little_ ? (b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24)
                 : (uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    pos_ += 4;
    return true;
  }
  bool UShort(uint16_t* v) {
    if (!Align(2) || len_ - pos_ < 2) return false;
    const uint8_t* b = data_ + pos_;
    *v = static_cast<uint16_t>(little_ ? (b[0] | b[1] << 8)
                                       : (b[0] << 8 | b[1]));
    pos_ += 2;
    return true;
  }
  bool Bytes(size_t n, const uint8_t** out) {
    if (pos_ > len_ || len_ - pos_ < n) return false;
    *out = data_ + pos_;
    pos_ += n;
    return true;
  }
  // A string: its length with the NUL, then the bytes.
  bool String(std::string* out) {
    uint32_t n = 0;
    const uint8_t* b = nullptr;
    // A length of 0 is refused because n - 1 would wrap.
    if (!ULong(&n) || n == 0 || !Bytes(n, &b)) return false;
    out->assign(reinterpret_cast<const char*>(b), n - 1);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
  bool little_ = false;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FromIor(const char* hex) {
  std::string bytes;
  for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
    int hi = HexValue(hex[0]);
    int lo = HexValue(hex[1]);
    if (hi < 0 || lo < 0) return "";
    bytes.push_back(static_cast<char>(hi << 4 | lo));
  }
  const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
  Cdr ior(data, bytes.size());
  std::string typeId;
  uint32_t profiles = 0;
  if (!ior.String(&typeId) || !ior.ULong(&profiles)) return "";
  // Each round has to read a tag and a length, so a huge count ends as soon as the bytes run out.
  for (uint32_t i = 0; i < profiles; ++i) {
    uint32_t tag = 0;
    uint32_t length = 0;
    const uint8_t* body = nullptr;
    if (!ior.ULong(&tag) || !ior.ULong(&length) || !ior.Bytes(length, &body)) {
      return "";
    }
    if (tag != 0) continue;  // not TAG_INTERNET_IOP
    // The body is an encapsulation of its own: byte order and alignment start afresh at its first
    // byte.
    Cdr profile(body, length);
    const uint8_t* version = nullptr;
    std::string host;
    uint16_t port = 0;
    if (!profile.Bytes(2, &version) || !profile.String(&host) ||
        !profile.UShort(&port)) {
      return "";
    }
    return host + ":" + std::to_string(port);
  }
  return "";
}

}  // namespace

std::string VtOrbEndpointOf(const char* reference) {
  if (reference == nullptr) return "";
  if (StartsWithNoCase(reference, "corbaloc:")) {
    return FromObjectAddress(reference + 9);
  }
  if (StartsWithNoCase(reference, "corbaname:")) {
    return FromObjectAddress(reference + 10);
  }
  if (StartsWithNoCase(reference, "IOR:")) return FromIor(reference + 4);
  return "";
}
