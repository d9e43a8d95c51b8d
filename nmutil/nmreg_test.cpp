/*
 * Runs the registry, path and [TRACE] lookups against a temporary installation whose registry and
 * ini files the tests write, replace and remove. Since a successful lookup fills a cache that is
 * not refreshed, the order of writing, first lookup and rewriting decides what a test proves, and
 * the tests count on starting with empty caches. Parameterised suites walk the size limits of the
 * caller's buffer and of the 2048-byte cache. The last tests compare complete set-ups through
 * SetupSeen, which opens caches of its own for each reading, and check the sample files.
 */
#include "nmutil/nmreg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nmutil/nmreg_testing.h"
#include "nmutil/nmregruncontext.h"
#include "platform/runcontext.h"
#include "platform/profile.h"
#include "platform/regfile_testing.h"
#include "platform/testparam.h"

namespace {

// rhs goes in unquoted, exactly as it stands after the equals sign, so callers can pass quoted
// text, hex bytes or a dword. The closing line break lets them append the cluster section
// directly.
std::string InstallValue(const std::string& rhs) {
  return std::string(kRegProductKey) + "\"DM FullPathName\"=" + rhs + "\r\n";
}

std::string DomainValue(const std::string& rhs) {
  return std::string(kRegProductKey) + "\"DomainName\"=" + rhs + "\r\n";
}

// A buffer pre-filled with a marker, to show which calls leave it alone.
struct Buffer {
  // Twice the size of the cache, so the longest text a lookup can return fits with markers left
  // behind it.
  char bytes[4096];
  Buffer() { std::memset(bytes, '#', sizeof(bytes)); }
  bool Untouched(size_t n) const {
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] != '#') return false;
    }
    return true;
  }
};

class NMregTest : public ::testing::Test {
 protected:
  // The test framework builds a new fixture object for every test, so no test sees the files of
  // another.
  nmtest::TestInstall install_{NMregTestLayout()};
};

// --- installation directory -------------------------------------------

struct DirCase {
  // Null and "" take different ways through ComposeDir: null copies only the directory and its
  // terminator, while "" zeroes the whole buffer first like any other relative path.
  const char* relPath;
  unsigned int size;
  int result;
  const char* text;  // expected buf on success
};

class InstallDirSizeTest : public NMregTest,
                           public ::testing::WithParamInterface<DirCase> {};

// "/opt/ab" is seven characters; the cached directory adds a backslash.
TEST_P(InstallDirSizeTest, FitsOnlyBelowTheBufferSize) {
  const DirCase& c = GetParam();
  install_.WriteRegistryText(InstallValue("\"/opt/ab\""));
  Buffer buf;
  EXPECT_EQ(c.result, NMregGetInstallDir(buf.bytes, c.size, c.relPath));
  if (c.result) {
    EXPECT_STREQ(c.text, buf.bytes);
    // The rest of the caller's buffer is zeroed when relPath is appended.
    if (c.relPath != nullptr) {
      EXPECT_TRUE(std::all_of(buf.bytes + std::strlen(c.text),
                              buf.bytes + c.size,
                              [](char ch) { return ch == 0; }));
    }
  } else {
    // The length is checked before the first write, so a result that does not fit must leave even
    // the first byte alone.
    EXPECT_TRUE(buf.Untouched(sizeof(buf.bytes)));
  }
}

// With its backslash the directory has 8 characters, so size 9 is the smallest that works and 8
// fails. Adding "etc\x" makes 13 characters, which need size 14. Size 0 has to fail without
// touching the buffer.
INSTANTIATE_TEST_SUITE_P(NMregSizes, InstallDirSizeTest,
                         ::testing::Values(DirCase{nullptr, 9, 1, "/opt/ab\\"},
                                           DirCase{nullptr, 8, 0, nullptr},
                                           DirCase{nullptr, 0, 0, nullptr},
                                           DirCase{"etc\\x", 14, 1,
                                                   "/opt/ab\\etc\\x"},
                                           DirCase{"etc\\x", 13, 0, nullptr},
                                           DirCase{"", 9, 1, "/opt/ab\\"},
                                           DirCase{"", 8, 0, nullptr}));

struct ValueCase {
  const char* name;
  std::string rhs;  // right-hand side in the registry file
  int result;
  std::string expected;  // cached directory on success
};

class InstallDirValueTest : public NMregTest,
                            public ::testing::WithParamInterface<ValueCase> {};

TEST_P(InstallDirValueTest, CachedDirectoryEndsInOneBackslash) {
  const ValueCase& c = GetParam();
  install_.WriteRegistryText(InstallValue(c.rhs));
  static char buf[4096];
  // The array is static and keeps the text of the previous case, so the marker has to be written
  // again.
  std::memset(buf, '#', sizeof(buf));
  // The buffer is larger than any directory the cache can hold, so a 0 here comes from loading the
  // value, not from copying it out.
  ASSERT_EQ(c.result, NMregGetInstallDir(buf, sizeof(buf), nullptr));
  if (c.result) {
    EXPECT_EQ(c.expected, std::string(buf));
  } else {
    EXPECT_EQ('#', buf[0]);
  }
}

// The limits come from two checks. 2046 characters plus terminator are 2047 bytes; the backslash
// takes index 2046 and the zero the last index, 2047. With 2047 characters and a terminator the
// value is 2048 bytes, which ReadValueIntoCache refuses. Without the terminator the 2047 bytes
// pass that read, but LoadDirCache finds no room for the backslash. EmbeddedZero is cut at its
// first zero. The dword is stored low byte first as 41 00 00 00, which reads as the text "A".
INSTANTIATE_TEST_SUITE_P(
    NMregValues, InstallDirValueTest,
    ::testing::Values(
        ValueCase{"Text", "\"/opt/vtsuite\"", 1, "/opt/vtsuite\\"},
        // A stored trailing separator is kept; a doubled one is harmless.
        ValueCase{"TrailingBackslash", "\"/opt/vt\\\\\"", 1, "/opt/vt\\\\"},
        ValueCase{"NoTerminator", RegSzHex("/opt/vt"), 1, "/opt/vt\\"},
        ValueCase{"ZeroBytes", "hex(1):", 1, "\\"},
        ValueCase{"EmptyText", "\"\"", 1, "\\"},
        ValueCase{"EmbeddedZero", RegSzHex(std::string("/a\0b\0", 5)), 1,
                  "/a\\"},
        ValueCase{"FillsCacheLessOne", RegQuote(std::string(2046, 'd')), 1,
                  std::string(2046, 'd') + "\\"},
        ValueCase{"FillsWholeCache", RegQuote(std::string(2047, 'd')), 0, ""},
        ValueCase{"NoTerminatorNoRoom", RegSzHex(std::string(2047, 'd')), 0,
                  ""},
        ValueCase{"LongerThanCache", RegQuote(std::string(3000, 'd')), 0, ""},
        ValueCase{"Dword", "dword:00000041", 1, "A\\"}),
    vtplat::NameOfParam());

// Covers three ways to fail in turn: no registry file, a file without the product key, and the key
// without the value. Failures are not cached, so each call looks at the file as it is then.
TEST_F(NMregTest, MissingFileKeyOrValueFails) {
  char buf[64] = "keep";
  EXPECT_EQ(0, NMregGetInstallDir(buf, sizeof(buf), nullptr));
  install_.WriteRegistryText(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n"
      "\"DM FullPathName\"=\"/x\"\r\n");
  EXPECT_EQ(0, NMregGetInstallDir(buf, sizeof(buf), nullptr));
  install_.WriteRegistryText(DomainValue("\"FW1\""));
  EXPECT_EQ(0, NMregGetInstallDir(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("keep", buf);
}

TEST_F(NMregTest, InstallDirIsReadOnceAfterSuccess) {
  install_.WriteRegistryText(InstallValue("\"/opt/first\""));
  char buf[64];
  ASSERT_EQ(1, NMregGetInstallDir(buf, sizeof(buf), nullptr));
  install_.RemoveRegistry();
  // The registry is gone, so only the cache can answer. It holds the bare directory, and the new
  // relative path is appended on this call.
  ASSERT_EQ(1, NMregGetInstallDir(buf, sizeof(buf), "x"));
  EXPECT_STREQ("/opt/first\\x", buf);
}

TEST_F(NMregTest, FailedReadIsRetriedAndLeavesNoPartialCache) {
  // A value too long for the cache must not leave its first bytes behind as
  // a "loaded" directory.
  install_.WriteRegistryText(InstallValue(RegQuote(std::string(3000, 'd'))));
  char buf[64];
  ASSERT_EQ(0, NMregGetInstallDir(buf, sizeof(buf), nullptr));
  install_.WriteRegistryText(InstallValue("\"/opt/later\""));
  // The lookup reads again only if the first byte of the cache is zero. Leftover bytes from the
  // refused value would make this call skip the registry and return them.
  ASSERT_EQ(1, NMregGetInstallDir(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("/opt/later\\", buf);
}

// --- cluster installation directory -------------------------------------

TEST_F(NMregTest, ClusterValueWinsAndIsCached) {
  install_.WriteRegistryText(InstallValue("\"/opt/local\"") + kRegClusterKey +
                             "\"Cluster DM FullPathName\"=\"/shared/vt\"\r\n");
  char buf[64];
  ASSERT_EQ(1, NMregGetInstallDirEx(buf, sizeof(buf), "etc"));
  EXPECT_STREQ("/shared/vt\\etc", buf);
  install_.RemoveRegistry();
  // Answered from the cluster cache, since the registry has been removed. The text has 11
  // characters and needs 12 bytes, so the size of 11 tried next is one short.
  ASSERT_EQ(1, NMregGetInstallDirEx(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("/shared/vt\\", buf);
  // A result that does not fit fails; it does not fall back.
  EXPECT_EQ(0, NMregGetInstallDirEx(buf, 11, nullptr));
}

TEST_F(NMregTest, MissingClusterKeyAnswersAsInstallDir) {
  install_.WriteRegistryText(InstallValue("\"/opt/ab\""));
  const struct {
    const char* relPath;
    unsigned int size;
  } cases[] = {{nullptr, 9}, {nullptr, 8}, {"etc\\x", 14}, {"etc\\x", 13}};
  // The sizes pair a fit with a miss by one, without a relative path (9 and 8) and with one (14
  // and 13).
  for (const auto& c : cases) {
    Buffer plain, ex;
    int plainResult = NMregGetInstallDir(plain.bytes, c.size, c.relPath);
    int exResult = NMregGetInstallDirEx(ex.bytes, c.size, c.relPath);
    EXPECT_EQ(plainResult, exResult) << c.size;
    // Compares all 4096 bytes, so the zeroing on success and the untouched markers on failure must
    // match too, not just the text.
    EXPECT_EQ(0, std::memcmp(plain.bytes, ex.bytes, sizeof(plain.bytes)));
  }
}

TEST_F(NMregTest, MissingClusterValueIsRetriedOnEachCall) {
  install_.WriteRegistryText(InstallValue("\"/opt/local\"") + kRegClusterKey);
  char buf[64];
  ASSERT_EQ(1, NMregGetInstallDirEx(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("/opt/local\\", buf);
  install_.WriteRegistryText(InstallValue("\"/opt/local\"") + kRegClusterKey +
                             "\"Cluster DM FullPathName\"=\"/shared/vt\"\r\n");
  // The first call has already cached the ordinary directory, but the cluster cache stayed empty.
  // The cluster key is therefore tried again, and its value now takes precedence over the cached
  // local one.
  ASSERT_EQ(1, NMregGetInstallDirEx(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("/shared/vt\\", buf);
}

TEST_F(NMregTest, ClusterValueTooLongFallsBack) {
  // The 2047 characters and their terminator fill all 2048 bytes of the cache, which counts as too
  // long. The cluster cache is zeroed and the ordinary directory answers, as if the value were
  // missing.
  install_.WriteRegistryText(InstallValue("\"/opt/local\"") + kRegClusterKey +
                             "\"Cluster DM FullPathName\"=" +
                             RegQuote(std::string(2047, 'c')) + "\r\n");
  char buf[64];
  ASSERT_EQ(1, NMregGetInstallDirEx(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("/opt/local\\", buf);
}

// --- var directory -------------------------------------------------------

TEST_F(NMregTest, VarDirWithAndWithoutFileName) {
  install_.WriteRegistryText(InstallValue("\"/v\""));
  // "/v\doradove\var\" is 16 characters.
  const struct {
    const char* fileName;
    unsigned int size;
    int result;
    const char* text;
  } cases[] = {
      {nullptr, 17, 1, "/v\\doradove\\var\\"},
      {"", 17, 1, "/v\\doradove\\var\\"},
      {nullptr, 16, 0, nullptr},
      {"ab.txt", 23, 1, "/v\\doradove\\var\\ab.txt"},
      {"ab.txt", 22, 0, "/v\\doradove\\var\\"},  // buf keeps the directory
  };
  for (const auto& c : cases) {
    Buffer buf;
    // NMregGetVarDir works in two steps. At size 16 the directory itself does not fit and nothing
    // is written. At size 22 the directory is written first, and then the 6 characters of "ab.txt"
    // make 22 and fail, which leaves the bare directory behind.
    EXPECT_EQ(c.result, NMregGetVarDir(buf.bytes, c.size, c.fileName))
        << c.size;
    // Decided by text and not by result, because one failing case still expects the directory in
    // the buffer.
    if (c.text != nullptr) {
      EXPECT_STREQ(c.text, buf.bytes);
    } else {
      EXPECT_TRUE(buf.Untouched(sizeof(buf.bytes)));
    }
  }
}

TEST_F(NMregTest, VarDirWithoutInstallDirFails) {
  char buf[64];
  EXPECT_EQ(0, NMregGetVarDir(buf, sizeof(buf), "x"));
}

// --- domain name -----------------------------------------------------------

struct DomainCase {
  const char* name;
  std::string registry;  // file body
  // Handed to the lookup in place of the real 4096 bytes, so the markers from this offset on can
  // show a write past the end.
  unsigned int size;
  const char* defaultName;
  int result;
  std::string text;  // buf as a text afterwards
};

class DomainNameTest : public NMregTest,
                       public ::testing::WithParamInterface<DomainCase> {};

TEST_P(DomainNameTest, ReturnsLengthOrKeepsDefault) {
  const DomainCase& c = GetParam();
  install_.WriteRegistryText(c.registry);
  Buffer buf;
  EXPECT_EQ(c.result, NMregGetDomainName(buf.bytes, c.size, c.defaultName));
  // With size 0 nothing may be written, and a buffer full of markers has no terminator at which
  // reading it as text would stop.
  if (c.size > 0) {
    EXPECT_EQ(c.text, std::string(buf.bytes));
  }
  // Nothing is written past size.
  EXPECT_TRUE(std::all_of(buf.bytes + c.size, buf.bytes + sizeof(buf.bytes),
                          [](char ch) { return ch == '#'; }));
}

const std::string kName31(31, 'n');

// A name must be shorter than size: 255 characters fit in 256 bytes, 256 do not and the default
// stays. EmptyValue differs from a missing value: the read succeeds and the empty name replaces
// the default, so the result is 0 with empty text. The default "FW1" needs 4 bytes and is left out
// at size 3. A name of 2047 characters with its terminator fills the cache and is refused, while
// 2046 characters are accepted.
INSTANTIATE_TEST_SUITE_P(
    NMregCases, DomainNameTest,
    ::testing::Values(
        DomainCase{"NoValueKeepsDefault", kRegProductKey, 256, "FW1", 0, "FW1"},
        DomainCase{"NoFileKeepsDefault", "", 256, "FW1", 0, "FW1"},
        DomainCase{"Name31", DomainValue(RegQuote(kName31)), 256, "FW1", 31,
                   kName31},
        DomainCase{"Name255", DomainValue(RegQuote(std::string(255, 'n'))), 256,
                   "FW1", 255, std::string(255, 'n')},
        DomainCase{"Name256", DomainValue(RegQuote(std::string(256, 'n'))), 256,
                   "FW1", 0, "FW1"},
        DomainCase{"EmptyValue", DomainValue("\"\""), 256, "FW1", 0, ""},
        DomainCase{"NoTerminator", DomainValue(RegSzHex("FW2")), 256, "FW1", 3,
                   "FW2"},
        DomainCase{"ExactFitOfName", DomainValue("\"ABC\""), 4, "FW1", 3,
                   "ABC"},
        DomainCase{"DefaultTooLongIsNotCopied", kRegProductKey, 3, "FW1", 0,
                   ""},
        DomainCase{"NullDefault", kRegProductKey, 256, nullptr, 0, ""},
        DomainCase{"EmptyDefault", kRegProductKey, 256, "", 0, ""},
        DomainCase{"SizeZero", DomainValue("\"FW9\""), 0, "FW1", 0, ""},
        DomainCase{"FillsWholeCache",
                   DomainValue(RegQuote(std::string(2047, 'n'))), 4096, "FW1",
                   0, "FW1"},
        DomainCase{"FillsCacheLessOne",
                   DomainValue(RegQuote(std::string(2046, 'n'))), 4096, "FW1",
                   2046, std::string(2046, 'n')}),
    vtplat::NameOfParam());

TEST_F(NMregTest, DomainNameIsReadOnceAfterSuccess) {
  install_.WriteRegistryText(DomainValue("\"PROD\""));
  char buf[256];
  ASSERT_EQ(4, NMregGetDomainName(buf, sizeof(buf), "FW1"));
  install_.RemoveRegistry();
  ASSERT_EQ(4, NMregGetDomainName(buf, sizeof(buf), "FW1"));
  EXPECT_STREQ("PROD", buf);
  // Too small for the cached name: the default stays.
  EXPECT_EQ(0, NMregGetDomainName(buf, 4, "FW"));
  // The cached "PROD" needs 5 bytes and was given 4. The buffer is zeroed and the default copied
  // in before the name is measured, so the earlier "PROD" is gone as well.
  EXPECT_STREQ("FW", buf);
}

TEST_F(NMregTest, DomainNameFailureIsRetried) {
  install_.WriteRegistryText(DomainValue(RegQuote(std::string(3000, 'n'))));
  char buf[256];
  ASSERT_EQ(0, NMregGetDomainName(buf, sizeof(buf), "FW1"));
  // The refused value left the name cache zeroed, so the shorter value is picked up without new
  // caches.
  install_.WriteRegistryText(DomainValue("\"LATER\""));
  EXPECT_EQ(5, NMregGetDomainName(buf, sizeof(buf), "FW1"));
  EXPECT_STREQ("LATER", buf);
}

// --- ini paths and [TRACE] readers -------------------------------------

class NMiniTest : public NMregTest {
 protected:
  void SetUp() override {
    // Makes the temporary directory the installation directory, so the file WriteIni creates is
    // the one NMiniGetPath names.
    install_.WriteRegistryText(InstallValue(RegQuote(install_.root())));
  }
  void WriteIni(const std::string& text) {
    install_.WriteFile("doradove/etc/vtnm.ini", text);
  }
};

TEST_F(NMiniTest, PathsFollowTheInstallDirAndAreCached) {
  std::string base = install_.root() + "\\";
  EXPECT_EQ(base + "doradove\\etc\\vtnm.ini", NMiniGetPath());
  EXPECT_EQ(base + "doradove\\etc\\vtnmfw.ini", NMiniGetFwPath());
  const char* path = NMiniGetPath();
  install_.RemoveRegistry();
  // Both sides are char pointers, so this compares addresses: the second call must return the same
  // cache text, not a copy. The next line checks that the contents survived as well.
  EXPECT_EQ(path, NMiniGetPath());
  EXPECT_EQ(base + "doradove\\etc\\vtnm.ini", NMiniGetPath());
}

struct TraceCase {
  const char* name;
  // Null means that no ini file is written at all, which is a different case from a file without
  // the section.
  const char* ini;
  const char* dir;
  unsigned int level, size, original;
};

class TraceSettingsTest : public NMiniTest,
                          public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceSettingsTest, ReadsTheFourKeys) {
  const TraceCase& c = GetParam();
  if (c.ini != nullptr) WriteIni(c.ini);
  EXPECT_STREQ(c.dir, NMiniGetTraceDir());
  EXPECT_EQ(c.level, NMiniGetTraceLevel());
  EXPECT_EQ(c.size, NMiniGetTraceSize());
  EXPECT_EQ(c.original, NMiniGetTraceOriginal());
}

// Missing files, sections and keys give an empty directory and zeros. LeadingDigits shows that
// section and key names match in either case, that bare line feeds end a line, that "12abc" reads
// as 12, and that text without leading digits reads as 0.
INSTANTIATE_TEST_SUITE_P(
    NMiniCases, TraceSettingsTest,
    ::testing::Values(
        TraceCase{"NoIniFile", nullptr, "", 0, 0, 0},
        TraceCase{"NoTraceSection", "[OTHER]\r\nlevel=3\r\ndir=/x\r\n", "", 0,
                  0, 0},
        TraceCase{"AllKeys",
                  "[TRACE]\r\noriginal=1\r\nlevel=2\r\nsize=4096\r\n"
                  "dir=/var/log/vt\r\n",
                  "/var/log/vt", 2, 4096, 1},
        TraceCase{"LeadingDigits", "[trace]\nLEVEL=12abc\nsize=abc\n", "", 12,
                  0, 0}),
    vtplat::NameOfParam());

TEST_F(NMiniTest, DirIsCachedButNumbersAreReadEachCall) {
  WriteIni("[TRACE]\r\nlevel=1\r\ndir=/first\r\n");
  EXPECT_STREQ("/first", NMiniGetTraceDir());
  EXPECT_EQ(1u, NMiniGetTraceLevel());
  WriteIni("[TRACE]\r\nlevel=3\r\ndir=/second\r\n");
  // The directory still comes from its cache after the rewrite, while the level is read from the
  // file again. A change of "dir" therefore has no effect in a run that has already looked it up.
  EXPECT_STREQ("/first", NMiniGetTraceDir());
  EXPECT_EQ(3u, NMiniGetTraceLevel());
}

TEST_F(NMregTest, WithoutInstallDirEverythingIsEmpty) {
  // The product key exists and can be read, so the empty results come from the missing directory
  // value alone. The text getters must return "" here, not null.
  install_.WriteRegistryText(DomainValue("\"FW1\""));
  EXPECT_STREQ("", NMiniGetPath());
  EXPECT_STREQ("", NMiniGetFwPath());
  EXPECT_STREQ("", NMiniGetTraceDir());
  EXPECT_EQ(0u, NMiniGetTraceLevel());
  EXPECT_EQ(0u, NMiniGetTraceSize());
  EXPECT_EQ(0u, NMiniGetTraceOriginal());
}

TEST_F(NMregTest, IniPathIsFoundOnceTheInstallDirAppears) {
  // A failed directory lookup leaves the path cache empty, and that is what lets the same call
  // succeed once the value has been written.
  EXPECT_STREQ("", NMiniGetPath());
  install_.WriteRegistryText(InstallValue("\"/late\""));
  EXPECT_STREQ("/late\\doradove\\etc\\vtnm.ini", NMiniGetPath());
}


// Everything a run learns from its installation, one lookup per line.
std::string SetupSeen() {
  // Puts empty caches in force for this one reading. Without them a second call would answer from
  // what the first had cached, and comparing two registries would prove nothing.
  vtplat::ScopedRun<NMregRunContext> freshCaches;
  std::string seen;
  char buf[2048];
  // The text is added only when rc is not 0, because after a failure buf may still hold the result
  // of the lookup before it. buf is passed as a pointer and read inside the lambda, after the
  // lookup has filled it.
  auto add = [&](const char* what, int rc, const char* text) {
    seen += std::string(what) + "=" + std::to_string(rc) + ":" +
            (rc ? text : "") + "\n";
  };
  add("dir", NMregGetInstallDir(buf, sizeof(buf), "x"), buf);
  add("dirEx", NMregGetInstallDirEx(buf, sizeof(buf), nullptr), buf);
  add("var", NMregGetVarDir(buf, sizeof(buf), "f"), buf);
  add("domain", NMregGetDomainName(buf, sizeof(buf), "none"), buf);
  seen += std::string("ini=") + NMiniGetPath() + "\nfw=" + NMiniGetFwPath() +
          "\ntraceDir=" + NMiniGetTraceDir() +
          "\nlevel=" + std::to_string(NMiniGetTraceLevel()) +
          " size=" + std::to_string(NMiniGetTraceSize()) +
          " original=" + std::to_string(NMiniGetTraceOriginal()) + "\n";
  return seen;
}

// A registry that regedit exported (UTF-16LE with its mark, CR LF, the
// installation directories as REG_EXPAND_SZ over wrapped hex lines) sets
// up exactly what the same values written as text do.
TEST_F(NMregTest, RegeditExportSetsUpLikeTheTextForm) {
  // The name has a space and letters of two UTF-8 bytes each, so the UTF-16 form must be converted
  // back to the same bytes, and it is long enough to need wrapped hex lines.
  const std::string local = install_.root() + "/Install \xC3\xA9t\xC3\xA9 " +
                            std::string(40, 'l');
  const std::string shared = install_.root() + "/shared";
  // Both directories get an ini file, each naming itself in "dir", so the trace directory seen
  // tells which file was read. substr strips the root and the slash after it, leaving a path
  // relative to the installation.
  for (const std::string& dir : {local, shared}) {
    install_.WriteFile(
        dir.substr(install_.root().size() + 1) + "/doradove/etc/vtnm.ini",
        "[TRACE]\r\nlevel=2\r\nsize=4096\r\noriginal=1\r\ndir=" + dir + "\r\n");
  }
  // Three characters but four bytes, and the lookup returns the byte count, hence "domain=4:" in
  // the check below.
  const std::string domain = "FW\xC3\xA9";
  const std::string asText =
      std::string(kRegProductKey) + "\"DM FullPathName\"=" + RegQuote(local) +
      "\r\n\"DomainName\"=" + RegQuote(domain) + "\r\n" + kRegClusterKey +
      "\"Cluster DM FullPathName\"=" + RegQuote(shared) + "\r\n";
  const std::string exported = vtplat::RegeditFile(
      std::string("Windows Registry Editor Version 5.00\r\n\r\n") +
      kRegProductKey +
      vtplat::RegeditHexLine("\"DM FullPathName\"=hex(2):",
                             vtplat::Utf16Le(local + '\0')) +
      "\r\n" +
      vtplat::RegeditHexLine("\"DomainName\"=hex(1):",
                             vtplat::Utf16Le(domain + '\0')) +
      "\r\n\r\n" + kRegClusterKey +
      vtplat::RegeditHexLine("\"Cluster DM FullPathName\"=hex(2):",
                             vtplat::Utf16Le(shared + '\0')) +
      "\r\n\r\n");
  ASSERT_FALSE(exported.empty());

  install_.WriteRegistryText(asText);
  const std::string fromText = SetupSeen();
  // These three checks pin down that the text form was really read. Two readings that both failed
  // would otherwise compare as equal.
  ASSERT_NE(fromText.find("dirEx=1:" + shared + "\\\n"), std::string::npos)
      << fromText;
  ASSERT_NE(fromText.find("domain=4:" + domain + "\n"), std::string::npos)
      << fromText;
  ASSERT_NE(fromText.find("level=2 size=4096 original=1"), std::string::npos)
      << fromText;
  install_.WriteFile("registry.reg", exported);
  EXPECT_EQ(fromText, SetupSeen());
}

// The operator samples shipped with the build must say what they claim.
TEST_F(NMregTest, OperatorSamplesRead) {
  const std::string samples = VT_NMUTIL_SAMPLES_DIR;
  // Points the registry reader at the sample instead of the fixture's own file; the final 1
  // replaces a value that is already set.
  setenv("VTSUITE_REGISTRY", (samples + "registry.reg").c_str(), 1);
  char buf[256];
  // No default is given, so "FW1" can only come from the sample.
  EXPECT_EQ(3, NMregGetDomainName(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("FW1", buf);
  EXPECT_STREQ("/opt/vtsuite\\doradove\\etc\\vtnm.ini", NMiniGetPath());
  // The cluster key is commented out: the ordinary directory answers.
  ASSERT_EQ(1, NMregGetInstallDirEx(buf, sizeof(buf), nullptr));
  EXPECT_STREQ("/opt/vtsuite\\", buf);

  const std::string ini = samples + "vtnm.ini";
  // The journal by default; in file mode, level 1 and room for a night's
  // failures.
  EXPECT_EQ(0u, GetPrivateProfileIntA("TRACE", "original", 99, ini.c_str()));
  EXPECT_EQ(1u, GetPrivateProfileIntA("TRACE", "level", 99, ini.c_str()));
  EXPECT_EQ(8000000u, GetPrivateProfileIntA("TRACE", "size", 99, ini.c_str()));
  // The preset "x" and the fallback "missing" make sure that an empty result means the key is
  // present with an empty value.
  char dir[64] = "x";
  GetPrivateProfileStringA("TRACE", "dir", "missing", dir, sizeof(dir),
                           ini.c_str());
  EXPECT_STREQ("", dir);
}

// The sample exported by regedit sets up what the text sample does.
TEST_F(NMregTest, RegeditSampleReadsLikeTheTextSample) {
  const std::string samples = VT_NMUTIL_SAMPLES_DIR;
  setenv("VTSUITE_REGISTRY", (samples + "registry.reg").c_str(), 1);
  const std::string fromText = SetupSeen();
  // Checks one known value first, so that two failed readings cannot pass as a match.
  ASSERT_NE(fromText.find("dirEx=1:/opt/vtsuite\\\n"), std::string::npos)
      << fromText;
  setenv("VTSUITE_REGISTRY", (samples + "registry-regedit.reg").c_str(), 1);
  EXPECT_EQ(fromText, SetupSeen());
}

}  // namespace
