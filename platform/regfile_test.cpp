/*
 * Builds registry exports as strings in memory, hands them to ReadRegKey and compares what comes
 * back. A test joins a header, a section line and value lines; Read parses that text for one key,
 * and Describe turns one value into a line of type and bytes, which is compared with an
 * expectation printed the same way. Table-driven tests give each case a text of its own, so the
 * cases do not depend on one another. Whole UTF-16LE files come from the encoder in
 * regfile_testing.h or, in one test, from a small encoder written on the spot.
 */
#include "platform/regfile.h"

#include "platform/regfile_testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vtplat::ReadRegKey;
using vtplat::RegKeyData;

// The key that Read looks up unless told otherwise. kSection spells the same path in brackets, so
// the two must change together or the lookups below find nothing.
const char kKey[] =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion";
// The blank line after the header mirrors a real export. Texts are built by putting this first,
// because the header has to be the first line.
const std::string kHead = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kSection =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n";

// Passes the size explicitly, so a NUL inside text reaches the reader instead of ending the input
// there.
RegKeyData Read(const std::string& text, const std::string& key = kKey) {
  return ReadRegKey(text.data(), text.size(), key);
}

// The value's type and bytes, or "missing".
std::string Describe(const RegKeyData& k, const std::string& name) {
  // Names are compared exactly here, although the reader ignores case, so a test must ask for the
  // spelling it expects to be kept. The first match is returned. Joining type and data lets one
  // EXPECT_EQ check both, and "missing" cannot be mistaken for a value, since those begin with the
  // type number and a colon.
  for (const auto& v : k.values) {
    if (v.name == name)
      return std::to_string(v.type) + ":" + testing::PrintToString(v.data);
  }
  return "missing";
}

// Uses the same printer as Describe, so the two sides of a comparison match when the bytes do, and
// NULs and high bytes stay visible in a failure message.
std::string Bytes(const std::string& b) { return testing::PrintToString(b); }

TEST(RegFile, ValueForms) {
  struct Case {
    const char* line;
    const char* name;
    DWORD type;
    // A std::string rather than a char pointer, because the expected bytes contain NULs. The
    // explicit lengths in the table count the terminator: "FW1" and its NUL make 4.
    std::string data;
  };
  // The dword digits are written most significant first but stored little-endian, so 12345678
  // becomes 78 56 34 12. Fewer than eight digits are padded with zeros at the high end, so dword:1
  // gives 01 00 00 00. An empty hex list is a value with no bytes, whereas an empty quoted text
  // still has its terminator.
  const Case cases[] = {
      {"\"DomainName\"=\"FW1\"", "DomainName", REG_SZ, std::string("FW1\0", 4)},
      {"\"Empty\"=\"\"", "Empty", REG_SZ, std::string("\0", 1)},
      {"\"P\"=\"C:\\\\Program Files\\\\x\"", "P", REG_SZ,
       std::string("C:\\Program Files\\x\0", 19)},
      {"\"Q\"=\"say \\\"hi\\\"\"", "Q", REG_SZ, std::string("say \"hi\"\0", 9)},
      {"\"name \\\"q\\\" \\\\\"=\"v\"", "name \"q\" \\", REG_SZ,
       std::string("v\0", 2)},
      {"\"semi\"=\"a;b\"", "semi", REG_SZ, std::string("a;b\0", 4)},
      {"\"N\"=dword:0000000a", "N", REG_DWORD, std::string("\x0a\0\0\0", 4)},
      {"\"N\"=dword:FFFFFFFF", "N", REG_DWORD,
       std::string("\xff\xff\xff\xff", 4)},
      {"\"N\"=DWORD:12345678", "N", REG_DWORD,
       std::string("\x78\x56\x34\x12", 4)},
      {"\"N\"=dword:1", "N", REG_DWORD, std::string("\x01\0\0\0", 4)},
      {"\"B\"=hex:01,02,ff", "B", REG_BINARY, std::string("\x01\x02\xff", 3)},
      {"\"B\"=hex:", "B", REG_BINARY, std::string()},
      {"\"Q\"=hex(b):01,00,00,00,00,00,00,00", "Q", REG_QWORD,
       std::string("\x01\0\0\0\0\0\0\0", 8)},
      // The string types in hex are UTF-16LE in a Version 5.00 file.
      {"\"S\"=hex(1):41,00,00,00", "S", REG_SZ, std::string("A\0", 2)},
      {"\"S\"=hex(1):41,00,42,00", "S", REG_SZ,
       std::string("AB", 2)},  // as stored, no terminator
      {"\"M\"=hex(7):61,00,00,00,00,00", "M", REG_MULTI_SZ,
       std::string("a\0\0", 3)},
      {"@=\"default\"", "", REG_SZ, std::string("default\0", 8)},
      {"\"sp\" = \"blanks\"  ", "sp", REG_SZ, std::string("blanks\0", 7)},
  };
  for (const Case& c : cases) {
    // One value per file, which is why several cases can share a name such as N without the later
    // one replacing the earlier.
    RegKeyData k = Read(kHead + kSection + c.line + "\r\n");
    EXPECT_TRUE(k.exists);
    EXPECT_EQ(Describe(k, c.name), std::to_string(c.type) + ":" + Bytes(c.data))
        << c.line;
  }
}

// What RegQueryValueExA must see for the hex forms: in a Version 5.00 file
// the string types are UTF-16LE text and arrive as UTF-8 with the
// terminators they were stored with; in a REGEDIT4 file, and for every
// other type, the listed bytes are the data.
TEST(RegFile, HexStringTypesFollowTheFileVersion) {
  struct Case {
    const char* header;
    const char* data;
    DWORD type;
    std::string expected;
  };
  const char* const v5 = "Windows Registry Editor Version 5.00";
  const char* const v4 = "REGEDIT4";
  // The same list can give different data under the two headers: 41,42 is one UTF-16LE unit under
  // v5 but the two characters AB under v4. A surrogate pair has to be joined before conversion:
  // 3d,d8,00,de is D83D DE00, and 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80
  // in UTF-8. The number in hex(...) is itself hexadecimal and may have leading zeros, so
  // hex(0002) is type 2 and hex(101) is 0x101.
  const Case cases[] = {
      {v5, "hex(1):", REG_SZ, ""},
      {v5, "hex(1):00,00", REG_SZ, std::string("\0", 1)},
      {v5, "hex(1):e9,00,00,00", REG_SZ, std::string("\xC3\xA9\0", 3)},
      {v5, "hex(1):41,42", REG_SZ, "\xE4\x89\x81"},  // one unit, U+4241
      {v5, "HEX(2):25,00,50,00,25,00,2f,00,78,00,00,00", REG_EXPAND_SZ,
       std::string("%P%/x\0", 6)},  // never expanded
      {v5, "hex(0002):41,00,00,00", REG_EXPAND_SZ, std::string("A\0", 2)},
      {v5, "hex(7):61,00,00,00,62,00,63,00,00,00,00,00", REG_MULTI_SZ,
       std::string("a\0bc\0\0", 6)},
      {v5, "hex(7):00,00", REG_MULTI_SZ, std::string("\0", 1)},
      {v5, "hex(1):3d,d8,00,de,00,00", REG_SZ,
       std::string("\xF0\x9F\x98\x80\0", 5)},
      {v5, "hex(1):ac,20,00,00", REG_SZ, std::string("\xE2\x82\xAC\0", 4)},
      // Units that are no character become U+FFFD; the rest still reads.
      {v5, "hex(1):3d,d8,41,00,00,00", REG_SZ,
       std::string("\xEF\xBF\xBD"
                   "A\0",
                   5)},
      {v5, "hex(1):00,de,00,00", REG_SZ, std::string("\xEF\xBF\xBD\0", 4)},
      {v5, "hex(1):41,00,3d,d8", REG_SZ, "A\xEF\xBF\xBD"},
      {v5, "hex(1):41,00,42", REG_SZ, "A\xEF\xBF\xBD"},
      // Other types keep their bytes.
      {v5, "hex:41,00,42,00", REG_BINARY, std::string("A\0B\0", 4)},
      {v5, "hex(0):41,00", 0, std::string("A\0", 2)},
      {v5, "hex(3):41,00", REG_BINARY, std::string("A\0", 2)},
      {v5, "hex(4):41,00,00,00", REG_DWORD, std::string("A\0\0\0", 4)},
      {v5, "hex(6):41,00", 6, std::string("A\0", 2)},
      {v5, "hex(101):41,00", 0x101, std::string("A\0", 2)},
      // REGEDIT4: single bytes, kept as listed.
      {v4, "hex(1):41,42", REG_SZ, "AB"},
      {v4, "hex(1):e9,00", REG_SZ, std::string("\xE9\0", 2)},
      {v4, "hex(2):25,50,25,00", REG_EXPAND_SZ, std::string("%P%\0", 4)},
      {v4, "hex(7):61,00,62,00,00", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {v4, "hex(1):3d,d8", REG_SZ, "\x3d\xd8"},
  };
  for (const Case& c : cases) {
    const std::string line = std::string("\"V\"=") + c.data;
    RegKeyData k = Read(std::string(c.header) + "\r\n\r\n" + kSection + line +
                        "\r\n");
    EXPECT_EQ(Describe(k, "V"),
              std::to_string(c.type) + ":" + Bytes(c.expected))
        << c.header << " " << line;
  }
}

// A file exactly as regedit exports it reads like the same values in a
// plain text file: UTF-16LE with its mark, CR LF, the installation
// directory as REG_EXPAND_SZ in a hex list wrapped over several lines.
TEST(RegFile, RegeditExportReadsLikeTheTextForm) {
  // The accented letter and the euro sign take two and three bytes in UTF-8 but one unit each in
  // UTF-16, so a mix-up of the two lengths shows. The sixty letters at the end make the hex list
  // long enough to wrap.
  const std::string dir = "/srv/vt suite/\xC3\xA9quipe/\xE2\x82\xAC/" +
                          std::string(60, 'd');
  const std::string domain = "FW\xC3\xA9";
  const std::string text = kHead + kSection + "\"DM FullPathName\"=\"" + dir +
                           "\"\r\n"
                           "\"DomainName\"=\"" +
                           domain +
                           "\"\r\n"
                           "\"Count\"=dword:0000000a\r\n";
  // The NUL is appended before encoding because a hex list holds its terminator explicitly, while
  // for the quoted form in text the reader supplies it.
  const std::string exported = vtplat::RegeditFile(
      kHead + kSection +
      vtplat::RegeditHexLine("\"DM FullPathName\"=hex(2):",
                             vtplat::Utf16Le(dir + std::string(1, '\0'))) +
      "\r\n" +
      vtplat::RegeditHexLine("\"DomainName\"=hex(1):",
                             vtplat::Utf16Le(domain + std::string(1, '\0'))) +
      "\r\n"
      "\"Count\"=dword:0000000a\r\n\r\n");
  // RegeditFile returns an empty string for malformed UTF-8, so this separates a mistake in the
  // test's own text from a fault in the reader.
  ASSERT_FALSE(exported.empty());
  // Looks for the continuation itself as UTF-16LE: backslash, CR, LF and two blanks, two bytes
  // each. Without a wrap the test would pass while leaving continued lists unexercised.
  ASSERT_NE(exported.find(std::string("\\\0\r\0\n\0 \0 \0", 10)),
            std::string::npos)
      << "the list is not wrapped";

  RegKeyData plain = Read(text);
  RegKeyData wide = Read(exported);
  // Has to be an ASSERT, since the loop indexes both vectors with the same i.
  ASSERT_EQ(wide.values.size(), plain.values.size());
  // Values are paired by position, so both forms must also yield the same order. Types are left
  // out here because they differ on purpose: the directory is REG_SZ when quoted and REG_EXPAND_SZ
  // in hex, as checked after the loop.
  for (size_t i = 0; i < plain.values.size(); ++i) {
    EXPECT_EQ(wide.values[i].name, plain.values[i].name);
    EXPECT_EQ(Bytes(wide.values[i].data), Bytes(plain.values[i].data))
        << plain.values[i].name;
  }
  EXPECT_EQ(Describe(wide, "DM FullPathName"),
            "2:" + Bytes(dir + std::string(1, '\0')));
  EXPECT_EQ(Describe(wide, "DomainName"),
            "1:" + Bytes(domain + std::string(1, '\0')));
}

// The test writer breaks hex lists as regedit does, and every break reads.
TEST(RegFile, WrappedHexListsOfAnyLengthReadWhole) {
  for (size_t n = 0; n <= 120; ++n) {
    std::string bytes;
    // Multiplying by the odd number 37 gives different byte values for all 120 positions, so a
    // lost, repeated or swapped byte changes the result.
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i * 37));
    const std::string line = vtplat::RegeditHexLine("\"Bin\"=hex:", bytes);
    size_t start = 0, lines = 0;
    // Walks the physical lines of the list. On the last one find gives npos, which substr takes as
    // "to the end", and the loop stops before asking for a trailing backslash.
    for (;;) {
      size_t end = line.find("\r\n", start);
      std::string part = line.substr(
          start, end == std::string::npos ? end : end - start);
      EXPECT_LE(part.size(), 80u) << n;
      if (lines > 0) {
        EXPECT_EQ(part.compare(0, 2, "  "), 0) << n;
      }
      ++lines;
      if (end == std::string::npos) break;
      EXPECT_EQ(part.back(), '\\') << n;
      start = end + 2;
    }
    // The lead takes 10 columns and each byte with its comma 3. With 23 bytes the last one ends at
    // column 10 + 22 * 3 + 2 = 78 and fits; a 24th would end at 10 + 23 * 3 + 2 = 81, past the
    // limit of 80, so the first wrap comes at n = 24.
    EXPECT_EQ(lines > 1, n > 23) << n;
    // The value behind the list shows that the reader stopped at the end of the list and did not
    // take the next line for a continuation.
    RegKeyData k = Read(kHead + kSection + line +
                        "\r\n\"After\"=dword:00000001\r\n");
    EXPECT_EQ(Describe(k, "Bin"), "3:" + Bytes(bytes)) << n;
    EXPECT_NE(Describe(k, "After"), "missing") << n;
  }
}

// The REG_MULTI_SZ regedit writes: each string's terminator and the final one.
TEST(RegFile, MultiStringKeepsEveryTerminator) {
  // 13 bytes: four letters and a NUL, six bytes for the second word with its two-byte letter, then
  // its NUL and the closing one. The length is given because the literal has NULs inside.
  const std::string strings("eins\0zw\xC3\xB6lf\0\0", 13);
  RegKeyData k = Read(vtplat::RegeditFile(
      kHead + kSection +
      vtplat::RegeditHexLine("\"M\"=hex(7):", vtplat::Utf16Le(strings)) +
      "\r\n"));
  EXPECT_EQ(Describe(k, "M"), "7:" + Bytes(strings));
}

TEST(RegFile, HexListsContinueAfterATrailingBackslash) {
  // One continuation ends in CR LF and the other in a bare LF, so both line ends must be accepted
  // inside a single list. The last line has no backslash and closes it.
  RegKeyData k = Read(kHead + kSection +
                      "\"B\"=hex:01,02,\\\r\n"
                      "  03,04,\\\n"
                      "  05\r\n"
                      "\"After\"=\"x\"\r\n");
  EXPECT_EQ(Describe(k, "B"),
            "3:" + Bytes(std::string("\x01\x02\x03\x04\x05", 5)));
  EXPECT_EQ(Describe(k, "After"), "1:" + Bytes(std::string("x\0", 2)));
}

TEST(RegFile, BothHeadersAndMarksAreAccepted) {
  const std::string body = kSection + "\"V\"=\"1\"\r\n";
  struct Case {
    std::string text;
    bool found;
  };
  // Blanks after the header text are tolerated, but nothing except a byte order mark may come
  // before it. In the rejected cases the section is intact, so only the header can be the reason
  // that the key is not found.
  const Case cases[] = {
      {kHead + body, true},
      {"REGEDIT4\n\n" + body, true},
      {"\xEF\xBB\xBF" + kHead + body, true},
      {"Windows Registry Editor Version 5.00  \n" + body, true},
      {"REGEDIT5\n" + body, false},
      {"\n" + kHead + body, false},  // header must be the first line
      {body, false},
      {"", false},
  };
  for (const Case& c : cases) {
    RegKeyData k = Read(c.text);
    EXPECT_EQ(k.exists, c.found) << testing::PrintToString(c.text);
    EXPECT_EQ(Describe(k, "V") != "missing", c.found);
  }
}

TEST(RegFile, Utf16LittleEndianExportIsRead) {
  std::string utf8 = kHead + kSection + "\"V\"=\"\xC3\xA9t\xC3\xA9\"\r\n";
  // Encode as UTF-16LE with its mark (every character here is in the BMP).
  std::string u16 = "\xFF\xFE";
  // Handles one-byte and two-byte sequences only, which is enough for this text; longer ones would
  // be encoded wrongly. For C3 A9 the result is (0x03 << 6) | 0x29 = 0xE9, written as E9 00.
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned cp = c;
    if (c >= 0xC0) {
      cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      i += 2;
    } else {
      ++i;
    }
    u16.push_back(static_cast<char>(cp & 0xFF));
    u16.push_back(static_cast<char>(cp >> 8));
  }
  RegKeyData k = Read(u16);
  EXPECT_EQ(Describe(k, "V"),
            "1:" + Bytes(std::string("\xC3\xA9t\xC3\xA9\0", 6)));
}

TEST(RegFile, KeysAndNamesIgnoreCaseAndLaterValuesWin) {
  // The first section differs from kSection in case and by a trailing backslash, yet has to count
  // as the same key. The section between them uses the same value name, so a reader that ignored
  // section boundaries would mix its value in.
  RegKeyData k = Read(
      kHead +
      "[hkey_local_machine\\software\\CORVANE\\vtsuite\\currentversion\\]\n"
      "\"Dup\"=\"first\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
      "\"Dup\"=\"other key\"\n" +
      kSection + "\"DUP\"=\"second\"\n");
  EXPECT_TRUE(k.exists);
  // One entry, not two: the names Dup and DUP are the same value, and the later data replaces the
  // earlier.
  ASSERT_EQ(k.values.size(), 1u);
  EXPECT_EQ(k.values[0].data, std::string("second\0", 7));
}

TEST(RegFile, ParentsOfAKeyExist) {
  const std::string text = kHead + kSection + "\"V\"=\"1\"\n";
  struct Case {
    const char* key;
    bool exists;
  };
  const Case cases[] = {
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane", true},
      {"HKEY_LOCAL_MACHINE\\software\\corvane\\VtSuite", true},
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan",
       false},  // a prefix is not a parent
      {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\Cluster",
       false},
  };
  for (const Case& c : cases) {
    RegKeyData k = Read(text, c.key);
    EXPECT_EQ(k.exists, c.exists) << c.key;
    // A parent exists only because a section below it does, so it must not show the values of that
    // section.
    EXPECT_TRUE(k.values.empty()) << c.key;
  }
}

TEST(RegFile, DamagedLinesAreSkippedAndTheRestIsRead) {
  const std::string good = "\"Good\"=\"yes\"\n";
  // Each entry is a complete line with its own line end, put in front of a good line in the same
  // section. Entries with NULs need an explicit length. The dword with nine digits is too long for
  // 32 bits, and the two very long lines check that size alone does no harm.
  const std::string damaged[] = {
      "\"Open\"=\"no end\n",
      "\"Bad escape\"=\"C:\\Temp\"\n",
      "\"Trailing\"=\"v\" junk\n",
      "\"NoEquals\" \"v\"\n",
      "\"Unquoted name=\"v\"\n",
      "Bare=\"v\"\n",
      "\"D\"=dword:\n",
      "\"D\"=dword:123456789\n",
      "\"D\"=dword:12g4\n",
      "\"H\"=hex:1,,2\n",
      "\"H\"=hex:123\n",
      "\"H\"=hex:zz\n",
      "\"H\"=hex(:01\n",
      "\"H\"=hex():01\n",
      "\"H\"=hex(b)01\n",
      "\"H\"=hex(123456789):01\n",
      "\"Del\"=-\n",
      "\"X\"=str:abc\n",
      "\"E\"=\n",
      "=\"v\"\n",
      "\"\n",
      "\\\n",
      std::string("\"Nul\0\"=\"v\"\n", 11),
      std::string("\0\0\0\0\xff\xfe\x01\n", 8),
      "\x80\x81\x82\x83\n",
      std::string(100000, 'A') + "\n",
      std::string(100000, '"') + "\n",
  };
  for (const std::string& d : damaged) {
    RegKeyData k = Read(kHead + kSection + d + good);
    EXPECT_EQ(Describe(k, "Good"), "1:" + Bytes(std::string("yes\0", 4)))
        << testing::PrintToString(d.substr(0, 40));
    // A count of one proves that nothing of the damaged line was stored, not even under a mangled
    // name.
    EXPECT_EQ(k.values.size(), 1u) << testing::PrintToString(d.substr(0, 40));
  }
}

TEST(RegFile, MalformedSectionLineEndsTheSection) {
  const std::string broken[] = {
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Broken\n",
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\n",
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X] tail\n",
      "[\n",
      "[]\n",
      std::string(5000, '[') + "\n",
  };
  for (const std::string& b : broken) {
    // A stands before the broken line, B directly after it and C after the section has been opened
    // again. B must vanish, since its real owner is unknown, while A and C show that the damage
    // reaches no further.
    RegKeyData k = Read(kHead + kSection + "\"A\"=\"1\"\n" + b +
                        "\"B\"=\"2\"\n" + kSection + "\"C\"=\"3\"\n");
    EXPECT_NE(Describe(k, "A"), "missing") << b.substr(0, 40);
    EXPECT_EQ(Describe(k, "B"), "missing") << b.substr(0, 40);
    EXPECT_NE(Describe(k, "C"), "missing") << b.substr(0, 40);
  }
}

TEST(RegFile, TruncatedFilesNeverReadPastTheEnd) {
  const std::string full = kHead + kSection +
                           "\"DomainName\"=\"FW1\"\r\n"
                           "\"B\"=hex:01,02,\\\r\n  03\r\n"
                           "\"N\"=dword:0000000a\r\n";
  // Every prefix: no crash, a quoted value is whole or absent, and a cut
  // list is at most as long as the whole one.
  for (size_t n = 0; n <= full.size(); ++n) {
    std::string cut = full.substr(0, n);
    RegKeyData k = Read(cut);
    std::string d = Describe(k, "DomainName");
    // A cut inside the quotes must give no value at all rather than a shortened text such as FW.
    EXPECT_TRUE(d == "missing" || d == "1:" + Bytes(std::string("FW1\0", 4)))
        << n;
    std::string b = Describe(k, "B");
    bool shortList = false;
    for (const auto& v : k.values) {
      // A cut after hex:01 leaves a valid shorter list, which cannot be told from a complete one,
      // so up to three bytes are accepted here.
      if (v.name == "B") shortList = v.type == REG_BINARY && v.data.size() <= 3;
    }
    EXPECT_TRUE(b == "missing" || shortList) << n << " " << b;
  }
  // A list whose continuation never comes is dropped.
  RegKeyData k = Read(kHead + kSection + "\"B\"=hex:01,02,\\");
  EXPECT_EQ(Describe(k, "B"), "missing");
}

TEST(RegFile, ValuesOutsideAnySectionBelongToNoKey) {
  // The section follows the value, so the key exists but must stay empty: a value is never
  // credited to a section that comes later.
  RegKeyData k = Read(kHead + "\"V\"=\"1\"\n" + kSection);
  EXPECT_TRUE(k.exists);
  EXPECT_TRUE(k.values.empty());
}

}  // namespace
