/*
 * Runs the registry layer, the work-directory lookup and the address converters, and checks three
 * things together: the return value, the caller's output and the trace records. Tests write
 * registry text through the fixture's TestInstall, make the call, then compare what the trace
 * recorder collected. Outputs are usually filled with a marker first, so that a write on a failing
 * path shows up. Two parameterised suites take the DWORD and string lookups through stored types
 * and lengths; plain tests cover keys, selectors, directories and addresses.
 */
#include "nmregutil/nmregutil.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "nmutil/nmreg.h"
#include "trace/nmtrc_recorder.h"
#include "nmutil/nmreg_testing.h"
#include "platform/registry.h"
#include "platform/testparam.h"

namespace {

class NMregUtilTest : public ::testing::Test {
 protected:
  // The recorder is reached through free functions, not through the fixture, so it is emptied here
  // to keep records of an earlier test out of this one.
  void SetUp() override { TrcRecorderClear(); }

  // The messages traced so far; each must be a level-1 record of nmutil.
  std::vector<std::string> Traced() const {
    // Reading does not clear the recorder: a second call in the same test returns the earlier
    // messages again, so loops that expect one message clear it themselves. The checks are
    // non-fatal, so the texts are still returned for comparison when one fails.
    std::vector<std::string> messages;
    for (const TrcRecord& r : TrcRecords()) {
      EXPECT_EQ(1u, r.level);
      EXPECT_EQ(".\\nmutil", r.file);
      EXPECT_NE(0u, r.line);
      messages.push_back(r.text);
    }
    return messages;
  }

  // gtest builds a new fixture for each test, so this member is constructed anew before SetUp
  // runs.
  nmtest::TestInstall install_{NMregTestLayout()};
};

using Messages = std::vector<std::string>;

// RC=2 is ERROR_FILE_NOT_FOUND and RC=234 is ERROR_MORE_DATA. The closing CR LF belongs to the
// traced text and is compared too.
const std::string kQueryMissing = "ERROR: RegQueryValueEx() failed(RC=2).\r\n";
const std::string kQueryTooLong =
    "ERROR: RegQueryValueEx() failed(RC=234).\r\n";
const std::string kOpenMissing = "ERROR: RegOpenKeyEx() failed(RC=2).\r\n";

// --- generic lookups -------------------------------------------------------

struct DwordCase {
  const char* name;
  // Right-hand side of the registry line, inserted as it stands, so a row chooses the stored type
  // as well as the data.
  std::string rhs;
  int result;
  // Compared only when result is 1; a failing row expects the marker instead.
  DWORD value;
  Messages traces;
};

// A table of cases over the fixture above.
template <class Case>
class NMregUtilTable : public NMregUtilTest,
                       public ::testing::WithParamInterface<Case> {};

using GetDwordTest = NMregUtilTable<DwordCase>;

TEST_P(GetDwordTest, ReadsFourBytesOfAnyType) {
  const DwordCase& c = GetParam();
  install_.WriteRegistryText(std::string(kRegRiraviKey) + "\"Value\"=" + c.rhs +
                             "\r\n");
  // The marker must come back unchanged from a failing row.
  DWORD value = 0xDEADBEEF;
  EXPECT_EQ(c.result, NMregGetDword(NMREG_KEY_RIRAVI, "Value", &value));
  EXPECT_EQ(c.result ? c.value : 0xDEADBEEF, value);
  EXPECT_EQ(c.traces, Traced());
}

// Four bytes are read in little-endian order: 01,02,03,04 gives 0x04030201, and "abc" with its
// terminator is 61 62 63 00, giving 0x00636261. Two bytes leave the upper half zero. The
// eight-byte value does not fit in a DWORD and fails with RC=234.
INSTANTIATE_TEST_SUITE_P(
    NMregTypes, GetDwordTest,
    ::testing::Values(
        DwordCase{"Dword", "dword:0000000a", 1, 10, {}},
        DwordCase{"Binary4", "hex:01,02,03,04", 1, 0x04030201u, {}},
        DwordCase{"Text3", "\"abc\"", 1, 0x00636261u, {}},
        DwordCase{"Short", "hex:01,02", 1, 0x0201u, {}},
        DwordCase{
            "Qword", "hex(b):01,00,00,00,00,00,00,00", 0, 0, {kQueryTooLong}}),
    vtplat::NameOfParam());

struct StringCase {
  const char* name;
  std::string rhs;
  int result;
  std::string value;
  Messages traces;
};

using GetStringTest = NMregUtilTable<StringCase>;

TEST_P(GetStringTest, ReadsTextBelowTheBufferSize) {
  const StringCase& c = GetParam();
  install_.WriteRegistryText(std::string(kRegProductKey) +
                             "\"Value\"=" + c.rhs + "\r\n");
  // The marker tells a failed call, which leaves it standing, from a successful read of an empty
  // value, which replaces it.
  CString value("unchanged");
  EXPECT_EQ(c.result, NMregGetString(NMREG_KEY_PRODUCT, "Value", &value));
  EXPECT_EQ(c.result ? c.value : std::string("unchanged"),
            std::string(static_cast<const char*>(value)));
  EXPECT_EQ(c.traces, Traced());
}

// The limit counts stored bytes. 258 characters plus terminator make 259 and pass; 259 plus
// terminator make 260, fill the buffer and are refused by NMregQueryString itself. Without a
// stored terminator 259 characters pass and 260 fail. 300 characters exceed the buffer, so the
// registry call reports the error; both refusals give the same RC=234 message.
INSTANTIATE_TEST_SUITE_P(
    NMregLengths, GetStringTest,
    ::testing::Values(StringCase{"Text", "\"hello\"", 1, "hello", {}},
                      StringCase{"Empty", "\"\"", 1, "", {}},
                      StringCase{"Chars258",
                                 RegQuote(std::string(258, 's')),
                                 1,
                                 std::string(258, 's'),
                                 {}},
                      StringCase{"Chars259FillsBuffer",
                                 RegQuote(std::string(259, 's')),
                                 0,
                                 "",
                                 {kQueryTooLong}},
                      StringCase{"Unterminated259",
                                 RegSzHex(std::string(259, 's')),
                                 1,
                                 std::string(259, 's'),
                                 {}},
                      StringCase{"Unterminated260",
                                 RegSzHex(std::string(260, 's')),
                                 0,
                                 "",
                                 {kQueryTooLong}},
                      StringCase{"Chars300",
                                 RegQuote(std::string(300, 's')),
                                 0,
                                 "",
                                 {kQueryTooLong}}),
    vtplat::NameOfParam());

TEST_F(NMregUtilTest, MissingValueTracesOnceAndClosesTheKey) {
  // The key exists but holds no value, so the open succeeds and RC=2 comes from the query.
  install_.WriteRegistryText(kRegClusterKey);
  CString text("unchanged");
  DWORD value = 7;
  EXPECT_EQ(0, NMregGetString(NMREG_KEY_CLUSTER, "Nope", &text));
  EXPECT_EQ(0, NMregGetDword(NMREG_KEY_CLUSTER, "Nope", &value));
  // A close failure would add its own record.
  EXPECT_EQ((Messages{kQueryMissing, kQueryMissing}), Traced());
  EXPECT_STREQ("unchanged", text);
  EXPECT_EQ(7u, value);
}

TEST_F(NMregUtilTest, MissingKeyTracesTheOpen) {
  // Only the product key exists, so the open of the selected key fails and GetFromKey returns
  // before querying: one record, not two.
  install_.WriteRegistryText(kRegProductKey);
  CString text;
  EXPECT_EQ(0, NMregGetString(NMREG_KEY_RIRAVI, "Value", &text));
  EXPECT_EQ(Messages{kOpenMissing}, Traced());
}

TEST_F(NMregUtilTest, UnknownSelectorFailsWithoutTrace) {
  // The value does exist under selector 0, so treating an unknown selector as the product key
  // would be noticed.
  install_.WriteRegistryText(std::string(kRegProductKey) +
                             "\"Value\"=dword:00000001\r\n");
  CString text("unchanged");
  DWORD value = 7;
  EXPECT_EQ(0, NMregGetString(3, "Value", &text));
  EXPECT_EQ(0, NMregGetDword(3, "Value", &value));
  EXPECT_TRUE(Traced().empty());
  EXPECT_STREQ("unchanged", text);
  EXPECT_EQ(7u, value);
}

TEST_F(NMregUtilTest, SelectorsNameTheirKeys) {
  // The same value name carries a different text under each key, so a selector mapped to the wrong
  // key returns the wrong word.
  install_.WriteRegistryText(
      std::string(kRegProductKey) + "\"V\"=\"product\"\r\n" + kRegClusterKey +
      "\"V\"=\"cluster\"\r\n" + kRegRiraviKey + "\"V\"=\"nm\"\r\n");
  const char* expected[] = {"product", "cluster", "nm"};
  // The selector doubles as the index into expected, so the array must follow the order of the
  // NMREG_KEY_ numbers.
  for (unsigned short selector = 0; selector < 3; ++selector) {
    CString text;
    ASSERT_EQ(1, NMregGetString(selector, "V", &text));
    EXPECT_STREQ(expected[selector], text);
  }
  EXPECT_TRUE(Traced().empty());
}

// Calls the three steps directly, without GetFromKey, so the caller holds the handle and has to
// close it.
TEST_F(NMregUtilTest, OpenQueryCloseSeparately) {
  install_.WriteRegistryText(std::string(kRegProductKey) + "\"V\"=\"x\"\r\n");
  HKEY key = nullptr;
  ASSERT_EQ(1, NMregOpenKey(NMREG_PRODUCT_KEY, &key));
  CString text;
  EXPECT_EQ(1, NMregQueryString(key, "V", &text));
  EXPECT_STREQ("x", text);
  EXPECT_EQ(1, NMregCloseKey(key));
  EXPECT_TRUE(Traced().empty());
  // The handle is gone now: the platform refuses it.
  EXPECT_EQ(0, NMregCloseKey(key));
  // RC=6 is ERROR_INVALID_HANDLE.
  EXPECT_EQ(Messages{"ERROR: RegCloseKey() failed(RC=6).\r\n"}, Traced());
}

// --- work directories -------------------------------------------------------

struct RootDirCase {
  unsigned short kind;
  int result;
  // Expected text afterwards; for a failing row this is the marker the loop puts in.
  const char* dir;
};

TEST_F(NMregUtilTest, RootDirBelowTheClusterDirectory) {
  // Both directories are present and differ, so a result beginning with "E" shows that the cluster
  // value was preferred.
  install_.WriteRegistryText(std::string(kRegProductKey) +
                             "\"DM FullPathName\"=\"D\"\r\n" + kRegClusterKey +
                             "\"Cluster DM FullPathName\"=\"E\"\r\n");
  const RootDirCase cases[] = {{NMPO_DIR_SV, 1, "E\\DoRadove\\po\\sv"},
                               {NMPO_DIR_PM, 1, "E\\DoRadove\\po\\pm"},
                               {NMPO_DIR_TMP, 1, "E\\DoRadove\\tmp"},
                               {3, 0, "unchanged"}};
  for (const RootDirCase& c : cases) {
    CString dir("unchanged");
    EXPECT_EQ(c.result, NMPO_RootDir(c.kind, &dir)) << c.kind;
    EXPECT_STREQ(c.dir, dir);
  }
  EXPECT_TRUE(Traced().empty());
}

TEST_F(NMregUtilTest, RootDirFallsBackToTheInstallDirectory) {
  // With no cluster key the lookup falls back to the product key. The mixed separators in the
  // expected text are right: the stored value is kept and the code joins with backslashes.
  install_.WriteRegistryText(std::string(kRegProductKey) +
                             "\"DM FullPathName\"=\"/opt/vt\"\r\n");
  CString dir;
  ASSERT_EQ(1, NMPO_RootDir(NMPO_DIR_TMP, &dir));
  EXPECT_STREQ("/opt/vt\\DoRadove\\tmp", dir);
}

TEST_F(NMregUtilTest, RootDirWithoutInstallDirectoryIsTraced) {
  // 251 characters, the added backslash and the eight of "DoRadove" make 260, which is not below
  // the 260-byte buffer. With 250 the path would be 259 long and fit.
  const std::string tooLong = std::string(kRegProductKey) +
                              "\"DM FullPathName\"=" +
                              RegQuote(std::string(251, 'd')) + "\r\n";
  // No directory at all, and one whose "DoRadove" path does not fit in 260.
  for (const std::string& registry : {std::string(kRegProductKey), tooLong}) {
    // Needed in each pass, because Traced would otherwise also return the message of the previous
    // one.
    TrcRecorderClear();
    install_.WriteRegistryText(registry);
    CString dir("unchanged");
    EXPECT_EQ(0, NMPO_RootDir(NMPO_DIR_SV, &dir));
    EXPECT_STREQ("unchanged", dir);
    EXPECT_EQ(Messages{"NMPO_RootDir: NMregGetInstallDirEx failed.\r\n"},
              Traced());
  }
}

// --- address converters -----------------------------------------------------

TEST_F(NMregUtilTest, InetAddrTakesDottedAddresses) {
  DWORD addr = 0;
  ASSERT_EQ(1, NMinetAddr("127.0.0.1", &addr));
  // The result is in network byte order, so the expected constant goes through htonl: in memory
  // the bytes are 7F 00 00 01.
  EXPECT_EQ(htonl(INADDR_LOOPBACK), addr);
  ASSERT_EQ(1, NMinetAddr("10.1.2.3", &addr));
  EXPECT_EQ(htonl(0x0A010203u), addr);
  EXPECT_TRUE(Traced().empty());
}

TEST_F(NMregUtilTest, InetAddrRefusesOtherTexts) {
  for (const char* text :
       {"not an address", "255.255.255.255", "1.2.3.256", ""}) {
    TrcRecorderClear();
    // Marker: a refused text must leave it alone.
    DWORD addr = 42;
    EXPECT_EQ(0, NMinetAddr(text, &addr)) << text;
    EXPECT_EQ(42u, addr);
    EXPECT_EQ(Messages{std::string("ERROR: inet_addr(IP:\"") + text +
                       "\") returned INADDR_NONE.\r\n"},
              Traced());
  }
}

TEST_F(NMregUtilTest, InetNtoaGivesTheDottedForm) {
  // Exactly the room the longest dotted form needs: 15 characters and the terminator.
  char text[16];
  ASSERT_EQ(1, NMinetNtoa(htonl(INADDR_LOOPBACK), text));
  EXPECT_STREQ("127.0.0.1", text);
  // NMinetAddr refuses this address as text, but the opposite direction has no reserved value and
  // converts it.
  ASSERT_EQ(1, NMinetNtoa(htonl(0xFFFFFFFFu), text));
  EXPECT_STREQ("255.255.255.255", text);
  EXPECT_TRUE(Traced().empty());
}

}  // namespace
