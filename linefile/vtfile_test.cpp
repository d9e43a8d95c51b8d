// VtFile: reading, writing in text mode, line access and the log messages.
#include "linefile/vtfile.h"

#include "platform/testenv.h"
#include "platform/runcontext.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Drives VtFile against real files in a temporary directory and compares three things: the bytes
// on disk, the lines held in memory, and the messages sent to a log sink. Tests usually put bytes
// down with WriteRaw or lines in with Fill and SetLines, call Read, Save or SaveAppend, then check
// through ReadRaw, Lines and Texts. Each test gets its own directory, and names handed out by
// PathOf are remembered so that TearDown can delete them. Write failures come from /dev/full or
// from a fault environment bound around the VtFile.
struct Message {
  int level;
  std::string file;
  int line;
  int code;
  std::string text;
};

// Keeps its own copy of each message, since the text pointer passed to Write is valid only during
// the call.
class RecordingSink : public CVtLogSink {
 public:
  void Write(int level, const char* sourceFile, int line, int code,
             const char* text) override {
    messages.push_back({level, sourceFile, line, code, text});
  }
  // Texts come back in the order they arrived, so back() is the last thing reported and an exact
  // comparison also proves that nothing else was logged.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Message& m : messages) texts.push_back(m.text);
    return texts;
  }
  std::vector<Message> messages;
};

// A file made in m_dir without PathOf is not deleted by TearDown, and rmdir then leaves the
// directory behind because it removes only empty ones.
class VtFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vtfile_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
  }
  void TearDown() override {
    // Names that were registered but never created just make unlink fail, which is ignored. For a
    // symbolic link, unlink removes the link and not its target.
    for (const std::string& f : m_files) unlink(f.c_str());
    rmdir(m_dir.c_str());
  }
  // Registers the name for deletion but creates nothing, so a test can also use it for a file that
  // must be missing.
  std::string PathOf(const std::string& name) {
    std::string path = m_dir + "/" + name;
    m_files.push_back(path);
    return path;
  }
  std::string WriteRaw(const std::string& name, const std::string& bytes) {
    std::string path = PathOf(name);
    // The stream is a temporary that is flushed and closed at the end of this statement, so the
    // bytes are in the file before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file that cannot be opened gives "" just as an empty one does; where the difference matters,
  // a test has to use stat or list the directory.
  static std::string ReadRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::vector<std::string> Lines(const VtFile& file) {
    std::vector<std::string> lines;
    for (int i = 0; i < file.GetLineCount(); ++i) {
      lines.push_back(static_cast<const char*>(file.GetLine(i)));
    }
    return lines;
  }
  // Appends to what the list already holds; it does not clear it first.
  static void Fill(CStringList& list, const std::vector<std::string>& lines) {
    for (const std::string& l : lines) list.AddTail(l.c_str());
  }

  std::string m_dir;
  std::vector<std::string> m_files;
};

using Strings = std::vector<std::string>;

TEST_F(VtFileTest, ReadKeepsNonEmptyLinesWithoutTheirLineEnds) {
  // One stored line takes at most 511 characters here, so 600 come back as two lines of 511 and
  // 89.
  const std::string longLine(600, 'L');
  struct Case {
    std::string bytes;
    Strings lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\n\r\n\n\r\nb", {"a", "b"}},  // empty lines skipped, last kept
      {"a\nb\n", {"a", "b"}},
      {"ab\r\r\n", {"ab"}},  // CR before the line end goes
      {"ab\rc", {"ab\rc"}},  // a CR inside the text stays
      {longLine + "\r\n", {std::string(511, 'L'), std::string(89, 'L')}},
      {"", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter gives each case a file of its own, read0 to read6, so no case sees bytes left by
    // another.
    std::string path = WriteRaw("read" + std::to_string(n++), c.bytes);
    VtFile file(path.c_str(), nullptr);
    EXPECT_EQ(file.Read(), 0);
    EXPECT_EQ(Lines(file), c.lines) << path;
  }
}

TEST_F(VtFileTest, ReadLogsEntryExitAndTheNumberedLines) {
  std::string path = WriteRaw("log.txt", "first\r\n\r\nsecond\r\n");
  RecordingSink sink;
  VtFile file(path.c_str(), &sink);
  ASSERT_EQ(file.Read(), 0);
  // The numbers count kept lines, not lines of the file: "second" is the third line on disk but is
  // logged as 2Line. The exit message comes before the listing of the lines.
  EXPECT_EQ(sink.Texts(), (Strings{
                              "[in] VtFile::Read( ) File=" + path,
                              "[out] VtFile::Read( ) return=0",
                              "<log> VtFile::Read( ) 1Line=first",
                              "<log> VtFile::Read( ) 2Line=second",
                              "<log> line num=2",
                          }));
  // Stops the test here if the count is wrong, because the indexes below would otherwise reach
  // past the end of the vector.
  ASSERT_EQ(sink.messages.size(), 5u);
  EXPECT_EQ(sink.messages[2].level, 2);
  EXPECT_EQ(sink.messages[4].level, 1);
  for (const Message& m : sink.messages) {
    EXPECT_EQ(m.file, ".\\VtFile");
    EXPECT_EQ(m.code, 100);
    EXPECT_GT(m.line, 0);
  }
}

TEST_F(VtFileTest, ReadOfAMissingFileWarnsAndEmptiesTheLines) {
  std::string path = PathOf("missing.txt");
  RecordingSink sink;
  VtFile file(path.c_str(), &sink);
  CStringList old;
  Fill(old, {"stale"});
  // Puts a line in beforehand, so the zero count after the failed Read shows that the lines were
  // cleared and not merely never filled.
  file.SetLines(old);
  EXPECT_EQ(file.Read(), ENOENT);
  EXPECT_EQ(file.GetLineCount(), 0);
  EXPECT_EQ(sink.Texts().back(),
            "[warning] VtFile::Read( ) fopen(" + path + ",rt) errno=2");
}

TEST_F(VtFileTest, ReadOfAnUnopenablePathIsAnError) {
  std::string file = WriteRaw("plain", "x");
  std::string path = file + "/below";  // a regular file is no directory
  RecordingSink sink;
  VtFile vt(path.c_str(), &sink);
  EXPECT_EQ(vt.Read(), ENOTDIR);
  // ENOTDIR is logged with the [err] prefix, whereas a file that does not exist gets [warning].
  EXPECT_EQ(sink.Texts().back(), "[err] VtFile::Read( ) fopen(" + path +
                                     ",rt) errno=" + std::to_string(ENOTDIR));
}

TEST_F(VtFileTest, EmptyPathGivesTwoAndKeepsTheLines) {
  RecordingSink sink;
  VtFile file("", &sink);
  CStringList lines;
  Fill(lines, {"kept"});
  file.SetLines(lines);
  // With an empty path both calls return 2 and, unlike Read of a missing file, leave the lines
  // alone. The exact list below also shows that neither call logs an [out] message.
  EXPECT_EQ(file.Read(), 2);
  EXPECT_EQ(file.Save(), 2);
  EXPECT_EQ(Lines(file), Strings{"kept"});
  EXPECT_EQ(sink.Texts(), (Strings{
                              "[in] VtFile::Read( ) File=",
                              "[warninig] VtFile::Read( ) file name is empty.",
                              "[in] VtFile::write( ) File=",
                              "[err] VtFile::write( ) file name is empty.",
                          }));
}

TEST_F(VtFileTest, SaveWritesCrLfLinesAndTruncates) {
  // The old content is 28 bytes and the new one 19, so any remainder of the old file would show up
  // in the comparison.
  std::string path = WriteRaw("out.txt", "old content that is longer\r\n");
  VtFile file(path.c_str(), nullptr);
  CStringList lines;
  Fill(lines, {"\"a\",\"b\",c", "second"});
  file.SetLines(lines);
  EXPECT_EQ(file.Save(), 0);
  EXPECT_EQ(ReadRaw(path), "\"a\",\"b\",c\r\nsecond\r\n");
  EXPECT_EQ(file.GetLineCount(), 2);  // writing keeps the lines

  VtFile empty(path.c_str(), nullptr);
  EXPECT_EQ(empty.Save(), 0);
  // The size is taken with stat because ReadRaw would return "" for a missing file too; this
  // proves the file exists and holds zero bytes.
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// With CR LF added, 16382 characters make 16384 bytes, 16383 make 16385 and 16384 make 16386, so
// the lengths step across that boundary one byte at a time.
TEST_F(VtFileTest, LinesOfEveryLengthAroundTheWriteBlockComeOutWhole) {
  // The lines reach the stream in blocks: a line that fills a block, one
  // that would pass its end by its line feed or by one byte, one longer
  // than a block, and empty lines between them.
  const size_t lengths[] = {0,     1,     16383, 0, 16382, 16384, 2,
                            16385, 40000, 0,     7, 16383, 16383, 1};
  std::string want;
  CStringList lines;
  char letter = 'a';
  for (size_t n : lengths) {
    std::string line(n, letter);
    // Neighbouring lines use different letters, so text that is swapped, repeated or lost at a
    // block edge changes the result.
    letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    lines.AddTail(line.c_str());
    want += line + "\r\n";
  }
  std::string path = PathOf("blocks.txt");
  VtFile file(path.c_str(), nullptr);
  file.SetLines(lines);
  EXPECT_EQ(file.Save(), 0);
  EXPECT_EQ(ReadRaw(path), want);
}

TEST_F(VtFileTest, SaveAppendAddsToTheEndAndCreatesTheFile) {
  std::string path = PathOf("append.txt");
  RecordingSink sink;
  VtFile file(path.c_str(), &sink);
  CStringList lines;
  Fill(lines, {"x", "y"});
  file.SetLines(lines);
  EXPECT_EQ(file.SaveAppend(), 0);
  EXPECT_EQ(file.SaveAppend(), 0);
  EXPECT_EQ(ReadRaw(path), "x\r\ny\r\nx\r\ny\r\n");
  Strings texts = sink.Texts();
  // The first SaveAppend alone logs five messages: entry, two lines, the count and the exit. Here
  // the count precedes the exit message, the reverse of Read.
  ASSERT_GE(texts.size(), 5u);
  EXPECT_EQ(texts[0], "[in] VtFile::write( ) File=" + path);
  EXPECT_EQ(texts[1], "<log> VtFile::write( ) 1Line=x");
  EXPECT_EQ(texts[3], "<log> line num=2");
  EXPECT_EQ(texts[4], "[out] VtFile::write( ) return=0");
}

// The names in the test's directory.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, not an error.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      // The name is copied at once, since the next readdir may overwrite the entry.
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Open makes the file's place ready before the lines exist: what it
// opened takes the Save that follows, and a place that cannot take the
// file says so with the errno the Save would have given.
TEST_F(VtFileTest, OpenBeforeSaveWritesTheSameAndFailsTheSameEarlier) {
  std::string path = WriteRaw("out.txt", "old\r\n");
  {
    VtFile file(path.c_str(), nullptr);
    ASSERT_EQ(file.Open("wt"), 0);
    EXPECT_EQ(ReadRaw(path), "old\r\n");  // nothing replaced yet
    EXPECT_EQ(file.Open("wt"), EINVAL);   // one Open per write
    CStringList lines;
    Fill(lines, {"a", "b"});
    file.TakeLines(lines);
    EXPECT_EQ(file.Save(), 0);
    EXPECT_EQ(ReadRaw(path), "a\r\nb\r\n");
  }
  {
    // Opened and never written: the old file stays, nothing is left.
    VtFile file(path.c_str(), nullptr);
    // The object is destroyed unsaved at the closing brace, so the checks after it also cover what
    // its destructor leaves behind.
    ASSERT_EQ(file.Open("wt"), 0);
  }
  EXPECT_EQ(ReadRaw(path), "a\r\nb\r\n");
  EXPECT_EQ(Strings{"out.txt"}, Entries(m_dir));

  struct Case {
    std::string path;
    const char* mode;
    int result;
  } cases[] = {
      {m_dir + "/no/such/dir.txt", "wt", ENOENT},
      {m_dir, "wt", EISDIR},
      {"", "wt", 2},
      {path, "at+", EINVAL},
  };
  for (const Case& c : cases) {
    VtFile file(c.path.c_str(), nullptr);
    EXPECT_EQ(c.result, file.Open(c.mode)) << c.path << " " << c.mode;
  }
}

TEST_F(VtFileTest, SaveIntoAMissingDirectoryReportsTheOpenErrno) {
  std::string path = m_dir + "/no/such/dir.txt";
  RecordingSink sink;
  VtFile file(path.c_str(), &sink);
  // The errno comes from opening the file, and the message shows the mode wt where Read shows rt.
  EXPECT_EQ(file.Save(), ENOENT);
  EXPECT_EQ(sink.Texts().back(),
            "[err] VtFile::write( ) fopen(" + path + ",wt) errno=2");
}

TEST_F(VtFileTest, DataThatNeverReachesTheDeviceIsNotReportedAsWritten) {
  // Small output stays buffered until the close, large output fails while
  // the lines are written; both must give the device's errno.
  struct Case {
    // Each line is 300 characters plus CR LF: 2 lines make 604 bytes, which wait in the buffer
    // until fclose, while 200 make 60400 and overflow it during the writing.
    int lines;
    const char* call;
  } cases[] = {{2, "fclose"}, {200, "fputs"}};
  for (const Case& c : cases) {
    RecordingSink sink;
    // On Linux this device opens normally but refuses written data with ENOSPC, so the failure
    // comes after a successful open.
    VtFile file("/dev/full", &sink);
    CStringList lines;
    for (int i = 0; i < c.lines; ++i)
      lines.AddTail(std::string(300, 'z').c_str());
    file.SetLines(lines);
    EXPECT_EQ(file.Save(), ENOSPC) << c.call;
    EXPECT_EQ(sink.Texts().back(),
              std::string("[err] VtFile::write( ) ") + c.call +
                  "(/dev/full) errno=" + std::to_string(ENOSPC));
    // A failed Save keeps the lines, so the caller still has them.
    EXPECT_EQ(file.GetLineCount(), c.lines);
  }
}

int EntriesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    // Adds 1 for a counted name and 0 otherwise. For "." the second character is NUL and for ".."
    // it is a dot, so both are left out, while a hidden name such as ".tmp" counts.
    while (dirent* e = readdir(d))
      n += e->d_name[0] != '.' || e->d_name[1] > '.';
    closedir(d);
  }
  return n;
}

TEST_F(VtFileTest, SaveThatFailsLeavesTheOldFileAsItWas) {
  // A full disk, small output (fails at the close) or large (while the
  // lines are written), and a file that cannot be made durable: the old
  // content stays, and no new file is left beside it.
  struct Case {
    const char* name;
    int lines;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*arm)(vtplat::FaultEnv*);
    int want;
    const char* call;
  };
  const Case cases[] = {
      {"disk full at the close", 2,
       [](vtplat::FaultEnv* e) { e->FailWrites(ENOSPC); }, ENOSPC, "fclose"},
      {"disk full while writing", 200,
       [](vtplat::FaultEnv* e) { e->FailWrites(ENOSPC); }, ENOSPC, "fputs"},
      {"sync fails", 2,
       [](vtplat::FaultEnv* e) { e->Fail(vtplat::EnvOp::kSyncFile, EIO); }, EIO,
       "fclose"},
  };
  std::string path = WriteRaw("report.csv", "old\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment for each case keeps one case's fault out of the next. It is declared
    // before the binding and the VtFile, so it is destroyed after both.
    vtplat::FaultEnv env;
    c.arm(&env);
    vtplat::ScopedRun<vtplat::RunContext> scoped(&env);
    RecordingSink sink;
    VtFile file(path.c_str(), &sink);
    CStringList lines;
    for (int i = 0; i < c.lines; ++i)
      lines.AddTail(std::string(300, 'z').c_str());
    file.SetLines(lines);
    EXPECT_EQ(file.Save(), c.want);
    EXPECT_EQ(sink.Texts().back(), std::string("[err] VtFile::write( ) ") +
                                       c.call + "(" + path +
                                       ") errno=" + std::to_string(c.want));
    EXPECT_EQ(ReadRaw(path), "old\r\n");
    // The one entry is report.csv itself; a leftover temporary file would make it two.
    EXPECT_EQ(EntriesIn(m_dir), 1);
  }
}

TEST_F(VtFileTest, SaveReplacesALinkAtThePathAndNeverWritesThroughIt) {
  std::string target = WriteRaw("target", "someone else's\n");
  std::string path = PathOf("report.csv");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  VtFile file(path.c_str(), nullptr);
  CStringList lines;
  Fill(lines, {"line"});
  file.SetLines(lines);
  EXPECT_EQ(file.Save(), 0);
  EXPECT_EQ(ReadRaw(target), "someone else's\n");
  struct stat st;
  // lstat looks at the entry itself; stat would follow a surviving link and report its regular
  // target, hiding the failure.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadRaw(path), "line\r\n");
  // Appending is not a replacement: it still goes to the file at the path.
  EXPECT_EQ(file.SaveAppend(), 0);
  EXPECT_EQ(ReadRaw(path), "line\r\nline\r\n");
}

TEST_F(VtFileTest, GetLineOutOfRangeIsEmptyAndOnlyTheCountLogs) {
  RecordingSink sink;
  VtFile file(PathOf("g.txt").c_str(), &sink);
  EXPECT_EQ(file.GetLine(0), "");  // empty list: nothing logged
  CStringList lines;
  Fill(lines, {"one", "two", "three"});
  file.SetLines(lines);
  // With three lines, index 3 equals the count and is the one value that logs; 4 and the negative
  // indexes return "" silently.
  struct Case {
    int index;
    const char* expected;
    bool logs;
  } cases[] = {{0, "one", false}, {2, "three", false}, {3, "", true},
               {4, "", false},    {-1, "", false},     {-100000, "", false}};
  for (const Case& c : cases) {
    // Drops the messages of the previous case, so each check sees only its own call.
    sink.messages.clear();
    EXPECT_EQ(file.GetLine(c.index), c.expected) << c.index;
    if (c.logs) {
      EXPECT_EQ(sink.Texts(), Strings{"[err] VtFile::GetLine( ) index=3"});
      EXPECT_EQ(sink.messages[0].level, 1);
    } else {
      EXPECT_TRUE(sink.messages.empty()) << c.index;
    }
  }
}

TEST_F(VtFileTest, SetLinesCopiesAndClearLinesEmpties) {
  VtFile file(PathOf("s.txt").c_str(), nullptr);
  CStringList lines;
  Fill(lines, {"a", "b"});
  file.SetLines(lines);
  CStringList other;
  Fill(other, {"c"});
  file.SetLines(other);  // replaces, does not add
  EXPECT_EQ(Lines(file), Strings{"c"});
  ListPosition pos = other.GetHeadPosition();
  // This must be a reference into the caller's list: changing a copy would not show whether the
  // file's line is independent of it.
  CString& source = other.GetNext(pos);
  source.SetAt(0, 'X');
  EXPECT_EQ(Lines(file), Strings{"c"});
  file.ClearLines();
  EXPECT_EQ(file.GetLineCount(), 0);
}

// SetLines shares the texts instead of copying them; either list may
// still change its own lines without touching the other's.
TEST_F(VtFileTest, SetLinesSharesTheTextsAndCopyOnWriteKeepsThemApart) {
  VtFile file(PathOf("share.txt").c_str(), nullptr);
  CStringList lines;
  Fill(lines, {"first", "second"});
  ListPosition pos = lines.GetHeadPosition();
  CString& first = lines.GetNext(pos);
  const char* text = first;
  file.SetLines(lines);
  // The cast makes this compare addresses, not characters, which proves that both lists use the
  // same buffer.
  EXPECT_EQ(static_cast<const char*>(file.GetLine(0)), text);
  // Writing to a shared text gives this string a buffer of its own first, so the file still reads
  // "first".
  first.SetAt(0, 'F');
  EXPECT_EQ(Lines(file), (Strings{"first", "second"}));
  // Clearing gives up the file's share of the texts; the caller's changed string and its untouched
  // "second" must both survive that.
  file.ClearLines();
  EXPECT_EQ(first, "First");
  pos = lines.GetHeadPosition();
  lines.GetNext(pos);
  EXPECT_EQ(lines.GetNext(pos), "second");
}

TEST_F(VtFileTest, TakeLinesTakesTheListOverAndLeavesItEmpty) {
  std::string path = PathOf("take.txt");
  VtFile file(path.c_str(), nullptr);
  CStringList old;
  Fill(old, {"replaced"});
  file.SetLines(old);
  CStringList lines;
  Fill(lines, {"\"a\",\"b\",c", "second"});
  ListPosition pos = lines.GetHeadPosition();
  // Remembers the buffer's address before the handover, to be compared with GetLine afterwards.
  const char* text = lines.GetNext(pos);
  file.TakeLines(lines);
  EXPECT_TRUE(lines.IsEmpty());
  // Zero blocks means that the list's node storage went over too, not just its elements.
  EXPECT_EQ(lines.GetBlockCount(), 0);
  EXPECT_EQ(static_cast<const char*>(file.GetLine(0)), text);  // not a copy
  EXPECT_EQ(Lines(file), (Strings{"\"a\",\"b\",c", "second"}));
  EXPECT_EQ(file.Save(), 0);
  EXPECT_EQ(ReadRaw(path), "\"a\",\"b\",c\r\nsecond\r\n");
  lines.AddTail("later");  // the emptied list is the caller's again
  EXPECT_EQ(file.GetLineCount(), 2);
}

TEST_F(VtFileTest, MessagesAreCutTo511Characters) {
  // Built without PathOf because a name of 600 characters is beyond the file system's limit, so
  // there is never a file to delete.
  std::string path = m_dir + "/" + std::string(600, 'p');
  RecordingSink sink;
  VtFile file(path.c_str(), &sink);
  file.Read();  // fails (name too long), but the entry message is there
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages[0].text.size(), 511u);
  // The end of the message is what gets cut; the prefix and the start of the path stay.
  EXPECT_EQ(sink.messages[0].text,
            ("[in] VtFile::Read( ) File=" + path).substr(0, 511));
}

TEST_F(VtFileTest, SaveThenReadGivesTheLinesBack) {
  std::string path = PathOf("round.txt");
  VtFile out(path.c_str(), nullptr);
  CStringList lines;
  Fill(lines, {"\"oid-1\",\"node a\",1", "\"oid-2\",\"node b\",0"});
  out.SetLines(lines);
  ASSERT_EQ(out.Save(), 0);
  // A second object is used so that the lines can come only from the file and not from what the
  // first one still holds.
  VtFile in(path.c_str(), nullptr);
  ASSERT_EQ(in.Read(), 0);
  EXPECT_EQ(Lines(in),
            (Strings{"\"oid-1\",\"node a\",1", "\"oid-2\",\"node b\",0"}));
}

}  // namespace
