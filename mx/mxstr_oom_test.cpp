// Out of memory: every failing allocation throws CVtMemoryException with
// the byte count and the allocating statement, and leaves the string or list
// as documented.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "mx/mxalloc_testing.h"
#include "mx/mxplex.h"
#include "mx/mxstr.h"

namespace {

// The text of line `line` of a source file of this module.
std::string SourceLine(const CString& file, int line) {
  // VT_SOURCE_DIR is optional. Without it the result is empty, so the tests check the variable
  // themselves before they compare a source line.
  const char* root = std::getenv("VT_SOURCE_DIR");
  if (root == nullptr) return std::string();
  std::ifstream in(std::string(root) + "/mx/" + static_cast<const char*>(file));
  std::string text;
  for (int i = 0; i < line && std::getline(in, text); ++i) {
  }
  return text;
}

// Returns the exception by value, so a test can look at its fields after the failed statement has
// been unwound. If f does not throw, the failure is recorded and a dummy with size 0 is returned,
// which lets the caller run on to its own checks.
template <class F>
CVtMemoryException Catch(F f) {
  try {
    f();
  } catch (const CVtMemoryException& e) {
    return e;
  }
  ADD_FAILURE() << "no CVtMemoryException";
  return CVtMemoryException(0, "", 0);
}

// Compares header addresses, not text: a private block of length 0 would not pass.
void ExpectEmpty(const CString& s) {
  EXPECT_EQ(s.GetHeader(), CString().GetHeader());
}

TEST(MxOutOfMemory, StringBlockExceptionNamesSizeFileAndAllocatingLine) {
  MxAllocProbe probe;
  probe.FailFrom(1);
  CVtMemoryException e = Catch([] { CString s("twelve bytes"); });
  // The request is header, 12 characters and terminator: 12 + 12 + 1 = 25 bytes with the 12-byte
  // header.
  EXPECT_EQ(e.m_nSize, sizeof(CStringHeader) + 12 + 1);
  EXPECT_EQ(e.m_strFile, "mxstr.cpp");
  EXPECT_GT(e.m_nLine, 0);
  if (std::getenv("VT_SOURCE_DIR") != nullptr) {
    // Reading the reported line back from the source ties the number to the allocating statement
    // itself, so edits that move that statement do not break the test.
    EXPECT_NE(SourceLine(e.m_strFile, e.m_nLine).find("MxAllocOrThrow("),
              std::string::npos);
  }
}

TEST(MxOutOfMemory, ListBlockExceptionNamesSizeFileAndAllocatingLine) {
  CObList list(10);
  CObject item;
  MxAllocProbe probe;
  probe.FailFrom(1);
  CVtMemoryException e = Catch([&] { list.AddTail(&item); });
  // The first AddTail asks for a whole block, not one node: room for 10 nodes of three pointers
  // each, which is 240 bytes after the PlexBlock when a pointer has 8 bytes.
  EXPECT_EQ(e.m_nSize, sizeof(PlexBlock) + 10 * 3 * sizeof(void*));
  EXPECT_EQ(e.m_strFile, "mxplex.cpp");
  if (std::getenv("VT_SOURCE_DIR") != nullptr) {
    EXPECT_NE(SourceLine(e.m_strFile, e.m_nLine).find("MxAllocOrThrow("),
              std::string::npos);
  }
}

TEST(MxOutOfMemory, TheExceptionItselfNeedsNoMemory) {
  MxAllocProbe probe;
  probe.FailFrom(1);
  // Allocation is already failing here, so this file name has to be stored without a request to
  // the allocator. The count of 1 further down confirms that neither this object nor its copy made
  // one.
  CVtMemoryException e(40, "mxstr.cpp", 7);
  CVtMemoryException copy(e);  // shares the file name
  EXPECT_EQ(copy.m_nSize, 40u);
  EXPECT_EQ(copy.m_strFile, "mxstr.cpp");
  EXPECT_EQ(copy.m_nLine, 7);
  EXPECT_EQ(static_cast<const char*>(copy.m_strFile),
            static_cast<const char*>(e.m_strFile));
  CVtMemoryException foreign(8, "elsewhere.cpp", 3);  // no copy possible
  // A refused name copy leaves the file name empty instead of throwing a second exception while
  // the first is being built. The size still arrives.
  EXPECT_EQ(foreign.m_strFile.GetLength(), 0);
  EXPECT_EQ(foreign.m_nSize, 8u);
  EXPECT_EQ(probe.Count(), 1);  // the one refused copy of "elsewhere.cpp"
  probe.FailNone();
  CVtMemoryException copied(8, "elsewhere.cpp", 3);
  EXPECT_EQ(copied.m_strFile, "elsewhere.cpp");
}

TEST(MxOutOfMemory, GetBufferAppendAndConcatKeepTheOldBlock) {
  CString s("abc");
  CString t("xy");
  const char* block = s;
  MxAllocProbe probe;
  probe.FailFrom(1);
  struct Step {
    const char* name;
    void (*run)(CString&);
  } steps[] = {
      {"GetBuffer", [](CString& t) { t.GetBuffer(100); }},
      {"Append", [](CString& t) { t += "defgh"; }},
      {"Append char", [](CString& t) { t += 'd'; }},
      {"Format", [](CString& t) { t.Format("%d", 12345); }},
  };
  // Each step needs more than the 3 characters the block holds (100, 8, 4 and 5), so each must
  // allocate and fail. One string serves them all because a failed step has to leave block, text
  // and count as they were.
  for (const Step& step : steps) {
    Catch([&] { step.run(s); });
    EXPECT_EQ(static_cast<const char*>(s), block) << step.name;
    EXPECT_EQ(s, "abc") << step.name;
    EXPECT_EQ(s.GetHeader()->nRefCount, 1) << step.name;
  }
  Catch([&] { CString sum = s + t; });
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(t, "xy");
}

TEST(MxOutOfMemory, ShrinkKeepsTheOldBlock) {
  CString s("abc");
  // Leaves length 3 in a block of capacity 10. With the two equal, Shrink would return before it
  // allocates and nothing would be tested.
  const char* block = s.GetBuffer(10);
  MxAllocProbe probe;
  probe.FailFrom(1);
  Catch([&] { s.Shrink(); });
  EXPECT_EQ(static_cast<const char*>(s), block);
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(s.GetHeader()->nCapacity, 10);
}

TEST(MxOutOfMemory, UnshareAndPrepareWriteLeaveTheStringEmpty) {
  CString a("shared text");
  struct Step {
    const char* name;
    void (*run)(CString&);
  } steps[] = {
      {"SetAt", [](CString& t) { t.SetAt(0, 'X'); }},
      {"ToUpper", [](CString& t) { t.ToUpper(); }},
      {"ReleaseBuffer", [](CString& t) { t.ReleaseBuffer(); }},
      {"assign text", [](CString& t) { t = "other"; }},
  };
  for (const Step& step : steps) {
    // A new sharer for each step, since the failure costs b its text. The copy raises the count of
    // a to 2; the failed step must already have given that reference back, so a is at 1 again and
    // keeps its text.
    CString b(a);
    MxAllocProbe probe;
    probe.FailFrom(1);
    Catch([&] { step.run(b); });
    ExpectEmpty(b);
    EXPECT_EQ(a, "shared text") << step.name;
    EXPECT_EQ(a.GetHeader()->nRefCount, 1) << step.name;
  }
}

TEST(MxOutOfMemory, FailedListBlockLeavesTheListUnchanged) {
  // Blocks of two nodes: "one" and "two" fill the first, so the third AddTail needs a second block
  // and meets the failure there.
  CStringList list(2);
  list.AddTail("one");
  list.AddTail("two");
  MxAllocProbe probe;
  probe.FailFrom(1);
  Catch([&] { list.AddTail("three"); });
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetBlockCount(), 1);
  probe.FailNone();
  // The same call now succeeds, and the walk finds three items in order, so the failed attempt
  // left no half-linked node behind.
  list.AddTail("three");
  ListPosition pos = list.GetHeadPosition();
  EXPECT_EQ(list.GetNext(pos), "one");
  EXPECT_EQ(list.GetNext(pos), "two");
  EXPECT_EQ(list.GetNext(pos), "three");
  EXPECT_EQ(pos, nullptr);
}

TEST(MxOutOfMemory, FailedStringCopyLeavesTheListUnchanged) {
  CStringList list(10);
  list.AddTail("one");
  MxAllocProbe probe;
  probe.FailFrom(1);  // the block has room: only the string copy fails
  Catch([&] { list.AddTail("two"); });
  EXPECT_EQ(list.GetCount(), 1);
  probe.FailNone();
  list.AddTail("three");
  EXPECT_EQ(list.GetCount(), 2);
  // Both items sit in the first block of 10, so the failed copy did not cost the list a block.
  EXPECT_EQ(list.GetBlockCount(), 1);
  ListPosition pos = list.GetHeadPosition();
  EXPECT_EQ(list.GetNext(pos), "one");
  EXPECT_EQ(list.GetNext(pos), "three");
  EXPECT_EQ(pos, nullptr);
}

}  // namespace
