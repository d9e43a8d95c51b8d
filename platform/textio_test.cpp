/*
 * Checks text-mode streams from both sides: bytes written through vt_fopen are compared with what
 * the temporary directory stores, and stored bytes with what a stream reads back. The cases press
 * on the places where translation can split, such as a CR LF across two buffers or an LF at the
 * end of a translated chunk. Further tests check append, truncation, path mapping and refused
 * opens. The failure tests set errno to 0 before the call they judge, so a stale value can't pass,
 * and some put a FaultEnv in place of the current Env.
 */
#include "platform/textio.h"

#include "platform/env.h"
#include "platform/testenv.h"
#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using vtplat::TempDir;

// Reads the file in text mode until a short fread. A file whose translated length is a multiple of
// bufSize takes one more pass that returns 0. bufSize must be at least 1: with 0 the test n <
// buf.size() would never hold and the loop would not end.
std::string ReadAllText(const std::string& path, size_t bufSize = 4096) {
  FILE* fp = vt_fopen(path.c_str(), "rt");
  if (fp == nullptr) return "<open failed>";
  std::string out;
  std::string buf(bufSize, '\0');
  for (;;) {
    size_t n = std::fread(&buf[0], 1, buf.size(), fp);
    out.append(buf, 0, n);
    if (n < buf.size()) break;
  }
  std::fclose(fp);
  return out;
}

TEST(TextIo, WriteStoresLfAsCrLf) {
  struct Case {
    const char* mode;
    std::string written;
    std::string stored;
  };
  const Case cases[] = {
      {"wt", "a\nb\n", "a\r\nb\r\n"},
      {"w", "line\r\n", "line\r\r\n"},  // a CR LF in the text gains a CR
      {"w", "\n\n", "\r\n\r\n"},
      {"w", "no end", "no end"},
      {"wb", "a\nb\r\n", "a\nb\r\n"},  // binary passes bytes unchanged
      {"w+b", "x\n", "x\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FILE* fp = vt_fopen(dir.File("f").c_str(), c.mode);
    ASSERT_NE(fp, nullptr) << c.mode;
    // The count is in bytes of the caller's text; the CRs added on the way down are not part of
    // it.
    ASSERT_EQ(std::fwrite(c.written.data(), 1, c.written.size(), fp),
              c.written.size());
    // The close flushes the text buffer, so the file may be compared only after it.
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(dir.Read("f"), c.stored) << c.mode;
  }
}

TEST(TextIo, LongWritesStoreEveryLfAsCrLfAcrossTheTranslationChunks) {
  // Writes larger than the stream's chunk of translated bytes, with line
  // feeds just before, on and after each chunk's end, none at all, and
  // nothing but line feeds.
  std::vector<std::string> texts;
  // TextWrite translates into 8192 bytes. When a write starts at offset 0, an LF at 8189 ends the
  // chunk at 8191 bytes, one at 8190 fills it exactly with its CR LF, and one at 8191 is left for
  // the next chunk.
  for (size_t at : {8189u, 8190u, 8191u, 8192u, 16381u, 16383u}) {
    std::string t(20000, 'x');
    t[at] = '\n';
    // A second LF two bytes on puts another pair close behind the chunk's end; for 8189 it falls
    // on 8191.
    t[at + 2] = '\n';
    texts.push_back(t);
  }
  texts.push_back(std::string(20000, 'y'));
  // Line feeds alone double in size: 4096 of them fill one chunk of 8192 bytes, so 9000 need
  // several.
  texts.push_back(std::string(9000, '\n'));
  for (const std::string& text : texts) {
    std::string want;
    for (char ch : text)
      want += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    TempDir dir;
    FILE* fp = vt_fopen(dir.File("f").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), fp), text.size());
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(dir.Read("f"), want);
  }
}

TEST(TextIo, ReadTurnsCrLfIntoLfOnly) {
  struct Case {
    std::string stored;
    std::string read;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"lone\rcr", "lone\rcr"},
      {"cr at end\r", "cr at end\r"},
      {"\r\r\n", "\r\n"},
      {"\n\r\n\r", "\n\n\r"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_TRUE(dir.Write("f", c.stored));
    EXPECT_EQ(ReadAllText(dir.File("f")), c.read);
    // One byte at a time exercises every chunk boundary.
    EXPECT_EQ(ReadAllText(dir.File("f"), 1), c.read);
  }
}

// With 4095 the first fill of the 4096-byte read buffer ends on the CR, and its LF arrives with
// the next fill. TextRead must carry the CR over in pendingCr; without that the CR would come out
// as a byte of its own.
TEST(TextIo, CrLfSplitAcrossReadChunksStillBecomesLf) {
  // Put the CR as the last byte of each 4096- and 8192-byte chunk.
  for (size_t at : {size_t{4095}, size_t{8191}, size_t{1023}}) {
    TempDir dir;
    std::string stored(at, 'x');
    stored += "\r\nend\r\n";
    ASSERT_TRUE(dir.Write("f", stored));
    std::string want(at, 'x');
    want += "\nend\n";
    EXPECT_EQ(ReadAllText(dir.File("f")), want) << at;
  }
}

TEST(TextIo, FgetsReadsLinesWithoutCr) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("f", "first\r\nsecond\r\nlast"));
  FILE* fp = vt_fopen(dir.File("f").c_str(), "rt");
  ASSERT_NE(fp, nullptr);
  char line[64];
  ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "first\n");
  ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "second\n");
  ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "last");
  // The last line had no LF and still came back whole; only the read after it reports the end.
  // That end must show as feof and not as an error.
  EXPECT_EQ(std::fgets(line, sizeof line, fp), nullptr);
  EXPECT_TRUE(std::feof(fp));
  EXPECT_FALSE(std::ferror(fp));
  EXPECT_EQ(std::fclose(fp), 0);
}

TEST(TextIo, AppendModesAddAtTheEndAfterSeek) {
  for (const char* mode : {"a", "at+", "a+"}) {
    TempDir dir;
    ASSERT_TRUE(dir.Write("f", "old\r\n"));
    FILE* fp = vt_fopen(dir.File("f").c_str(), mode);
    ASSERT_NE(fp, nullptr) << mode;
    ASSERT_EQ(std::fseek(fp, 0, SEEK_END), 0) << mode;
    // Positions count stored bytes, not translated ones: "old" with its CR LF is 5, although a
    // reader sees 4 characters.
    EXPECT_EQ(std::ftell(fp), 5) << mode;
    ASSERT_GE(std::fputs("new\n", fp), 0);
    ASSERT_EQ(std::fclose(fp), 0);
    EXPECT_EQ(dir.Read("f"), "old\r\nnew\r\n") << mode;
  }
}

TEST(TextIo, WriteModeTruncates) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("f", "previous content\r\n"));
  FILE* fp = vt_fopen(dir.File("f").c_str(), "wt");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(std::fclose(fp), 0);
  // Opening alone empties the file; nothing was written through the stream.
  EXPECT_EQ(dir.Read("f"), "");
}

TEST(TextIo, PathInSuiteNotationIsMapped) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("sub").c_str(), 0777), 0);
  // Unmapped, the backslashes would be ordinary characters of a file name and no file would appear
  // under sub.
  std::string winPath = dir.path() + "\\sub\\f.txt";
  FILE* fp = vt_fopen(winPath.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  std::fputs("x\n", fp);
  ASSERT_EQ(std::fclose(fp), 0);
  EXPECT_EQ(dir.Read("sub/f.txt"), "x\r\n");
}

TEST(TextIo, OpenFailureKeepsErrno) {
  TempDir dir;
  errno = 0;
  EXPECT_EQ(vt_fopen(dir.File("missing").c_str(), "rt"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  // Mode w creates a missing file but not the directories above it, so this fails with ENOENT too.
  EXPECT_EQ(vt_fopen(dir.File("no/dir/f").c_str(), "wt"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(TextIo, RegularOpenRefusesLinksFifosAndDirectoriesWithoutWaiting) {
  TempDir dir;
  ASSERT_TRUE(dir.Write("target", "kept"));
  ASSERT_EQ(0, ::symlink(dir.File("target").c_str(), dir.File("link").c_str()));
  ASSERT_EQ(0, ::mkfifo(dir.File("fifo").c_str(), 0600));
  ASSERT_EQ(0, ::mkdir(dir.File("dir").c_str(), 0700));
  struct Case {
    const char* name;
    const char* mode;
    int want;
  };
  // The wanted errno tells the refusals apart. The last case never reaches the file: ParseMode
  // takes x only after w or a, so "rx" is EINVAL and not EEXIST.
  const Case cases[] = {
      {"link", "a", ELOOP},     {"link", "rt", ELOOP},    {"fifo", "a", ENXIO},
      {"fifo", "rt", ENXIO},    {"dir", "a", EISDIR},     {"dir", "rt", EISDIR},
      {"target", "wx", EEXIST}, {"target", "rx", EINVAL},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(nullptr, vt_fopen_regular(dir.File(c.name).c_str(), c.mode))
        << c.name << c.mode;
    EXPECT_EQ(c.want, errno) << c.name << " " << c.mode;
  }
  // Neither the append through the link nor the refused "wx" may have changed or truncated the
  // target.
  EXPECT_EQ("kept", dir.Read("target"));

  // A regular file opens as vt_fopen opens it, text mode included.
  FILE* fp = vt_fopen_regular(dir.File("target").c_str(), "a");
  ASSERT_NE(nullptr, fp);
  std::fputs("\n", fp);
  EXPECT_EQ(0, std::fclose(fp));
  // The x serves only the creation. vt_fadopt takes it out of the mode before it builds the text
  // stream, which then opens as a plain write stream.
  fp = vt_fopen_regular(dir.File("new").c_str(), "wx");
  ASSERT_NE(nullptr, fp);
  EXPECT_EQ(0, std::fclose(fp));
  EXPECT_EQ("kept\r\n", dir.Read("target"));
  EXPECT_TRUE(dir.Exists("new"));
}

TEST(TextIo, BadModeIsEinval) {
  TempDir dir;
  // In turn: no letter, no r, w or a in front, b together with t, a repeated plus, an unknown
  // letter, and t before the base letter.
  for (const char* mode : {"", "x", "rbt", "r++", "rq", "tr"}) {
    errno = 0;
    EXPECT_EQ(vt_fopen(dir.File("f").c_str(), mode), nullptr) << mode;
    EXPECT_EQ(errno, EINVAL) << mode;
  }
  errno = 0;
  EXPECT_EQ(vt_fopen(nullptr, "r"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

// /dev/full opens normally and fails writes with ENOSPC. The short line stays in the text stream's
// buffer, so fclose is the first call that can report the failure.
TEST(TextIo, FullDeviceFailsFcloseWithEnospc) {
  FILE* fp = vt_fopen("/dev/full", "wt");
  ASSERT_NE(fp, nullptr);
  EXPECT_GE(std::fputs("buffered line\n", fp), 0);  // still in the buffer
  errno = 0;
  EXPECT_EQ(std::fclose(fp), EOF);
  EXPECT_EQ(errno, ENOSPC);
}

TEST(TextIo, FullDeviceFailsFputsOnceTheBufferFlushes) {
  FILE* fp = vt_fopen("/dev/full", "wt");
  ASSERT_NE(fp, nullptr);
  // The text is far larger than the stdio buffer, so fputs itself has to write and must report the
  // failure instead of leaving it to fclose.
  std::string big(100000, 'y');
  errno = 0;
  EXPECT_EQ(std::fputs(big.c_str(), fp), EOF);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(std::ferror(fp));
  std::fclose(fp);
}

TEST(TextIo, OpensThroughTheCurrentEnv) {
  TempDir dir;
  // env is declared before scoped and so is destroyed after it; the run never outlives the Env it
  // was given.
  vtplat::FaultEnv env;
  env.Fail(vtplat::EnvOp::kOpenFile, EACCES);
  vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
  errno = 0;
  EXPECT_EQ(vt_fopen(dir.File("f").c_str(), "wt"), nullptr);
  EXPECT_EQ(errno, EACCES);
  // One call shows that the open went through the Env, and that a refusal is not tried again.
  EXPECT_EQ(env.Calls(vtplat::EnvOp::kOpenFile), 1);
}

TEST(TextIo, TextModeWriteErrorFromEnvReachesFclose) {
  TempDir dir;
  vtplat::FaultEnv env;
  // Only writes fail, so the open succeeds and the error has to travel from the raw stream through
  // TextWrite up to fclose.
  env.FailWrites(EIO);
  vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
  FILE* fp = vt_fopen(dir.File("f").c_str(), "wt");
  ASSERT_NE(fp, nullptr);
  std::fputs("x\n", fp);
  errno = 0;
  EXPECT_EQ(std::fclose(fp), EOF);
  EXPECT_EQ(errno, EIO);
}

}  // namespace
