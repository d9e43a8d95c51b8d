/*
 * Checks the three stages a fault row goes through, with no server or store involved. A parameter
 * table drives QsParseFault over accepted and refused values. The plan tests hand mixed rows to
 * QsPlanFaults and look at how they are split into delays, exit, exception, edits and ignored
 * rows. The edit tests make faults from text with Parsed and run QsApplyEdits on the answer
 * TwoNodes builds. Each test builds its own input, so they share no state and can run in any
 * order.
 */
#include "qsd/fault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One table row; ok is the result QsParseFault has to return. The pointers refer to string
// literals, so they stay valid however long gtest keeps the parameters.
struct ParseCase {
  const char* kind;
  const char* value;
  bool ok;
};

class QsdFaultParseTest : public ::testing::TestWithParam<ParseCase> {};

// Only the verdict and the reason are checked, not f, because the fault is unspecified after a
// refusal and its contents are covered by the plan and edit tests.
TEST_P(QsdFaultParseTest, AcceptsExactlyTheDocumentedValues) {
  const ParseCase& c = GetParam();
  QsFault f;
  std::string why;
  EXPECT_EQ(c.ok, QsParseFault(c.kind, c.value, &f, &why))
      << c.kind << " '" << c.value << "' " << why;
  if (!c.ok) {
    EXPECT_FALSE(why.empty());
  }
}

// The limits come in pairs, the last good value and the first bad one: delay 3600000 and 3600001,
// huge-value 268435456 and 268435457, exit 255 and 256. Other rows pin down separators: a reason
// may hold a further ':', an extra value a further '=', and error text a further ','. An empty
// value after '=' is accepted, while a missing '=' is refused.
INSTANTIATE_TEST_SUITE_P(
    QsdTable, QsdFaultParseTest,
    ::testing::Values(
        ParseCase{"delay", "0", true}, ParseCase{"delay", "3600000", true},
        ParseCase{"delay", "3600001", false}, ParseCase{"delay", "-1", false},
        ParseCase{"delay", "", false}, ParseCase{"delay", "10ms", false},
        ParseCase{"delay", " 10", false},
        ParseCase{"system", "COMM_FAILURE", true},
        ParseCase{"system", "TRANSIENT:0x535a0001", true},
        ParseCase{"system", "TIMEOUT:7", true},
        ParseCase{"system", "comm_failure", false},
        ParseCase{"system", "COMM_FAILURE:", false},
        ParseCase{"system", "NO_SUCH", false}, ParseCase{"refused", "7", true},
        ParseCase{"refused", "-3:maintenance: later", true},
        ParseCase{"refused", ":why", false}, ParseCase{"result", "-4", true},
        ParseCase{"result", "2147483648", false},
        ParseCase{"result-empty", "0", true},
        ParseCase{"extra-prop", "4711=", true},
        ParseCase{"extra-prop", "-1500055=a=b", true},
        ParseCase{"extra-prop", "4711", false},
        ParseCase{"extra-prop", "x=1", false},
        ParseCase{"drop-prop", "100020003", true},
        ParseCase{"drop-prop", "", false},
        ParseCase{"huge-value", "1500053=268435456", true},
        ParseCase{"huge-value", "1500053=268435457", false},
        ParseCase{"huge-value", "1500053", false},
        ParseCase{"error-info", "1,2,3", true},
        ParseCase{"error-info", "1,2,0xffffffff,text, with comma", true},
        ParseCase{"error-info", "1,2", false},
        ParseCase{"error-info", "1,2,-3", false}, ParseCase{"exit", "0", true},
        ParseCase{"exit", "255", true}, ParseCase{"exit", "256", false},
        ParseCase{"exit", "", false}, ParseCase{"crash", "", false}));

// The parameter type turns a braced list of {kind, value} pairs into QsFaultRow values.
std::vector<QsFaultRow> Rows(std::vector<QsFaultRow> rows) { return rows; }

TEST(QsdFaultPlanTest,
     DelaysAddUpFirstRaiseWinsEditsKeepOrderBadRowsAreIgnored) {
  // The seven rows spread out as delays 5 and 7, edits result and drop-prop, the refused exception
  // and one ignored row. COMM_FAILURE comes after refused, so it loses and shows up nowhere in the
  // plan.
  const QsFaultPlan plan = QsPlanFaults(Rows({{"delay", "5"},
                                              {"result", "-1"},
                                              {"refused", "9:busy"},
                                              {"system", "COMM_FAILURE"},
                                              {"delay", "7"},
                                              {"bogus", "1"},
                                              {"drop-prop", "3"}}));
  EXPECT_EQ((std::vector<int64_t>{5, 7}), plan.delaysMs);
  ASSERT_TRUE(plan.raises);
  EXPECT_EQ(QsFaultKind::kRefused, plan.exception.kind);
  EXPECT_EQ(9, plan.exception.number);
  EXPECT_EQ("busy", plan.exception.text);
  ASSERT_EQ(2u, plan.edits.size());
  EXPECT_EQ(QsFaultKind::kResult, plan.edits[0].kind);
  EXPECT_EQ(QsFaultKind::kDropProp, plan.edits[1].kind);
  // A size of one also shows that the exception that lost is not reported as a bad row.
  ASSERT_EQ(1u, plan.ignored.size());
  EXPECT_NE(std::string::npos, plan.ignored[0].find("bogus"));
}

// The process ends before it would raise: a dying service answers nothing.
TEST(QsdFaultPlanTest, FirstExitEndsTheCallAfterTheDelaysBeforeAnyRaise) {
  // The order of the rows is deliberate: the system row stands before the first exit and the delay
  // after it, yet the exit is still planned and the delay still counts. Of the two exits, 3 wins
  // over 4 by coming first.
  const QsFaultPlan plan = QsPlanFaults(Rows({{"system", "COMM_FAILURE"},
                                              {"exit", "3"},
                                              {"delay", "5"},
                                              {"exit", "4"}}));
  EXPECT_EQ((std::vector<int64_t>{5}), plan.delaysMs);
  ASSERT_TRUE(plan.exits);
  EXPECT_EQ(3, plan.exitStatus);
  EXPECT_FALSE(QsPlanFaults(Rows({{"delay", "5"}})).exits);
}

TEST(QsdFaultPlanTest, SystemFaultCarriesNameAndMinor) {
  const QsFaultPlan plan = QsPlanFaults(Rows({{"system", "TRANSIENT:0x10"}}));
  ASSERT_TRUE(plan.raises);
  EXPECT_EQ("TRANSIENT", plan.exception.text);
  // The minor code was given in hexadecimal: 0x10 is 16.
  EXPECT_EQ(16u, plan.exception.minor);
}

// Property 2 is on both objects and property 1 only on n1, so one edit can meet an object that has
// the property and one that lacks it.
QsAnswer TwoNodes() {
  QsAnswer a;
  a.result = kQsSuccess;
  a.objects = {{"n1", "c", {{1, "a"}, {2, "b"}}}, {"n2", "c", {{2, "z"}}}};
  return a;
}

// Uses EXPECT_TRUE because gtest's ASSERT macros need a function returning void. After a failed
// parse the test is marked failed but goes on with f as it is.
QsFault Parsed(const char* kind, const char* value) {
  QsFault f;
  std::string why;
  EXPECT_TRUE(QsParseFault(kind, value, &f, &why)) << why;
  return f;
}

TEST(QsdFaultEditTest, ResultKeepsObjectsResultEmptyDropsThem) {
  QsAnswer a = TwoNodes();
  QsApplyEdits({Parsed("result", "1")}, &a);
  EXPECT_EQ(1, a.result);
  EXPECT_EQ(2u, a.objects.size());
  // Works on the answer the first edit left, so the result goes from 1 to 0 and the two objects
  // disappear.
  QsApplyEdits({Parsed("result-empty", "0")}, &a);
  EXPECT_EQ(0, a.result);
  EXPECT_TRUE(a.objects.empty());
}

TEST(QsdFaultEditTest, PropertyEditsApplyToEveryObjectInRowOrder) {
  QsAnswer a = TwoNodes();
  // n1 starts as 1=a, 2=b; the drop leaves 1=a, then dup and late are appended, which makes three.
  // n2 starts as 2=z and ends as 1=dup, 2=late. With the drop run last, late would be gone from
  // both.
  QsApplyEdits({Parsed("drop-prop", "2"), Parsed("extra-prop", "1=dup"),
                Parsed("extra-prop", "2=late")},
               &a);
  ASSERT_EQ(3u, a.objects[0].props.size());
  EXPECT_EQ(1, a.objects[0].props[0].id);
  EXPECT_EQ("a", a.objects[0].props[0].value);
  EXPECT_EQ(1, a.objects[0].props[1].id);  // a duplicate, on purpose
  EXPECT_EQ("dup", a.objects[0].props[1].value);
  EXPECT_EQ("late", a.objects[0].props[2].value);
  ASSERT_EQ(2u, a.objects[1].props.size());
  EXPECT_EQ("dup", a.objects[1].props[0].value);
}

TEST(QsdFaultEditTest, HugeValueReplacesOrAppends) {
  QsAnswer a = TwoNodes();
  // n1 has property 1, so its value is replaced in place and the count stays 2. n2 lacks it and
  // gets it appended at index 1.
  QsApplyEdits({Parsed("huge-value", "1=100000")}, &a);
  EXPECT_EQ(std::string(100000, 'x'), a.objects[0].props[0].value);
  EXPECT_EQ(2u, a.objects[0].props.size());
  ASSERT_EQ(2u, a.objects[1].props.size());
  EXPECT_EQ(1, a.objects[1].props[1].id);
  EXPECT_EQ(100000u, a.objects[1].props[1].value.size());
}

TEST(QsdFaultEditTest, ErrorInfoAppendsEntries) {
  QsAnswer a = TwoNodes();
  // The first row stops after three numbers, which leaves its text empty. In the second,
  // everything after the third comma is text, including the comma in it.
  QsApplyEdits(
      {Parsed("error-info", "1,2,3"), Parsed("error-info", "4,5,6,disk, full")},
      &a);
  ASSERT_EQ(2u, a.errors.size());
  EXPECT_EQ(1u, a.errors[0].code);
  EXPECT_EQ("", a.errors[0].text);
  EXPECT_EQ(6u, a.errors[1].extra);
  EXPECT_EQ("disk, full", a.errors[1].text);
}

}  // namespace
