#include "platform/registry.h"

#include "platform/env.h"
#include "platform/regfile_testing.h"
#include "platform/testenv.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using vtplat::TempDir;

// Relative to HKEY_LOCAL_MACHINE, which is passed separately as the root; the section lines in the
// files need the full path instead.
const char kProduct[] = "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion";

// Points VTSUITE_REGISTRY at a file of the test's own for its length.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied into old_ because the pointer from getenv may no longer be valid after
    // the setenv below.
    const char* old = std::getenv("VTSUITE_REGISTRY");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    setenv("VTSUITE_REGISTRY", dir_.File("registry.reg").c_str(), 1);
    WriteReg(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n"
        "\"DM FullPathName\"=\"/opt/vtsuite\"\r\n"
        "\"DomainName\"=\"FW1\"\r\n"
        "\"Count\"=dword:0000000a\r\n"
        "\"Raw\"=hex(1):41,00,42,00\r\n"
        "@=\"dflt\"\r\n");
  }
  void TearDown() override {
    // An unset variable is not restored as an empty one; hadOld_ keeps the two cases apart.
    if (hadOld_) setenv("VTSUITE_REGISTRY", old_.c_str(), 1);
    else unsetenv("VTSUITE_REGISTRY");
  }
  void WriteReg(const std::string& text) {
    // ASSERT needs a function returning void, and on failure it leaves only this helper: the
    // calling test carries on with the old file.
    ASSERT_TRUE(dir_.Write("registry.reg", text));
  }
  HKEY Open(const char* sub = kProduct) {
    // Starts as null, so a failed open returns a null handle and later calls report an invalid
    // handle. EXPECT is used because ASSERT cannot appear in a function that returns a value. The
    // caller closes the key.
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub, 0, KEY_READ, &k),
              ERROR_SUCCESS);
    return k;
  }

  TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

TEST_F(Registry, QueryGivesByteExactDataAndType) {
  HKEY k = Open();
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  };
  // The lengths include the terminator where one is stored: "/opt/vtsuite" is 12 characters and 13
  // bytes. Raw was listed without one and stays at two bytes, so a caller cannot count on a string
  // being terminated.
  const Case cases[] = {
      {"DM FullPathName", REG_SZ, std::string("/opt/vtsuite\0", 13)},
      {"domainname", REG_SZ, std::string("FW1\0", 4)},
      {"Count", REG_DWORD, std::string("\x0a\0\0\0", 4)},
      {"Raw", REG_SZ, std::string("AB", 2)},
      {"", REG_SZ, std::string("dflt\0", 5)},
  };
  for (const Case& c : cases) {
    unsigned char buf[64];
    // The filler makes the byte just after the data recognizable. The longest value here has 13
    // bytes, so buf[cb] stays inside the 64-byte buffer.
    std::memset(buf, 0xEE, sizeof buf);
    DWORD type = 99, cb = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, buf, &cb),
              ERROR_SUCCESS)
        << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), cb), c.data) << c.name;
    EXPECT_EQ(buf[cb], 0xEE) << c.name;  // nothing written past the data
  }
  // A null name means the default value, and null data asks for the size only: four letters and
  // the terminator.
  DWORD type = 0, cb = 0;
  EXPECT_EQ(RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(cb, 5u);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(Registry, SizesAndShortBuffers) {
  HKEY k = Open();
  DWORD cb = 0;
  EXPECT_EQ(RegQueryValueExA(k, "DomainName", nullptr, nullptr, nullptr, &cb),
            ERROR_SUCCESS);
  EXPECT_EQ(cb, 4u);

  char buf[8] = "zzzzzzz";
  struct Case {
    DWORD given;
    LONG rc;
    DWORD after;
  };
  // The value needs 4 bytes. A given size of 0 with a real buffer is a short buffer, not a size
  // query, so it fails like 3 does; with 8 the count comes back down to the 4 bytes written.
  const Case cases[] = {{0, ERROR_MORE_DATA, 4},
                        {3, ERROR_MORE_DATA, 4},
                        {4, ERROR_SUCCESS, 4},
                        {8, ERROR_SUCCESS, 4}};
  for (const Case& c : cases) {
    // Restores the buffer before each case, so that the check for untouched data does not see an
    // earlier case's result.
    std::memcpy(buf, "zzzzzzz", 8);
    cb = c.given;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(k, "DomainName", nullptr, &type,
                               reinterpret_cast<LPBYTE>(buf), &cb),
              c.rc)
        << c.given;
    EXPECT_EQ(cb, c.after) << c.given;
    // The type is delivered even when the buffer is too short.
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << c.given;
    if (c.rc == ERROR_MORE_DATA) {
      EXPECT_STREQ(buf, "zzzzzzz");  // untouched
    }
  }
  // A DWORD read into 4 bytes works; a longer value into 4 bytes does not.
  DWORD v = 0;
  cb = 4;
  EXPECT_EQ(RegQueryValueExA(k, "Count", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(&v), &cb),
            ERROR_SUCCESS);
  // The stored bytes are 0a 00 00 00, which a little-endian machine reads as 10.
  EXPECT_EQ(v, 10u);
  cb = 4;
  EXPECT_EQ(RegQueryValueExA(k, "DM FullPathName", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(&v), &cb),
            ERROR_MORE_DATA);
  EXPECT_EQ(cb, 13u);
  // Without cbData the call cannot know the size of the buffer, so it refuses before it copies
  // anything.
  EXPECT_EQ(RegQueryValueExA(k, "Count", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(&v), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(k);
}

// A value regedit stored as UTF-16LE is counted, and refused for a short
// buffer, by the text it hands over, not by the stored units.
TEST_F(Registry, ConvertedStringsAreSizedAfterConversion) {
  // With its terminator this is 11 bytes in UTF-8 but 9 units, or 18 bytes, in the file. The list
  // below is 7 bytes against 10 stored. A size taken from the stored form would therefore be wrong
  // in both cases.
  const std::string dir("/opt/\xC3\xA9t\xC3\xA9",
                        10);  // 8 characters, 10 bytes
  const std::string multi("a\0\xE2\x82\xAC\0\0", 7);
  WriteReg(vtplat::RegeditFile(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\r\n" +
      vtplat::RegeditHexLine("\"Dir\"=hex(2):", vtplat::Utf16Le(dir + '\0')) +
      "\r\n" +
      vtplat::RegeditHexLine("\"List\"=hex(7):", vtplat::Utf16Le(multi)) +
      "\r\n\r\n"));
  HKEY k = Open();
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  };
  const Case cases[] = {
      {"Dir", REG_EXPAND_SZ, dir + '\0'},
      {"List", REG_MULTI_SZ, multi},
  };
  for (const Case& c : cases) {
    const DWORD size = static_cast<DWORD>(c.data.size());
    DWORD type = 0, cb = 0;
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, nullptr, &cb),
              ERROR_SUCCESS)
        << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(cb, size) << c.name;
    unsigned char buf[64];
    std::memset(buf, 0xEE, sizeof buf);
    // One byte short is the tightest failing size; the exact size is tried next on the same
    // buffer, which must still be untouched in between.
    cb = size - 1;
    EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, nullptr, buf, &cb),
              ERROR_MORE_DATA)
        << c.name;
    EXPECT_EQ(cb, size) << c.name;
    EXPECT_EQ(buf[0], 0xEE) << c.name;
    cb = size;
    ASSERT_EQ(RegQueryValueExA(k, c.name, nullptr, nullptr, buf, &cb),
              ERROR_SUCCESS)
        << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), cb), c.data) << c.name;
    EXPECT_EQ(buf[cb], 0xEE) << c.name;
  }
  RegCloseKey(k);
}

TEST_F(Registry, OpenResults) {
  HKEY k = reinterpret_cast<HKEY>(0x1234);
  struct Case {
    HKEY root;
    const char* sub;
    LONG rc;
  };
  // A null and an empty subkey both open the root, and a key that is only the parent of a section
  // can be opened too. The last two rows use a valid subkey, so that only the root can cause the
  // refusal.
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, kProduct, ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, "software\\corvane\\VTSUITE\\currentversion",
       ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Corvane",
       ERROR_SUCCESS},  // parent of a key
      {HKEY_LOCAL_MACHINE,
       "SOFTWARE\\Corvane\\VtSuite\\CurrentVersion\\Cluster",
       ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", ERROR_FILE_NOT_FOUND},
      {HKEY_LOCAL_MACHINE, "", ERROR_SUCCESS},
      {HKEY_LOCAL_MACHINE, nullptr, ERROR_SUCCESS},
      {reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)), kProduct,
       ERROR_INVALID_HANDLE},
      {nullptr, kProduct, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    // A recognizable non-null value is put back each time, so finding null after a failure proves
    // that the call cleared it.
    k = reinterpret_cast<HKEY>(0x1234);
    EXPECT_EQ(RegOpenKeyExA(c.root, c.sub, 0, KEY_READ, &k), c.rc)
        << (c.sub ? c.sub : "null");
    if (c.rc == ERROR_SUCCESS) {
      // A successful close shows that the open gave a live handle and not the leftover 0x1234.
      EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    } else {
      EXPECT_EQ(k, nullptr);
    }
  }
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, nullptr),
            ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, MissingValueIsFileNotFound) {
  HKEY k = Open();
  DWORD cb = 10;
  char buf[10];
  EXPECT_EQ(RegQueryValueExA(k, "Nope", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(buf), &cb),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(Registry, ClosedAndUnknownHandlesAreRefused) {
  HKEY k = Open();
  ASSERT_EQ(RegCloseKey(k), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
  DWORD cb = 0;
  EXPECT_EQ(RegQueryValueExA(k, "DomainName", nullptr, nullptr, nullptr, &cb),
            ERROR_INVALID_HANDLE);
  // A new key does not bring the old handle back to life.
  HKEY k2 = Open();
  // Handle numbers are not reused, so a stale copy of k cannot reach the key opened after it.
  EXPECT_NE(k2, k);
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(k2), ERROR_SUCCESS);
  // Null and 1 lie below the first number handed out, 0x10000, and the two large ones far above
  // what these few opens reach.
  for (uintptr_t bogus :
       {uintptr_t{0}, uintptr_t{1}, uintptr_t{0xdeadbeef}, ~uintptr_t{0}}) {
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(bogus)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(reinterpret_cast<HKEY>(bogus), "x", nullptr,
                               nullptr, nullptr, &cb),
              ERROR_INVALID_HANDLE);
  }
}

TEST_F(Registry, EachOpenReadsTheFileAgain) {
  // This key stays open while the file is replaced and must go on answering from what was read at
  // this point.
  HKEY before = Open();
  WriteReg(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\n"
      "\"DomainName\"=\"FW2\"\n");
  HKEY after = Open();
  char buf[16];
  DWORD cb = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(after, "DomainName", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(buf), &cb),
            ERROR_SUCCESS);
  EXPECT_STREQ(buf, "FW2");
  cb = sizeof buf;  // the older key keeps what it read
  ASSERT_EQ(RegQueryValueExA(before, "DomainName", nullptr, nullptr,
                             reinterpret_cast<LPBYTE>(buf), &cb),
            ERROR_SUCCESS);
  EXPECT_STREQ(buf, "FW1");
  RegCloseKey(before);
  RegCloseKey(after);

  // With the file gone, the next open must fail rather than fall back on anything read earlier.
  ASSERT_EQ(std::remove(dir_.File("registry.reg").c_str()), 0);
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, UnreadableOrForeignFilesAreAnEmptyRegistry) {
  HKEY k = nullptr;
  vtplat::FaultEnv env;
  env.Fail(vtplat::EnvOp::kReadWholeFile, EACCES);
  {
    vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &k),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(env.Calls(vtplat::EnvOp::kReadWholeFile), 1);
  }
  WriteReg(
      "not a registry\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane\\VtSuite\\CurrentVersion]\n");
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  setenv("VTSUITE_REGISTRY", dir_.path().c_str(), 1);  // a directory
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  // The root is there even in an empty registry.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "", 0, KEY_READ, &k),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

// Records which file the registry reads, and reads none.
class PathRecorder : public vtplat::EnvWrapper {
 public:
  PathRecorder() : EnvWrapper(vtplat::Env::Default()) {}
  int ReadWholeFile(const char* p, char** o, size_t* l) override {
    path = p;
    *o = nullptr;
    *l = 0;
    // Nonzero means failure, so LoadKey neither parses nor frees the buffer and the key counts as
    // missing whatever the machine has at that path.
    return ENOENT;
  }
  std::string path;
};

TEST_F(Registry, UnsetOrEmptyVariableMeansTheDefaultPath) {
  PathRecorder env;
  vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
  HKEY k = nullptr;
  setenv("VTSUITE_REGISTRY", "", 1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(env.path, "/etc/vtsuite/registry.reg");
  env.path.clear();
  unsetenv("VTSUITE_REGISTRY");
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProduct, 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(env.path, "/etc/vtsuite/registry.reg");
}

}  // namespace
