/*
 * Checks endpoint extraction on literal corbaloc: and corbaname: texts and on IORs assembled in
 * memory. Writer lays out the bytes as CDR wants them, Ior nests a profile in a reference with it,
 * and Hex gives the text form that VtOrbEndpointOf takes apart again.
 */
#include "fwlib/vtorbendpoint.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

TEST(OrbEndpoint, CorbalocAndCorbanameGiveTheirFirstAddress) {
  struct {
    const char* reference;
    const char* endpoint;
  } cases[] = {
      {"corbaloc::127.0.0.1:20190/VtQS", "127.0.0.1:20190"},
      {"corbaloc::1.2@127.0.0.1:20190/VtQS", "127.0.0.1:20190"},
      {"corbaloc:iiop:1.2@host.example:7/VtQS", "host.example:7"},
      {"CORBALOC::qs:99/VtQS", "qs:99"},
      {"corbaloc::qs/VtQS", "qs:2809"},
      {"corbaloc::qs:/VtQS", "qs:2809"},
      {"corbaloc::[::1]:5000/VtQS", "[::1]:5000"},
      {"corbaloc::[::1]/VtQS", "[::1]:2809"},
      {"corbaloc::a:1,:b:2/VtQS", "a:1"},
      {"corbaname::127.0.0.1:2809#VtQS", "127.0.0.1:2809"},
      {"corbaloc:rir:/NameService", ""},
      {"corbaloc::/VtQS", ""},
      {"nonsense", ""},
      {"", ""},
      {nullptr, ""},
  };
  // The failing row is named by its reference; null needs a text of its own because streaming a
  // null char pointer is undefined.
  for (const auto& c : cases) {
    EXPECT_EQ(VtOrbEndpointOf(c.reference), c.endpoint)
        << (c.reference ? c.reference : "(null)");
  }
}

// A big-endian encapsulation written byte by byte.
class Writer {
 public:
  void Octet(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
  // Pads to a multiple of n counted from the first octet, so the byte order octet has to be
  // written before anything else.
  void Align(size_t n) {
    while (bytes_.size() % n) Octet(0);
  }
  void ULong(uint32_t v) {
    Align(4);
    for (int s = 24; s >= 0; s -= 8) Octet(static_cast<uint8_t>(v >> s));
  }
  void UShort(uint16_t v) {
    Align(2);
    Octet(static_cast<uint8_t>(v >> 8));
    Octet(static_cast<uint8_t>(v));
  }
  void String(const std::string& s) {
    ULong(static_cast<uint32_t>(s.size() + 1));
    bytes_ += s;
    Octet(0);
  }
  // Adds neither padding nor a length, so the caller writes the length first.
  void Raw(const std::string& s) { bytes_ += s; }
  const std::string& bytes() const { return bytes_; }
  std::string Hex() const {
    std::string out;
    char two[3];
    // Unsigned, so that a byte from 0x80 up prints as two digits and is not sign-extended.
    for (unsigned char c : bytes_) {
      std::snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
    return out;
  }

 private:
  std::string bytes_;
};

std::string Ior(bool withOtherProfileFirst) {
  // The profile gets its own Writer because its alignment counts from its own start, not from its
  // place in the IOR.
  Writer profile;
  profile.Octet(0);  // big-endian
  profile.Octet(1);  // IIOP 1.2
  profile.Octet(2);
  profile.String("10.1.2.3");
  profile.UShort(20190);
  Writer ior;
  ior.Octet(0);
  ior.String("IDL:VtFwqs/VTQS:1.0");
  ior.ULong(withOtherProfileFirst ? 2 : 1);
  if (withOtherProfileFirst) {
    ior.ULong(1);  // TAG_MULTIPLE_COMPONENTS
    ior.ULong(3);
    // Three bytes end this body at offset 43, so the next tag is found only by a reader that skips
    // one pad byte.
    ior.Raw("xyz");
  }
  ior.ULong(0);  // TAG_INTERNET_IOP
  ior.ULong(static_cast<uint32_t>(profile.bytes().size()));
  ior.Raw(profile.bytes());
  return "IOR:" + ior.Hex();
}

TEST(OrbEndpoint, IorGivesItsFirstIiopProfile) {
  EXPECT_EQ(VtOrbEndpointOf(Ior(false).c_str()), "10.1.2.3:20190");
  EXPECT_EQ(VtOrbEndpointOf(Ior(true).c_str()), "10.1.2.3:20190");
  std::string cut = Ior(false);
  // Six hex digits are three bytes: the profile still claims 20 bytes but 17 are left.
  cut.resize(cut.size() - 6);
  EXPECT_EQ(VtOrbEndpointOf(cut.c_str()), "");
  EXPECT_EQ(VtOrbEndpointOf("IOR:zz"), "");
  // A lone byte order octet, with no type id behind it.
  EXPECT_EQ(VtOrbEndpointOf("IOR:00"), "");
  // A profile of no bytes at all.
  Writer empty;
  empty.Octet(0);
  empty.String("IDL:VtFwqs/VTQS:1.0");
  empty.ULong(1);
  empty.ULong(0);
  empty.ULong(0);
  EXPECT_EQ(VtOrbEndpointOf(("IOR:" + empty.Hex()).c_str()), "");
  EXPECT_EQ(VtOrbEndpointOf("IOR:"), "");
}

}  // namespace
