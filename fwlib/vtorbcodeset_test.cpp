/*
 * Drives the registered code set directly on in-memory CDR streams, so no ORB is started and no
 * peer is needed. The tests that marshal pair it with omniORB's ISO-8859-1 transmission code set,
 * and the GIOP version that set was looked up for decides whether bytes pass as they are or are
 * converted. Strings handed back by unmarshalString belong to the test, which frees them with
 * CORBA::string_free.
 */
#include "fwlib/vtorbcodeset.h"

#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <omniORB4/codeSets.h>

#include <string>

namespace {

using omni::omniCodeSet;

const GIOP::Version kGiop10 = {1, 0};
const GIOP::Version kGiop12 = {1, 2};

// Registers on every call, which has an effect only the first time, so the tests can run alone or
// in any order.
omniCodeSet::NCS_C* Native() {
  VtOrbRegisterCodeSet();
  return omniCodeSet::getNCS_C(kVtOrbNativeCharCodeSet);
}

// A GIOP 1.0 string on the wire: the length word, then the bytes.
cdrMemoryStream Wire(CORBA::ULong size, const std::string& bytes) {
  // The size is written as given even where it disagrees with the bytes, which is how malformed
  // strings are built.
  cdrMemoryStream stream;
  stream.marshalULong(size);
  stream.put_octet_array(reinterpret_cast<const CORBA::Octet*>(bytes.data()),
                         static_cast<int>(bytes.size()));
  stream.rewindInputPtr();
  return stream;
}

TEST(OrbCodeSet, IsUtf8ToPeers) {
  omniCodeSet::NCS_C* native = Native();
  ASSERT_NE(nullptr, native);
  EXPECT_EQ(omniCodeSet::ID_UTF_8, native->id());
}

TEST(OrbCodeSet, Giop10StringsTravelAsTheirBytes) {
  omniCodeSet::NCS_C* native = Native();
  omniCodeSet::TCS_C* latin1 = omniCodeSet::getTCS_C(omniCodeSet::ID_8859_1,
                                                     kGiop10);
  ASSERT_TRUE(native != nullptr && latin1 != nullptr);
  // Out: UTF-8 beyond Latin-1 goes as it is, with its terminator.
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";
  cdrMemoryStream out;
  // Bound 0 sets no limit and length 0 has strlen find the length: 6 bytes here, so the length
  // word is 7.
  native->marshalString(out, latin1, 0, 0, japanese.c_str());
  out.rewindInputPtr();
  EXPECT_EQ(japanese.size() + 1, out.unmarshalULong());
  // In: a Latin-1 peer's byte stays that byte.
  cdrMemoryStream in = Wire(5, std::string("caf\xE9", 5));
  char* text = nullptr;
  EXPECT_EQ(4u, native->unmarshalString(in, latin1, 0, text));
  EXPECT_STREQ("caf\xE9", text);
  CORBA::string_free(text);
  // The round trip of the Japanese text.
  char* back = nullptr;
  // The length word was consumed by the check above, so reading starts over from it.
  out.rewindInputPtr();
  native->unmarshalString(out, latin1, 0, back);
  EXPECT_EQ(japanese, back);
  CORBA::string_free(back);
}

TEST(OrbCodeSet, MalformedGiop10StringsAreRefused) {
  struct Case {
    const char* what;
    CORBA::ULong size;
    std::string bytes;
    CORBA::ULong bound;
    CORBA::ULong minor;
  };
  // Size 4 means 3 characters, which exceeds the bound of 2; 0xFFFFFFFF is refused before memory
  // is allocated for it; "abcd" is read whole before its last byte proves not to be NUL.
  const Case cases[] = {
      {"no terminator", 4, "abcd", 0, omni::MARSHAL_StringNotEndWithNull},
      {"length beyond the message", 0xFFFFFFFFu, std::string("ab\0", 3), 0,
       omni::MARSHAL_PassEndOfMessage},
      {"longer than its bound", 4, std::string("abc\0", 4), 2,
       omni::MARSHAL_StringIsTooLong},
  };
  omniCodeSet::NCS_C* native = Native();
  omniCodeSet::TCS_C* latin1 = omniCodeSet::getTCS_C(omniCodeSet::ID_8859_1,
                                                     kGiop10);
  for (const Case& c : cases) {
    cdrMemoryStream in = Wire(c.size, c.bytes);
    char* text = nullptr;
    try {
      native->unmarshalString(in, latin1, c.bound, text);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const CORBA::MARSHAL& e) {
      EXPECT_EQ(c.minor, e.minor()) << c.what;
    }
    // The pointer is set only once all checks have passed, so a refused string leaves nothing to
    // free.
    EXPECT_EQ(nullptr, text) << c.what;
  }
  // An empty string sent without its terminator is taken as empty.
  cdrMemoryStream empty = Wire(0, "");
  char* text = nullptr;
  EXPECT_EQ(0u, native->unmarshalString(empty, latin1, 0, text));
  EXPECT_STREQ("", text);
  CORBA::string_free(text);
}

TEST(OrbCodeSet, NegotiatedTransmissionsConvertAsOmniOrbDoes) {
  // Over GIOP 1.2 with ISO-8859-1 negotiated, "é" is converted to E9 and
  // back, and a character Latin-1 lacks cannot be sent.
  omniCodeSet::NCS_C* native = Native();
  omniCodeSet::TCS_C* latin1 = omniCodeSet::getTCS_C(omniCodeSet::ID_8859_1,
                                                     kGiop12);
  ASSERT_NE(nullptr, latin1);
  cdrMemoryStream out;
  native->marshalString(out, latin1, 0, 0, "caf\xC3\xA9");
  out.rewindInputPtr();
  // Five UTF-8 bytes become four in ISO-8859-1, and the terminator makes the length word 5.
  EXPECT_EQ(5u, out.unmarshalULong());
  out.rewindInputPtr();
  char* back = nullptr;
  native->unmarshalString(out, latin1, 0, back);
  EXPECT_STREQ("caf\xC3\xA9", back);
  CORBA::string_free(back);
  cdrMemoryStream euro;
  EXPECT_THROW(native->marshalString(euro, latin1, 0, 0, "\xE2\x82\xAC"),
               CORBA::DATA_CONVERSION);
}

}  // namespace
