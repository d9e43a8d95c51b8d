/*
 * Checks the ini readers against real files in a temporary directory. Ini stores a text and gives
 * its path; Get calls GetPrivateProfileStringA with a guard byte behind the buffer and returns the
 * counted bytes, while the integer reader is called directly. Because the readers open the file
 * again at each call, a test can replace the text and read on through the same path. The later
 * tests feed damaged, marked and truncated text, from which the readers must still give the good
 * values or the default.
 */
#include "platform/profile.h"

#include "platform/env.h"
#include "platform/fileapi.h"
#include "platform/testenv.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using vtplat::TempDir;

// GoogleTest builds a new fixture for each test, so tests share no directory object.
class Profile : public ::testing::Test {
 protected:
  // The name is fixed, so a second call in one test replaces the text behind the path returned
  // earlier.
  std::string Ini(const std::string& text) {
    EXPECT_TRUE(dir_.Write("vtnm.ini", text));
    return dir_.File("vtnm.ini");
  }
  std::string Get(const std::string& file, const char* section, const char* key,
                  const char* def = "DEF", DWORD size = 256) {
    // One byte more than the reader is told of; it must still hold 0x7f afterwards.
    std::string buf(size + 1, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, def, &buf[0], size,
                                       file.c_str());
    EXPECT_EQ(buf[size], '\x7f') << "wrote past size";
    if (size == 0) return "<none>";
    EXPECT_EQ(buf[n], '\0');
    // Cut by count, not at the first NUL, so a name list keeps the NULs between its names.
    return buf.substr(0, n);
  }
  TempDir dir_;
};

// The key level stands here with 3, commented out with 9, again with 7, and in another section
// with 5, so a wrong choice shows in the value returned.
const char kTrace[] =
    "; suite settings\r\n"
    "[TRACE]\r\n"
    "original=1\r\n"
    "level = 3 \r\n"
    "  size\t=\t1024\r\n"
    "dir=\"/var/opt/vtsuite/trace\"\r\n"
    "quoted='a b'\r\n"
    "half=\"open\r\n"
    "mixed=\"x'\r\n"
    "semi=a;b\r\n"
    ";level=9\r\n"
    "level=7\r\n"
    "empty=\r\n"
    "noequals\r\n"
    "[Other]\r\n"
    "level=5\r\n"
    "[trace]\r\n"
    "late=1\r\n";

TEST_F(Profile, StringLookups) {
  std::string f = Ini(kTrace);
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"TRACE", "original", "1"},
      {"trace", "LEVEL", "3"},  // first occurrence wins, blanks dropped
      {"TRACE", "size", "1024"},
      {"TRACE", "dir", "/var/opt/vtsuite/trace"},
      {"TRACE", "quoted", "a b"},
      {"TRACE", "half", "\"open"},  // no matching pair: kept
      {"TRACE", "mixed", "\"x'"},
      {"TRACE", "semi", "a;b"},  // ';' later in a line is text
      {"TRACE", "empty", ""},
      {"TRACE", "noequals", "DEF"},
      {"TRACE", "late", "DEF"},  // only the first [TRACE] is searched
      {"TRACE", "missing", "DEF"},
      {"Other", "level", "5"},
      {"Nope", "level", "DEF"},
      {" TRACE", "level", "DEF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(f, c.section, c.key), c.want) << c.section << "/" << c.key;
  }
}

TEST_F(Profile, LineEndsOfEveryKind) {
  // With "\r" a reader that knew only LF would see one long line, the header of A, and find no
  // keys.
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    std::string e = eol;
    std::string f = Ini("[A]" + e + "k=v1" + e + "j=v2" + e + "[B]" + e +
                        "k=v3");
    EXPECT_EQ(Get(f, "A", "k"), "v1");
    EXPECT_EQ(Get(f, "A", "j"), "v2");
    EXPECT_EQ(Get(f, "B", "k"), "v3");  // no final line end
  }
}

TEST_F(Profile, CopiesAtMostSizeMinusOne) {
  std::string f = Ini("[S]\nk=abcdef\n");
  struct Case {
    DWORD size;
    const char* want;
  };
  // The value has six bytes: size 6 leaves room for five and the NUL, size 7 is the exact fit.
  const Case cases[] = {
      {1, ""}, {2, "a"}, {6, "abcde"}, {7, "abcdef"}, {100, "abcdef"}};
  for (const Case& c : cases)
    EXPECT_EQ(Get(f, "S", "k", "", c.size), c.want) << c.size;
  // Defaults are cut the same way.
  EXPECT_EQ(Get(f, "S", "none", "defaultvalue", 4), "def");
  // With size 0 not even a terminator may be written, so the first byte stays 'x'.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", buf, 0, f.c_str()), 0u);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(GetPrivateProfileStringA("S", "k", "", nullptr, 10, f.c_str()), 0u);
}

TEST_F(Profile, DefaultsAndMissingFiles) {
  std::string missing = dir_.File("nope.ini");
  EXPECT_EQ(Get(missing, "TRACE", "dir", ""), "");
  EXPECT_EQ(Get(missing, "TRACE", "dir", nullptr), "");
  EXPECT_EQ(Get(missing, "TRACE", "dir", "x  \t"), "x");  // trailing blanks go
  EXPECT_EQ(Get(missing, "TRACE", "dir", "  x"), "  x");
  // Cleared first, so that the code read below can only come from this lookup.
  SetLastError(0);
  Get(missing, "TRACE", "dir");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Get(dir_.path(), "TRACE", "dir"), "DEF");  // a directory
  std::string buf(8, 'x');
  // A null file name opens nothing; the default "d" is copied and its length, 1, returned.
  EXPECT_EQ(GetPrivateProfileStringA("T", "k", "d", &buf[0], 8, nullptr), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("T", "k", 9, nullptr), 9u);
}

TEST_F(Profile, PathInSuiteNotationAndReadThroughTheEnv) {
  Ini("[S]\nk=v\n");
  // The backslash must be mapped to '/' before the file is opened.
  std::string win = dir_.path() + "\\vtnm.ini";
  EXPECT_EQ(Get(win, "S", "k"), "v");
  vtplat::FaultEnv env;
  env.Fail(vtplat::EnvOp::kReadWholeFile, EACCES);
  // From here to the end of the test the readers use env. The file is still there and was just
  // read, so the defaults below come from the injected EACCES.
  vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
  EXPECT_EQ(Get(win, "S", "k"), "DEF");
  EXPECT_EQ(GetPrivateProfileIntA("S", "k", 4, win.c_str()), 4u);
  EXPECT_EQ(env.Calls(vtplat::EnvOp::kReadWholeFile), 2);  // every call reads
}

TEST_F(Profile, IntValues) {
  std::string f = Ini(
      "[TRACE]\n"
      "a=12abc\nb=abc\nc=-1\nd=\ne=+5\nf=4294967296\ng=4294967297\nh= 42 \n"
      "i=\"17\"\nj=-\nk=0x10\nl=99999999999\nm=-2147483648\nn= -3x\n");
  struct Case {
    const char* key;
    int def;
    unsigned want;
  };
  // Digits are gathered modulo 2^32 and the sign is applied last: 4294967297 gives 1, 99999999999
  // gives 1215752191, and -3x gives 4294967293. A value without leading digits, such as abc or a
  // lone '-', is 0; only an empty or missing one gives the default.
  const Case cases[] = {
      {"a", 7, 12u},         {"b", 7, 0u},
      {"c", 7, 4294967295u}, {"d", 7, 7u},
      {"e", 7, 5u},          {"f", 7, 0u},
      {"g", 7, 1u},          {"h", 7, 42u},
      {"i", 7, 17u},         {"j", 7, 0u},
      {"k", 7, 0u},          {"l", 7, static_cast<unsigned>(99999999999ull)},
      {"m", 7, 2147483648u}, {"n", 7, 4294967293u},
      {"missing", 7, 7u},    {"missing", -2, 4294967294u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA("TRACE", c.key, c.def, f.c_str()), c.want)
        << c.key;
  }
  EXPECT_EQ(GetPrivateProfileIntA("NONE", "a", 3, f.c_str()), 3u);
}

TEST_F(Profile, NameLists) {
  std::string f = Ini("[A]\nx=1\ny=2\n[B]\n[a]\nz=3\n");
  // [a] repeats A when case is ignored, so it is not listed again, and its key z is absent from
  // the list below.
  EXPECT_EQ(Get(f, nullptr, nullptr), std::string("A\0B\0", 4));
  EXPECT_EQ(Get(f, "a", nullptr), std::string("x\0y\0", 4));
  // A section without keys is found and gives an empty list, not the default DEF.
  EXPECT_EQ(Get(f, "B", nullptr), "");
  EXPECT_EQ(Get(f, "A", nullptr, "", 4),
            std::string("x\0", 2));  // cut: size - 2
  // Get shows only the counted bytes; the raw buffer also shows the ending. The full list needs
  // five bytes, so with four the first two are kept and two NULs follow.
  std::string buf(4, 'q');
  EXPECT_EQ(GetPrivateProfileStringA("A", nullptr, "", &buf[0], 4, f.c_str()),
            2u);
  EXPECT_EQ(buf, std::string("x\0\0\0", 4));
}

TEST_F(Profile, DamagedFilesStillGiveTheGoodLines) {
  // The leading line end closes a damaged last line, such as the header cut short, so that [TRACE]
  // starts a line of its own.
  const std::string good = "\n[TRACE]\nlevel=3\n";
  // In the second text the NUL splits the header into "[TRACE" and "]", neither of them a section,
  // so level=9 belongs to none and 3 is still found.
  const std::string damaged[] = {
      std::string("\0\0\0\xff\xfe\x01\x02", 7),
      std::string("[TRACE\0]\nlevel=9\n", 17),
      "[\n",
      "[[[[\n",
      "]\n",
      "=\n",
      "==\n",
      "[]=x\n",
      std::string(200000, 'x'),
      std::string(200000, '['),
      "\r\r\r\r",
      "\x80\x81[\x82]\n",
      "[TRACE",  // cut short header, no ']'
  };
  for (const std::string& d : damaged) {
    std::string f = Ini(d + good);
    EXPECT_EQ(Get(f, "TRACE", "level"), "3")
        << testing::PrintToString(d.substr(0, 30));
    EXPECT_EQ(GetPrivateProfileIntA("TRACE", "level", 0, f.c_str()), 3u);
  }
  // A NUL ends a line: what follows it on that line is a line of its own.
  std::string f = Ini(std::string("[TRACE]\nlevel=4\0junk\ndir=/x", 27));
  EXPECT_EQ(Get(f, "TRACE", "level"), "4");
  EXPECT_EQ(Get(f, "TRACE", "dir"), "/x");
  // A huge value is cut to the buffer.
  f = Ini("[TRACE]\ndir=" + std::string(100000, 'd') + "\n");
  EXPECT_EQ(Get(f, "TRACE", "dir", "", 2048), std::string(2047, 'd'));
}

TEST_F(Profile, LeadingUtf8ByteOrderMarkIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  // The mark sits directly before the first section, as an editor saves it.
  std::string f = Ini(bom +
                      "[TRACE]\r\noriginal=1\r\n[FW1]\r\nCallTimeout=5\r\n");
  EXPECT_EQ(Get(f, "TRACE", "original"), "1");
  EXPECT_EQ(GetPrivateProfileIntA("TRACE", "original", 0, f.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("FW1", "CallTimeout", 0, f.c_str()), 5u);
  EXPECT_EQ(Get(f, nullptr, nullptr), std::string("TRACE\0FW1\0", 10));
  // Only one mark, and only at the very start: anywhere else it is text.
  f = Ini(bom + bom + "[TRACE]\nlevel=3\n");
  // The second mark stays in front of '[', so the line is no header and level=3 lies outside any
  // section.
  EXPECT_EQ(Get(f, "TRACE", "level"), "DEF");
  f = Ini("\n" + bom + "[TRACE]\nlevel=3\n");
  EXPECT_EQ(Get(f, "TRACE", "level"), "DEF");
  f = Ini("[TRACE]\nlevel=" + bom + "3\n");
  EXPECT_EQ(Get(f, "TRACE", "level"), bom + "3");
  // A file of the mark alone (or cut inside it) is an empty file.
  for (size_t n = 0; n <= 3; ++n) {
    // One or two bytes of the mark are not skipped; they form a line with neither '[' nor '=',
    // which is ignored.
    f = Ini(bom.substr(0, n));
    EXPECT_EQ(Get(f, "TRACE", "level"), "DEF") << n;
  }
}

TEST_F(Profile, TruncatedFilesNeverFail) {
  const std::string full =
      "[TRACE]\r\noriginal=1\r\nlevel=3\r\ndir=/var/trace\r\n";
  // Cuts at every byte, also between CR and LF, up to the whole text.
  for (size_t n = 0; n <= full.size(); ++n) {
    std::string f = Ini(full.substr(0, n));
    std::string dir = Get(f, "TRACE", "dir", "");
    // A cut inside the value leaves a shorter one, such as "/va", so whatever is returned need
    // only be a prefix; the empty default is one too.
    EXPECT_EQ(dir, std::string("/var/trace").substr(0, dir.size())) << n;
    unsigned level = GetPrivateProfileIntA("TRACE", "level", 0, f.c_str());
    // A cut right after "level=" leaves an empty value and so the default 0; once the digit is
    // there the result is 3.
    EXPECT_TRUE(level == 0 || level == 3) << n;
  }
}

}  // namespace
