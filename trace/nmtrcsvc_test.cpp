/*
 * Checks the binding against a fake library that counts calls, keeps what it is handed and returns
 * results set by the test, then briefly against the real library over a recording transport. The
 * fake's functions reach the running test's FakeLibrary through g_fake, which the TrcService
 * fixture sets and clears. Handle areas are told apart by their fill byte: 0x5A comes from
 * FakeOpen, 0x33 from a test's own buffer, and 0 means never filled. Checks of the call counters
 * show where the binding must answer without asking the library.
 */
#include "trace/nmtrcsvc.h"

#include "tracesvc/trctransport_testing.h"
#include "tracesvc/trcruncontext.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Counts the library calls of the binding and answers with set results.
struct FakeLibrary {
  int opens = 0, writes = 0, closes = 0;
  // 0 counts as success; a test sets -1 to make the matching call fail.
  int openResult = 0, writeResult = 0, closeResult = 0;
  std::string openName;
  // One recorded write. Handle and strings are copied, so they can be checked after the caller's
  // buffers are gone.
  struct Write {
    unsigned char handle[VTTRC_HANDLE_SIZE];
    int zero, two, code, reserved;
    unsigned level, line, length;
    std::string file, message;
  };
  std::vector<Write> written;
  // Starts at a value the binding never passes, so a later 0 shows that FakeClose ran and got its
  // constant.
  int closeZero = -1;
};
// The library calls are plain function pointers without a context argument, so the fakes find
// their counters here.
FakeLibrary* g_fake = nullptr;

// Fills the handle area even when openResult is -1, so a failed open leaves a prepared-looking
// handle in a binding that is not open.
int FakeOpen(void* h, int zero, const char* name) {
  ++g_fake->opens;
  g_fake->openName = name;
  EXPECT_EQ(zero, 0);
  std::memset(h, 0x5A, VTTRC_HANDLE_SIZE);  // a prepared handle
  return g_fake->openResult;
}

int FakeWrite(void* h, int zero, unsigned level, const char* file,
              unsigned line, int two, unsigned length, int code, int reserved,
              const char* msg) {
  ++g_fake->writes;
  FakeLibrary::Write w;
  std::memcpy(w.handle, h, sizeof w.handle);
  w.zero = zero;
  w.two = two;
  w.code = code;
  w.reserved = reserved;
  w.level = level;
  w.line = line;
  w.length = length;
  w.file = file;
  w.message = msg ? msg : "(null)";
  g_fake->written.push_back(w);
  return g_fake->writeResult;
}

int FakeClose(void*, int zero) {
  ++g_fake->closes;
  g_fake->closeZero = zero;
  return g_fake->closeResult;
}

// The fourth member keeps its default of nullptr, which sends Ask down the branch for libraries
// without a threshold.
const NMtrcLibrary kFake = {FakeOpen, FakeWrite, FakeClose};

// The same library with the threshold call: the prepared handle (0x5A
// bytes, see FakeOpen) is open at threshold 2, every other area is not.
int g_thresholdCalls = 0;
int FakeThreshold(const void* h, int zero, unsigned* threshold) {
  ++g_thresholdCalls;
  EXPECT_EQ(zero, 0);
  if (static_cast<const unsigned char*>(h)[0] != 0x5A) return -1;
  *threshold = 2;
  return 0;
}
const NMtrcLibrary kFakeWithThreshold = {FakeOpen, FakeWrite, FakeClose,
                                         FakeThreshold};

class TrcService : public ::testing::Test {
 protected:
  TrcService() { g_fake = &fake; }
  // Objects local to a test body are destroyed before the fixture, so a close made by their
  // destructor still finds g_fake set.
  ~TrcService() override { g_fake = nullptr; }
  FakeLibrary fake;
};

bool AllBytes(const unsigned char* p, unsigned char v) {
  for (int i = 0; i < VTTRC_HANDLE_SIZE; ++i)
    if (p[i] != v) return false;
  return true;
}

// The counters are added up so that a single check covers all three calls; CopyHandle fails too,
// as nothing is open.
TEST_F(TrcService, FreshObjectDropsRecordsWithoutCallingTheLibrary) {
  CNMTrcService s(&kFake);
  EXPECT_EQ(s.GetMode(), 0);
  EXPECT_EQ(s.IsOpen(), 0);
  EXPECT_TRUE(AllBytes(s.GetHandleArea(), 0));
  EXPECT_EQ(s.WriteRecord(1, "f", 1, 'g', 0, "m"), 0);
  EXPECT_EQ(s.CloseService(), 0);
  unsigned char out[VTTRC_HANDLE_SIZE];
  EXPECT_EQ(s.CopyHandle(out), 0);
  EXPECT_EQ(fake.writes + fake.closes + fake.opens, 0);
}

TEST_F(TrcService, OpenWriteCloseCallTheLibraryWithItsConstants) {
  {
    CNMTrcService s(&kFake);
    ASSERT_EQ(s.OpenService("DoRadove"), 1);
    EXPECT_EQ(fake.openName, "DoRadove");
    EXPECT_EQ(s.WriteRecord(3, ".\\vtroster", 51, 'g', 0, "hello\r\n"), 1);
    ASSERT_EQ(fake.written.size(), 1u);
    const auto& w = fake.written[0];
    EXPECT_TRUE(AllBytes(w.handle, 0x5A));  // the area the open prepared
    EXPECT_EQ(w.zero, 0);
    EXPECT_EQ(w.two, 2);
    EXPECT_EQ(w.level, 3u);
    EXPECT_EQ(w.file, ".\\vtroster");
    EXPECT_EQ(w.line, 51u);
    // Five letters plus carriage return and line feed; the terminating null is not counted.
    EXPECT_EQ(w.length, 7u);
    EXPECT_EQ(w.code, 'g');
    EXPECT_EQ(w.reserved, 0);
    EXPECT_EQ(w.message, "hello\r\n");
  }
  // Destroying an open object closes it exactly once.
  EXPECT_EQ(fake.closes, 1);
  EXPECT_EQ(fake.closeZero, 0);
}

// The two refusals have different causes: the first object is already open, the second is in mode
// 1. The count stays at 1 through both.
TEST_F(TrcService, SecondOpenAndOpenInBorrowedModeDoNotCallTheLibrary) {
  CNMTrcService own(&kFake);
  ASSERT_EQ(own.OpenService("DoRadove"), 1);
  EXPECT_EQ(own.OpenService("VtNmsv"), 0);
  EXPECT_EQ(fake.opens, 1);

  CNMTrcService borrowed(&kFake);
  ASSERT_EQ(borrowed.SetMode(1), 1);
  EXPECT_EQ(borrowed.OpenService("DoRadove"), 0);
  EXPECT_EQ(fake.opens, 1);
}

// The mode is still 0 and the open flag was never set, so the write is dropped before it reaches
// the library.
TEST_F(TrcService, FailedOpenLeavesTheObjectFresh) {
  fake.openResult = -1;
  CNMTrcService s(&kFake);
  EXPECT_EQ(s.OpenService("DoRadove"), 0);
  EXPECT_EQ(s.IsOpen(), 0);
  EXPECT_EQ(s.WriteRecord(1, "f", 1, 'g', 0, "m"), 0);
  EXPECT_EQ(fake.writes, 0);
}

// Only -1 is mapped to 0. A failed close still clears the flag, so the second CloseService returns
// 0 without a call and the count stays at 1.
TEST_F(TrcService, LibraryFailuresBecomeZero) {
  CNMTrcService s(&kFake);
  ASSERT_EQ(s.OpenService("DoRadove"), 1);
  fake.writeResult = -1;
  EXPECT_EQ(s.WriteRecord(1, "f", 1, 'g', 0, "m"), 0);
  fake.writeResult = 12345;  // anything but -1 is success
  EXPECT_EQ(s.WriteRecord(1, "f", 1, 'g', 0, "m"), 1);
  fake.closeResult = -1;
  EXPECT_EQ(s.CloseService(), 0);
  EXPECT_EQ(s.IsOpen(), 0);
  EXPECT_EQ(s.CloseService(), 0);  // the flag stayed clear
  EXPECT_EQ(fake.closes, 1);
}

// The write between close and reopen must be dropped, although the handle area still holds the
// bytes of the first open.
TEST_F(TrcService, CloseReturnsToFreshAndTheObjectCanOpenAgain) {
  CNMTrcService s(&kFake);
  ASSERT_EQ(s.OpenService("DoRadove"), 1);
  EXPECT_EQ(s.CloseService(), 1);
  EXPECT_EQ(s.WriteRecord(1, "f", 1, 'g', 0, "m"), 0);
  EXPECT_EQ(s.OpenService("DoRadove"), 1);
  EXPECT_EQ(fake.opens, 2);
}

// Attaching needs a closed binding and copying out needs an open one, so an own and a borrowed
// binding give opposite answers to the two calls.
TEST_F(TrcService, HandleCopiesFollowTheOpenFlag) {
  unsigned char in[VTTRC_HANDLE_SIZE];
  std::memset(in, 0x33, sizeof in);
  unsigned char out[VTTRC_HANDLE_SIZE] = {};

  CNMTrcService own(&kFake);
  ASSERT_EQ(own.OpenService("DoRadove"), 1);
  EXPECT_EQ(own.AttachHandle(in), 0);  // an open binding keeps its handle
  EXPECT_TRUE(AllBytes(own.GetHandleArea(), 0x5A));
  EXPECT_EQ(own.CopyHandle(nullptr), 0);
  EXPECT_EQ(own.CopyHandle(out), 1);
  EXPECT_TRUE(AllBytes(out, 0x5A));

  CNMTrcService borrowed(&kFake);
  EXPECT_EQ(borrowed.SetMode(1), 1);
  EXPECT_EQ(borrowed.AttachHandle(in), 1);
  EXPECT_EQ(borrowed.GetMode(), 1);
  EXPECT_EQ(borrowed.IsOpen(), 0);
  EXPECT_EQ(borrowed.CopyHandle(out), 0);  // a borrowed handle stays here
  // Mode 1 alone lets the record through, although IsOpen is 0; the handle passed is the attached
  // copy.
  EXPECT_EQ(borrowed.WriteRecord(2, "f", 9, 'h', 0, "m"), 1);
  ASSERT_EQ(fake.written.size(), 1u);
  EXPECT_TRUE(AllBytes(fake.written[0].handle, 0x33));
}

// A refused value must leave the mode as it was, hence the check for 1 after SetMode(2).
TEST_F(TrcService, SetModeAcceptsOnlyZeroAndOne) {
  CNMTrcService s(&kFake);
  EXPECT_EQ(s.SetMode(1), 1);
  EXPECT_EQ(s.SetMode(2), 0);
  EXPECT_EQ(s.GetMode(), 1);
  EXPECT_EQ(s.SetMode(0), 1);
  EXPECT_EQ(s.GetMode(), 0);
}

// In mode 1 the binding does not look at the handle's content; judging the area is left to the
// library, and the fake accepts it.
TEST_F(TrcService, BorrowedModeWithoutHandleWritesTheZeroArea) {
  {
    CNMTrcService s(&kFake);
    s.SetMode(1);
    EXPECT_EQ(s.AttachHandle(nullptr), 0);
    EXPECT_EQ(s.WriteRecord(1, "f", 1, 'g', 0, ""), 1);
    ASSERT_EQ(fake.written.size(), 1u);
    EXPECT_TRUE(AllBytes(fake.written[0].handle, 0));
    EXPECT_EQ(fake.written[0].length, 0u);  // empty message, length 0
  }
  EXPECT_EQ(fake.closes, 0);  // a borrowed binding is never closed here
}

// WantsRecord says true exactly for the records the library would send:
// the binding must be bound, the library must see an open handle, and the
// level must be within the service's threshold.
TEST_F(TrcService, WantsRecordFollowsBindingAndThreshold) {
  unsigned char prepared[VTTRC_HANDLE_SIZE], zero[VTTRC_HANDLE_SIZE] = {};
  std::memset(prepared, 0x5A, sizeof prepared);
  auto wants = [](const CNMTrcService& s) {
    std::string levels;
    // Gives one letter per level, so the threshold of 2 reads as "yyynn": 0, 1 and 2 pass, 3 and
    // the largest unsigned value do not.
    for (unsigned level : {0u, 1u, 2u, 3u, 4294967295u})
      levels += s.WantsRecord(level) ? 'y' : 'n';
    return levels;
  };

  CNMTrcService fresh(&kFakeWithThreshold);
  EXPECT_EQ(wants(fresh), "nnnnn");
  CNMTrcService own(&kFakeWithThreshold);
  ASSERT_EQ(own.OpenService("DoRadove"), 1);
  EXPECT_EQ(wants(own), "yyynn");
  ASSERT_EQ(own.CloseService(), 1);
  EXPECT_EQ(wants(own), "nnnnn");

  CNMTrcService borrowed(&kFakeWithThreshold);
  ASSERT_EQ(borrowed.SetMode(1), 1);
  // Ask does call the library here, as the mode is 1, but FakeThreshold returns -1 because the
  // first byte is not 0x5A.
  EXPECT_EQ(wants(borrowed), "nnnnn");  // all-zero area: not open
  ASSERT_EQ(borrowed.AttachHandle(prepared), 1);
  EXPECT_EQ(wants(borrowed), "yyynn");
  ASSERT_EQ(borrowed.AttachHandle(zero), 1);
  EXPECT_EQ(wants(borrowed), "nnnnn");
  ASSERT_EQ(borrowed.AttachHandle(prepared), 1);
  // The area still holds the prepared bytes that FakeThreshold would accept; the answer turns to
  // no because Ask returns before calling it.
  ASSERT_EQ(borrowed.SetMode(0), 1);  // not open itself: drops everything
  EXPECT_EQ(wants(borrowed), "nnnnn");

  fake.openResult = -1;
  CNMTrcService failed(&kFakeWithThreshold);
  EXPECT_EQ(failed.OpenService("DoRadove"), 0);
  // FakeOpen has filled the area with 0x5A despite its -1, so this shows that the open flag
  // decides and not the handle.
  EXPECT_EQ(wants(failed), "nnnnn");

  // The answer is kept: asking costs no library call.
  int calls = g_thresholdCalls;
  for (int i = 0; i < 10; ++i) own.WantsRecord(1);
  EXPECT_EQ(g_thresholdCalls, calls);
}

TEST_F(TrcService, LibraryWithoutThresholdIsTakenToSendEverything) {
  CNMTrcService s(&kFake);
  EXPECT_FALSE(s.WantsRecord(0));
  ASSERT_EQ(s.OpenService("DoRadove"), 1);
  EXPECT_TRUE(s.WantsRecord(0));
  // The kept level is then UINT_MAX, so even the largest level is not above it.
  EXPECT_TRUE(s.WantsRecord(4294967295u));
  s.CloseService();
  EXPECT_FALSE(s.WantsRecord(0));
}

// Through the real library the threshold is the service's own level.
TEST(TrcServiceReal, WantsRecordUpToTheServicesLevel) {
  vttrc::RecordingTransport transport;
  vtplat::ScopedRun<vttrc::RunContext> install(&transport);
  ::setenv("VTSUITE_TRACE_LEVEL", "2", 1);
  CNMTrcService s;
  ASSERT_EQ(s.OpenService("DoRadove"), 1);
  ::unsetenv("VTSUITE_TRACE_LEVEL");
  // The variable is already unset here; the answer was kept when OpenService asked for the
  // threshold.
  EXPECT_TRUE(s.WantsRecord(2));
  EXPECT_FALSE(s.WantsRecord(3));
  s.CloseService();
  EXPECT_FALSE(s.WantsRecord(0));
  CNMTrcService zero;
  zero.SetMode(1);
  // Level 0 is within any unsigned threshold, so false can only mean that the library gave none
  // for this handle.
  EXPECT_FALSE(zero.WantsRecord(0));
}

// Through the real library an all-zero borrowed handle is refused.
TEST(TrcServiceReal, BorrowedZeroHandleIsRefusedByTheLibrary) {
  // Mode 1 passes the guard in WriteRecord, so the 0 comes from the library's own -1, unlike the
  // fake, which takes the same zero area.
  CNMTrcService s;
  s.SetMode(1);
  EXPECT_EQ(s.WriteRecord(1, "f", 1, 'g', 0, "m"), 0);
}

}  // namespace
