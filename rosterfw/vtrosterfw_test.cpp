// CVtRosterFw against the scripted fake query service (every result and
// exception path, every trace record), and its main paths again over the
// ORB against the scripted service in a child process.
#include "rosterfw/vtrosterfw.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fwlib/fakevtqs.h"
#include "fwlib/fwtestinstall.h"
#include "trace/nmtrc_recorder.h"
#include "fwlib/testqsdprocess.h"
#include "fwlib/vtnmorb_testing.h"

namespace {

using Raise = FakeVtqs::Raise;
using Record = std::pair<unsigned, std::string>;
using Records = std::vector<Record>;

// Prefixes of the enumeration's trace records: the outer call's records start with the first name,
// those of the worker it calls with the second. The cause text of GetFailureCause starts with the
// outer name too.
const char kEnumName[] = "CVtRosterFw::GetAllNodeOidList";
const char kWorkerName[] = "CVtRosterFw::_GetAllNodeOidList";

// The client's own records (the library's go to ".\vtnmorb"), each checked
// for the client's channel.
Records ClientRecords() {
  Records out;
  // A wrong channel is reported by EXPECT without leaving the loop, so the record still reaches
  // the caller's comparison and one run shows both kinds of mismatch.
  for (const TrcRecord& r : TrcRecords()) {
    if (r.file != ".\\vtrosterutil") continue;
    EXPECT_EQ(4u, r.channel) << r.text;
    out.push_back({r.level, r.text});
  }
  return out;
}

// First record, from the client or the library, whose text starts with prefix, or null when there
// is none. The result points at the recorder's own entry, so it has to be read before the next
// TrcRecorderClear.
const TrcRecord* FindRecord(const std::string& prefix) {
  for (const TrcRecord& r : TrcRecords())
    if (r.text.compare(0, prefix.size(), prefix) == 0) return &r;
  return nullptr;
}

// Copies the list in its own order, duplicates and empty strings included, so that whole lists can
// be compared in one EXPECT_EQ. GetNext returns the element and moves pos on; an empty list has a
// null head position and gives an empty vector.
std::vector<std::string> Strings(const CStringList& list) {
  std::vector<std::string> out;
  for (ListPosition pos = list.GetHeadPosition(); pos != nullptr;)
    out.push_back(static_cast<const char*>(list.GetNext(pos)));
  return out;
}

// Exposes the error record the client leaves in its base.
class TestRosterFw : public CVtRosterFw {
 public:
  // Channel 4 is the one ClientRecords expects on each client record; the two have to change
  // together.
  TestRosterFw() : CVtRosterFw(4) {}
  uint32_t Code() const { return m_ulErrorCode; }
  uint32_t Detail() const { return m_ulErrorDetail; }
  uint32_t Extra() const { return m_ulErrorExtra; }
};

// A client with an open session on the fake, for the tests that start after Initialize. The
// members are all built before SetUp runs, so the client is already tied to the fake when
// Initialize is called there.
class RosterFwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp keeps the test body from running without a session. Passing env_
    // rather than null lets the tests see that this very pointer reaches the service calls.
    ASSERT_EQ(1, fw_.Initialize(0, nullptr, "FW1", env_, nullptr));
    // Drops the records of opening the session, so that a test's exact record lists hold only what
    // its own calls wrote.
    TrcRecorderClear();
  }

  // GetNodeInfo takes its identifier by non-const reference, hence the named CString. The outputs
  // land in p1_ to p3_, which keep their values between calls; a test that wants to see them
  // cleared first sets them to something else.
  int Node(const char* oid) {
    CString id(oid);
    return fw_.GetNodeInfo(id, p1_, p2_, p3_);
  }
  void ExpectProps(const char* p1, const char* p2, const char* p3) {
    EXPECT_STREQ(p1, p1_);
    EXPECT_STREQ(p2, p2_);
    EXPECT_STREQ(p3, p3_);
  }

  // The order of these members matters: destruction runs backwards, so session_ goes first, then
  // the client, and the fake that both refer to goes last.
  FakeVtqs fake_;
  // Only passed on and compared, never used: the environment type lives
  // in a library the client does not need.
  alignas(8) char envTag_[8] = {};
  CORBA::Environment* env_ = reinterpret_cast<CORBA::Environment*>(envTag_);
  TestRosterFw fw_;
  ScopedFakeSession session_{&fw_, &fake_};
  CString p1_, p2_, p3_;
};

// ---- Initialize ----------------------------------------------------------

TEST(RosterFwInitTest, OpensTheSessionWithTheFixedArguments) {
  FakeVtqs fake;
  TrcRecorderClear();
  CVtRosterFw fw(4);
  ScopedFakeSession session(&fw, &fake);
  EXPECT_EQ(1, fw.Initialize(0, nullptr, "FW1", nullptr, nullptr));
  EXPECT_EQ((Records{{2, "CVtRosterFw::Initialize() called(domain=FW1)"},
                     {2, "CVtRosterFw::Initialize() normaly done(RC=1)"}}),
            ClientRecords());
  // The library saw 2, "vtroster" twice, 2 and 3.
  const TrcRecord* lib = FindRecord("CVtNMOrb::InitORB(vtroster) called");
  ASSERT_NE(nullptr, lib);
  EXPECT_EQ(2u, lib->level);
  EXPECT_EQ("CVtNMOrb::InitORB(vtroster) called(domain=FW1,services=0x2)",
            lib->text);
}

// Two kinds of failure are told apart. When the library merely reports failure, the closing record
// still appears with RC=0 and the error kind stays VTNMORB_ERR_NONE. When it throws, there is no
// closing record and the kind names the exception class. The null domain fails even though the
// fake is set to succeed.
TEST(RosterFwInitTest, EveryFailureGivesZero) {
  FakeVtqs fake;
  struct Case {
    VtNMOrbInitMode mode;
    const char* domain;
    Records records;
    uint32_t kind;
  } cases[] = {
      {VtNMOrbInitMode::kFail,
       "FW1",
       {{2, "CVtRosterFw::Initialize() called(domain=FW1)"},
        {1, "[ERROR] CVtNMOrb::InitORB "},
        {2, "CVtRosterFw::Initialize() normaly done(RC=0)"}},
       VTNMORB_ERR_NONE},
      {VtNMOrbInitMode::kSucceed,
       nullptr,
       {{2, "CVtRosterFw::Initialize() called(domain=(null))"},
        {1, "[ERROR] CVtNMOrb::InitORB "},
        {2, "CVtRosterFw::Initialize() normaly done(RC=0)"}},
       VTNMORB_ERR_NONE},
      {VtNMOrbInitMode::kThrowSystem,
       "FW1",
       {{2, "CVtRosterFw::Initialize() called(domain=FW1)"},
        {1,
         "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/"
         "TRANSIENT:1.0,minor=0x54410001)"}},
       VTNMORB_ERR_SYSTEM},
      {VtNMOrbInitMode::kThrowUser,
       "FW1",
       {{2, "CVtRosterFw::Initialize() called(domain=FW1)"},
        {1, "ERROR: CORBA exception occured(eid=IDL:VtFwqs/VtQSRefused:1.0)"},
        {1,
         "ERROR: CVtRosterFw::Initialize() the session was refused by the "
         "service (7, refused by the fake)."}},
       VTNMORB_ERR_CORBA},
  };
  for (const Case& c : cases) {
    TrcRecorderClear();
    // A new client for each case, because the error kind is kept in the object and a value left by
    // an earlier case could hide a missing update.
    TestRosterFw fw;
    ScopedFakeSession session(&fw, &fake, c.mode);
    EXPECT_EQ(0, fw.Initialize(0, nullptr, c.domain, nullptr, nullptr));
    EXPECT_EQ(c.records, ClientRecords());
    EXPECT_EQ(c.kind, fw.GetErrorKind());
  }
}

// An exception that is not a CORBA one is caught too and becomes a result of 0 with an internal
// error, unlike out of memory, which passes through.
TEST(RosterFwInitTest, OtherExceptionIsAnInternalError) {
  FakeVtqs fake;
  TrcRecorderClear();
  TestRosterFw fw;
  ScopedFakeSession session(&fw, &fake, VtNMOrbInitMode::kThrowOther);
  EXPECT_EQ(0, fw.Initialize(0, nullptr, "FW1", nullptr, nullptr));
  const TrcRecord* r = FindRecord("Internal Error on Initialize() at ");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1u, r->level);
  // The text carries the source line that the record was traced from. Taking it from the record
  // itself keeps the test valid when lines in the client move.
  EXPECT_EQ("Internal Error on Initialize() at " + std::to_string(r->line),
            r->text);
  EXPECT_EQ(nullptr, FindRecord("CVtRosterFw::Initialize() normaly done"));
  // _SetError(8, 0, line)
  EXPECT_EQ(VTNMORB_ERR_INTERNAL, fw.GetErrorKind());
  EXPECT_EQ(8u, fw.Code());
  EXPECT_EQ(0u, fw.Detail());
  // The error triple holds a source line of its own, taken further down than the trace call, so
  // only the order of the two can be checked. Initialize puts it in the third field; GetNodeInfo
  // uses the second.
  EXPECT_GT(fw.Extra(), r->line);
}

// ---- GetAllNodeOidList ---------------------------------------------------

TEST_F(RosterFwTest, EnumerationAppendsInFrameworkOrder) {
  // The answer is unsorted, names n2 twice and ends with an empty identifier. All four must arrive
  // as they are after the entry already in the list: nothing is sorted, merged or skipped.
  fake_.SetEnumAnswer(FakeVtqs::Nodes({"n2", "n1", "n2", ""}));
  CStringList list;
  list.AddTail("kept");
  EXPECT_EQ(1, fw_.GetAllNodeOidList(&list));
  EXPECT_EQ((std::vector<std::string>{"kept", "n2", "n1", "n2", ""}),
            Strings(list));

  ASSERT_EQ(1u, fake_.Calls().size());
  const FakeVtqs::Call& call = fake_.Calls()[0];
  EXPECT_EQ("GetMo_Mo", call.op);
  // The request selects by class alone: scope, identifier, parent and property lists are all
  // empty, so the class string in the template is what limits the answer to nodes.
  EXPECT_EQ("", call.scope);
  EXPECT_EQ(1, call.depth);
  EXPECT_EQ("", call.tmpl.moid);
  EXPECT_EQ("", call.tmpl.parent);
  EXPECT_EQ("Vt_O:Vt_Mo:Vt_Node", call.tmpl.klass);
  EXPECT_TRUE(call.tmpl.props.empty());
  EXPECT_TRUE(call.props.empty());
  EXPECT_EQ("AND", call.condition);
  EXPECT_TRUE(call.objectsNulled);
  EXPECT_TRUE(call.errorsNulled);
  EXPECT_EQ(env_, call.env);

  const std::string n = kEnumName, w = kWorkerName;
  EXPECT_EQ((Records{{1, n + ": START"},
                     {2, n + ": call _GetAllNodeOidList.\r\n"},
                     {1, w + ": START\r\n"},
                     {1, "QS::GetMo_Mo call.\r\n"},
                     {1, "QS::GetMo_Mo done(ret=0).\r\n"},
                     {1, "QS::GetMo_Mo success.\r\n"},
                     {1, w + ": End(RC=0).\r\n"},
                     {2, n + ": _GetAllNodeOidList done.\r\n"},
                     {1, n + ": End(TRUE).\r\n"}}),
            ClientRecords());
}

// No answer was scripted, and the fake then reports success with no objects. That counts as a
// successful enumeration of zero nodes, whereas result code 1, the no-hit code, is a failure of
// the same call.
TEST_F(RosterFwTest, EmptyEnumerationSucceeds) {
  CStringList list;
  EXPECT_EQ(1, fw_.GetAllNodeOidList(&list));
  EXPECT_TRUE(list.IsEmpty());
}

// Codes -1, -3 and -4 share one record and 1 has its own; whatever else is not 0, here -2 and 7,
// is reported as unexpected. Every one of them gives 0 and leaves the list as it was.
TEST_F(RosterFwTest, EnumerationResultCodesFail) {
  struct Case {
    CORBA::Long rc;
    std::string record;
  } cases[] = {
      {1, "QS::GetMo_Mo no hit.\r\n"},
      {-1, "framework error occured(RC=-1).\r\n"},
      {-3, "framework error occured(RC=-3).\r\n"},
      {-4, "framework error occured(RC=-4).\r\n"},
      {-2, "framework service unexpected error returned(RC=-2).\r\n"},
      {7, "framework service unexpected error returned(RC=7).\r\n"},
  };
  const std::string kNoHit =
      " (no hit: no node of the class Vt_O:Vt_Mo:Vt_Node)";
  const std::string n = kEnumName, w = kWorkerName;
  for (const Case& c : cases) {
    FakeVtqs::Answer answer = FakeVtqs::Failed(c.rc, 11, 22, 33);
    answer.objects.push_back({"ignored", {}, "", ""});  // must not be used
    fake_.SetEnumAnswer(answer);
    TrcRecorderClear();
    CStringList list;
    list.AddTail("kept");
    EXPECT_EQ(0, fw_.GetAllNodeOidList(&list)) << c.rc;
    EXPECT_EQ(std::vector<std::string>{"kept"}, Strings(list));
    const std::string rc = std::to_string(c.rc);
    // The same sentence is traced with "ERROR: " in front and kept for GetFailureCause without it.
    // Code 7 ends in "with result 7."; only code 1 gets the hint about the node class before the
    // full stop.
    const std::string cause =
        n + ": the query service answered the node list with result " + rc +
        (c.rc == 1 ? kNoHit : "") + ".";
    EXPECT_EQ((Records{{1, n + ": START"},
                       {2, n + ": call _GetAllNodeOidList.\r\n"},
                       {1, w + ": START\r\n"},
                       {1, "QS::GetMo_Mo call.\r\n"},
                       {1, "QS::GetMo_Mo done(ret=" + rc + ").\r\n"},
                       {1, c.record},
                       {1, w + ": failed(RC=" + rc + ", error=11,22,33).\r\n"},
                       {1, n + ": _GetAllNodeOidList failed.\r\n"},
                       {1, "ERROR: " + cause}}),
              ClientRecords());
    EXPECT_EQ(VTNMORB_ERR_QS, fw_.GetErrorKind());
    EXPECT_EQ(cause, fw_.GetFailureCause());
  }
}

TEST_F(RosterFwTest, EnumerationWithoutListsFailsCleanly) {
  // The codes 1, 2, 3 are scripted but the error list itself is withheld, so a zero code
  // afterwards shows that a missing list is noticed before anything is read from it.
  FakeVtqs::Answer noErrors = FakeVtqs::Failed(-3, 1, 2, 3);
  noErrors.nullErrors = true;
  noErrors.nullObjects = true;
  fake_.SetEnumAnswer(noErrors);
  CStringList list;
  EXPECT_EQ(0, fw_.GetAllNodeOidList(&list));
  EXPECT_EQ(0u, fw_.Code());  // no error list: triple 0, 0, 0
  EXPECT_NE(nullptr, FindRecord(std::string(kWorkerName) +
                                ": failed(RC=-3, error=0,0,0)"));

  // Success without an object list has nothing to read: it fails.
  FakeVtqs::Answer noObjects;
  // The result code stays 0 here; the missing object list alone has to turn the call into a
  // failure, and the caller's list must stay empty.
  noObjects.nullObjects = true;
  fake_.SetEnumAnswer(noObjects);
  TrcRecorderClear();
  EXPECT_EQ(0, fw_.GetAllNodeOidList(&list));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_NE(nullptr, FindRecord("QS::GetMo_Mo returned no object list."));
  EXPECT_NE(nullptr, FindRecord(std::string(kEnumName) +
                                ": _GetAllNodeOidList failed."));
}

TEST_F(RosterFwTest, EnumerationExceptions) {
  struct Case {
    Raise raise;
    // The order of the cases counts. BAD_PARAM stores 0x5678 and the refusal after it stores no
    // minor code, so the last case still expects 0x5678; moving it would break that check.
    uint32_t minor;
    std::string record;
    uint32_t kind;
    bool lost;
    // The cause record after it (none for a lost service of a session
    // without a reference: there is no address to name).
    std::string cause;
  } cases[] = {
      {Raise::kTransient, 0x1234,
       "ERROR: system exception occured(eid=IDL:omg.org/CORBA/TRANSIENT:1.0,"
       "minor=0x1234).\r\n",
       VTNMORB_ERR_SYSTEM, true, ""},
      {Raise::kBadParam, 0x5678,
       "ERROR: system exception occured(eid=IDL:omg.org/CORBA/BAD_PARAM:1.0,"
       "minor=0x5678).\r\n",
       VTNMORB_ERR_SYSTEM, false,
       std::string(kEnumName) +
           ": the node list query failed with BAD_PARAM (minor 0x5678)."},
      {Raise::kRefused, 0,
       "ERROR: CORBA exception occured(eid=IDL:VtFwqs/VtQSRefused:1.0).\r\n",
       VTNMORB_ERR_CORBA, false,
       std::string(kEnumName) +
           ": the node list query was refused by the service (7, refused by "
           "the fake)."},
  };
  const std::string n = kEnumName, w = kWorkerName;
  for (const Case& c : cases) {
    // The TRANSIENT case loses the session, so each case attaches the fake again and opens a new
    // session. It is lost although the fake was not told to stop answering: the enumeration does
    // not give the service the second chance that a node query does.
    session_.Use(&fake_);
    ASSERT_EQ(1, fw_.Initialize(0, nullptr, "FW1", nullptr, nullptr));
    fake_.SetEnumAnswer(FakeVtqs::Raising(c.raise, c.minor));
    TrcRecorderClear();
    CStringList list;
    EXPECT_EQ(0, fw_.GetAllNodeOidList(&list));
    Records want{{1, n + ": START"},
                 {2, n + ": call _GetAllNodeOidList.\r\n"},
                 {1, w + ": START\r\n"},
                 {1, "QS::GetMo_Mo call.\r\n"},
                 {1, c.record}};
    if (!c.cause.empty()) want.push_back({1, "ERROR: " + c.cause});
    EXPECT_EQ(want, ClientRecords());
    EXPECT_EQ(c.cause, fw_.GetFailureCause());
    EXPECT_EQ(c.kind, fw_.GetErrorKind());
    EXPECT_EQ(c.lost, fw_.IsSessionLost());
    // The minor code is stored for system exceptions only (the user
    // exception leaves the previous case's).
    EXPECT_EQ(c.kind == VTNMORB_ERR_SYSTEM ? c.minor : 0x5678u,
              fw_.GetMinorCode());
  }
}

// The enumeration handles CORBA exceptions only. A std::runtime_error reaches the caller, where
// GetNodeInfo and Initialize would turn it into an internal error, so callers of GetAllNodeOidList
// must be ready for it.
TEST_F(RosterFwTest, EnumerationLetsOtherExceptionsPass) {
  fake_.SetEnumAnswer(FakeVtqs::Raising(Raise::kOther));
  CStringList list;
  EXPECT_THROW(fw_.GetAllNodeOidList(&list), std::runtime_error);
  fake_.SetEnumAnswer(FakeVtqs::Raising(Raise::kOutOfMemory));
  EXPECT_THROW(fw_.GetAllNodeOidList(&list), std::bad_alloc);
}

// ---- GetNodeInfo ---------------------------------------------------------

TEST_F(RosterFwTest, NodeFoundWithRecordsAndRequest) {
  fake_.SetNodeAnswer("n1", FakeVtqs::Found("n1", "host", "5", "10.0.0.1"));
  EXPECT_EQ(0, Node("n1"));
  ExpectProps("host", "5", "10.0.0.1");

  ASSERT_EQ(1u, fake_.Calls().size());
  const FakeVtqs::Call& call = fake_.Calls()[0];
  EXPECT_EQ("GetMo_Moid", call.op);
  EXPECT_EQ("", call.scope);
  EXPECT_EQ("n1", call.moid);
  ASSERT_EQ(3u, call.props.size());
  // The identifiers of prop1, prop2 and prop3, in the order of the request. The answer is matched
  // by identifier and not by position, as the decoding test shows.
  const CORBA::Long ids[] = {1500053, 100020003, -1500055};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i], call.props[i].id);
    EXPECT_EQ("", call.props[i].value);
    EXPECT_EQ(-1, call.propFlags[i]);
  }
  EXPECT_TRUE(call.objectsNulled);
  EXPECT_TRUE(call.errorsNulled);
  EXPECT_EQ(env_, call.env);

  // A query that succeeds writes nothing at level 1. The property values appear only at level 3,
  // one record for each property of the answer.
  EXPECT_EQ((Records{{2, "CVtRosterFw::GetNodeInfo() called"},
                     {3, "  _GetNodeInfo() MOID[n1]"},
                     {2, "VTQS::GetMo_Moid call"},
                     {2, "VTQS::GetMo_Moid done(RC=0)"},
                     {2, "GetMo_Moid success"},
                     {3, "  _GetNodeInfo() lProp=1500053, Prop:host"},
                     {3, "  _GetNodeInfo() lProp=100020003, Prop:5"},
                     {3, "  _GetNodeInfo() lProp=-1500055, Prop:10.0.0.1"},
                     {2, "CVtRosterFw::GetNodeInfo() normaly done(RC=0)"}}),
            ClientRecords());
}

// An error result gives 1 and still ends with the closing record, since nothing was thrown. Result
// code 1 is not in the table because its outcome depends on the object list; NoHitAndMissingLists
// covers it.
TEST_F(RosterFwTest, NodeResultCodesFailWithOne) {
  struct Case {
    CORBA::Long rc;
    std::string record;
  } cases[] = {
      {-1, "framework error occured(rc=-1)"},
      {-3, "framework error occured(rc=-3)"},
      {-4, "framework error occured(rc=-4)"},
      {-2, "framework service unexpected error returned(rc=-2)"},
      {2, "framework service unexpected error returned(rc=2)"},
      {-99, "framework service unexpected error returned(rc=-99)"},
  };
  for (const Case& c : cases) {
    FakeVtqs::Answer answer = FakeVtqs::Failed(c.rc, 11, 22, 33);
    // The failed answer carries a complete object, and the outputs start as "old". Empty outputs
    // afterwards prove two things: they were cleared before the call, and the object was not
    // decoded.
    answer.objects = FakeVtqs::Found("n1", "a", "b", "c").objects;
    fake_.SetNodeAnswer("n1", answer);
    p1_ = p2_ = p3_ = "old";
    TrcRecorderClear();
    EXPECT_EQ(1, Node("n1")) << c.rc;
    ExpectProps("", "", "");
    EXPECT_EQ(
        (Records{{2, "CVtRosterFw::GetNodeInfo() called"},
                 {3, "  _GetNodeInfo() MOID[n1]"},
                 {2, "VTQS::GetMo_Moid call"},
                 {2, "VTQS::GetMo_Moid done(RC=" + std::to_string(c.rc) + ")"},
                 {1, c.record},
                 {2, "CVtRosterFw::GetNodeInfo() normaly done(RC=1)"}}),
        ClientRecords());
    EXPECT_EQ(VTNMORB_ERR_QS, fw_.GetErrorKind());
    EXPECT_EQ(11u, fw_.Code());
    EXPECT_EQ(33u, fw_.Extra());
    EXPECT_EQ("framework result " + std::to_string(c.rc), fw_.GetNodeFailure());
  }
  // Without an error list the triple is zero.
  FakeVtqs::Answer bare = FakeVtqs::Failed(-1, 1, 2, 3);
  bare.nullErrors = true;
  bare.nullObjects = true;
  fake_.SetNodeAnswer("n1", bare);
  EXPECT_EQ(1, Node("n1"));
  // The last case of the loop left code 11 in the client, so a zero here shows that the triple was
  // overwritten and not merely left alone.
  EXPECT_EQ(0u, fw_.Code());
}

// Result code 1 does not decide the outcome by itself. It first puts the identifier into prop1 and
// "-1" into prop2, and then the object list is examined: a null list gives 1, an empty one 2, and
// an object is decoded over those values with result 0. Code 0 takes the same path without the
// preset values.
TEST_F(RosterFwTest, NoHitAndMissingLists) {
  FakeVtqs::Answer noHitEmpty;
  noHitEmpty.rc = 1;
  FakeVtqs::Answer noHitNull = noHitEmpty;
  noHitNull.nullObjects = true;
  FakeVtqs::Answer noHitObject = FakeVtqs::Found("x", "real", "", "addr");
  noHitObject.rc = 1;
  FakeVtqs::Answer okNull;
  okNull.nullObjects = true;
  FakeVtqs::Answer okEmpty;
  struct Case {
    const char* name;
    FakeVtqs::Answer answer;
    int result;
    const char* p1;
    const char* p2;
    const char* p3;
    const char* record;
    const char* failure;  // GetNodeFailure
  } cases[] = {
      {"no hit, empty list", noHitEmpty, 2, "n1", "-1", "",
       "GetProperty's Length is zero. specified Oid does not exist.[n1]",
       "no such object"},
      {"no hit, no list", noHitNull, 1, "n1", "-1", "",
       "GetProperty is NULL pointer", "no object list"},
      {"no hit with object", noHitObject, 0, "real", "0", "addr", nullptr, ""},
      {"success, no list", okNull, 1, "", "", "", "GetProperty is NULL pointer",
       "no object list"},
      {"success, empty list", okEmpty, 2, "", "", "",
       "GetProperty's Length is zero. specified Oid does not exist.[n1]",
       "no such object"},
  };
  for (const Case& c : cases) {
    fake_.SetNodeAnswer("n1", c.answer);
    p1_ = p2_ = p3_ = "old";
    TrcRecorderClear();
    EXPECT_EQ(c.result, Node("n1")) << c.name;
    EXPECT_EQ(c.failure, fw_.GetNodeFailure()) << c.name;
    ExpectProps(c.p1, c.p2, c.p3);
    // A null record means that the case traces no complaint about the object list; its no-hit
    // record, if any, is checked separately below.
    if (c.record) {
      const TrcRecord* r = FindRecord(c.record);
      ASSERT_NE(nullptr, r) << c.name;
      EXPECT_EQ(1u, r->level);
      EXPECT_EQ(c.record, r->text);
    }
    // The no-hit record is written at level 1 whenever the code is 1, even in the case where an
    // object came along and the node counts as read.
    if (c.answer.rc == 1) {
      const TrcRecord* r = FindRecord("GetMo_Moid no hit");
      ASSERT_NE(nullptr, r) << c.name;
      EXPECT_EQ(1u, r->level);
    }
  }
}

// No set of properties makes a node fail: odd ones only add warnings. The length warning looks at
// the number alone, so three properties with 100020003 twice and 1500053 missing pass silently. An
// empty 100020003 becomes "0", while a missing one leaves prop2 empty.
TEST_F(RosterFwTest, DecodesWhateverPropertiesComeBack) {
  using P = std::vector<FakeVtqs::Prop>;
  struct Case {
    const char* name;
    P props;
    const char* p1;
    const char* p2;
    const char* p3;
    std::vector<std::string> warnings;
  } cases[] = {
      {"two, 100020003 missing",
       {{-1500055, "ip"}, {1500053, "nm"}},
       "nm",
       "",
       "ip",
       {"WARNING: contents length = 2, not perpect. OID=[obj]"}},
      {"four with unknown id",
       {{1500053, "nm"}, {42, "x"}, {100020003, "3"}, {-1500055, "ip"}},
       "nm",
       "3",
       "ip",
       {"WARNING: contents length = 4, not perpect. OID=[obj]",
        "WARNING: invalid property(42)"}},
      {"empty values",
       {{1500053, ""}, {100020003, ""}, {-1500055, ""}},
       "",
       "0",
       "",
       {}},
      {"any order, last wins",
       {{100020003, "1"}, {-1500055, "ip"}, {100020003, "2"}},
       "",
       "2",
       "ip",
       {}},
      {"none",
       {},
       "",
       "",
       "",
       {"WARNING: contents length = 0, not perpect. OID=[obj]"}},
      {"unknown only",
       {{-1, "a"}, {0, "b"}, {1500054, "c"}},
       "",
       "",
       "",
       {"WARNING: invalid property(-1)", "WARNING: invalid property(0)",
        "WARNING: invalid property(1500054)"}},
  };
  for (const Case& c : cases) {
    FakeVtqs::Answer answer;
    // The object is called "obj" while "n1" is asked for, so the expected warnings show that they
    // name the object in the answer and not the one requested.
    answer.objects.push_back({"obj", c.props, "", ""});
    fake_.SetNodeAnswer("n1", answer);
    TrcRecorderClear();
    EXPECT_EQ(0, Node("n1")) << c.name;
    ExpectProps(c.p1, c.p2, c.p3);
    std::vector<std::string> warnings;
    for (const Record& r : ClientRecords())
      if (r.second.compare(0, 8, "WARNING:") == 0) {
        EXPECT_EQ(1u, r.first);
        warnings.push_back(r.second);
      }
    EXPECT_EQ(c.warnings, warnings) << c.name;
  }
}

// The objects are decoded one after the other into the same outputs. Object b has no 100020003, so
// prop2 keeps the "1" of object a, while the name and address of b replace those of a.
TEST_F(RosterFwTest, SeveralObjectsLastValueWins) {
  FakeVtqs::Answer answer = FakeVtqs::Found("a", "n-a", "1", "ip-a");
  answer.objects.push_back(
      {"b", {{1500053, "n-b"}, {-1500055, "ip-b"}}, "", ""});
  fake_.SetNodeAnswer("n1", answer);
  EXPECT_EQ(0, Node("n1"));
  ExpectProps("n-b", "1", "ip-b");
  EXPECT_NE(nullptr,
            FindRecord("WARNING: contents length = 2, not perpect. OID=[b]"));
}

TEST_F(RosterFwTest, NodeExceptionsGiveTwo) {
  // NO_MEMORY in this table is a CORBA exception sent as an answer. It is the node's failure and
  // gives 2, in contrast to std::bad_alloc, which passes to the caller.
  struct Case {
    Raise raise;
    std::string record;
    uint32_t kind;
    bool lost;
    std::string failure;  // GetNodeFailure
  } cases[] = {
      {Raise::kCommFailure,
       "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/COMM_FAILURE:1.0,minor=0x10)",
       VTNMORB_ERR_SYSTEM, true, "COMM_FAILURE (minor 0x10)"},
      {Raise::kTransient,
       "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/TRANSIENT:1.0,minor=0x10)",
       VTNMORB_ERR_SYSTEM, true, "TRANSIENT (minor 0x10)"},
      {Raise::kTimeout,
       "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/TIMEOUT:1.0,minor=0x10)",
       VTNMORB_ERR_SYSTEM, true, "TIMEOUT (minor 0x10)"},
      {Raise::kObjectNotExist,
       "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0,minor=0x10)",
       VTNMORB_ERR_SYSTEM, true, "OBJECT_NOT_EXIST (minor 0x10)"},
      {Raise::kBadParam,
       "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/BAD_PARAM:1.0,minor=0x10)",
       VTNMORB_ERR_SYSTEM, false, "BAD_PARAM (minor 0x10)"},
      {Raise::kNoMemory,
       "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/NO_MEMORY:1.0,minor=0x10)",
       VTNMORB_ERR_SYSTEM, false, "NO_MEMORY (minor 0x10)"},
      {Raise::kMarshal,
       "ERROR: CORBA system exception occured(eid=IDL:omg.org/CORBA/MARSHAL:1.0,minor=0x10)",
       VTNMORB_ERR_SYSTEM, false, "MARSHAL (minor 0x10)"},
      {Raise::kRefused,
       "ERROR: CORBA exception occured(eid=IDL:VtFwqs/VtQSRefused:1.0)",
       VTNMORB_ERR_CORBA, false,
       "refused by the service (7, refused by the fake)"},
  };
  // A connection-class exception asks the service whether it still
  // answers: only a service that does not loses the session. Other
  // exceptions are the node's own and ask nothing. COMM_FAILURE,
  // TRANSIENT and TIMEOUT from a service that answers again ask the node
  // once more.
  for (const Case& c : cases) {
    for (bool alive : {true, false}) {
      SCOPED_TRACE(alive ? "service answers" : "service gone");
      // A case that ended with the service gone has lost the session, so each round opens a new
      // one. The calls are cleared as well, because the checks below use fixed positions starting
      // at 0.
      session_.Use(&fake_);
      ASSERT_EQ(1, fw_.Initialize(0, nullptr, "FW1", nullptr, nullptr));
      fake_.SetNodeAnswer("n1", FakeVtqs::Raising(c.raise, 0x10));
      fake_.SetAlive(alive);
      fake_.ClearCalls();
      p1_ = p2_ = p3_ = "old";
      TrcRecorderClear();
      EXPECT_EQ(2, Node("n1")) << c.record;
      ExpectProps("", "", "");  // cleared before the call
      Records want = {{2, "CVtRosterFw::GetNodeInfo() called"},
                      {3, "  _GetNodeInfo() MOID[n1]"},
                      {2, "VTQS::GetMo_Moid call"},
                      {1, c.record}};
      // What a paused service gives, while it answers again: the node is
      // asked a second time, with the records of that attempt.
      bool again = c.lost && alive && c.raise != Raise::kObjectNotExist;
      if (again) {
        want.push_back(
            {1, "WARNING: query service answers again, node asked once more."});
        want.push_back({3, "  _GetNodeInfo() MOID[n1]"});
        want.push_back({2, "VTQS::GetMo_Moid call"});
        want.push_back({1, c.record});
      }
      EXPECT_EQ(want, ClientRecords());
      EXPECT_EQ(c.kind, fw_.GetErrorKind());
      EXPECT_EQ(c.failure, fw_.GetNodeFailure());
      EXPECT_EQ(c.lost && !alive, fw_.IsSessionLost()) << c.record;
      // Four calls are query, liveness, query, liveness: the second failure asks the service again
      // too. Two are a query and one liveness call, either because the service is gone or because
      // OBJECT_NOT_EXIST is not tried again. One is a failure that says nothing about the
      // connection.
      ASSERT_EQ(again    ? 4u
                : c.lost ? 2u
                         : 1u,
                fake_.Calls().size())
          << c.record;
      if (c.lost) {
        EXPECT_EQ("IsAlive", fake_.Calls()[1].op);
      }
      if (again) {
        EXPECT_EQ("GetMo_Moid", fake_.Calls()[2].op);
        EXPECT_EQ("IsAlive", fake_.Calls()[3].op);
      }
      EXPECT_EQ(0u, fw_.GetMinorCode());  // only the enumeration stores it
    }
  }
  fake_.SetAlive(true);
}

// Out of memory is not the node's failure, nor the session's: it passes to
// the caller from both operations that otherwise catch everything.
TEST_F(RosterFwTest, OutOfMemoryPassesInitializeAndGetNodeInfo) {
  fake_.SetNodeAnswer("n1", FakeVtqs::Raising(Raise::kOutOfMemory));
  EXPECT_THROW(Node("n1"), std::bad_alloc);
  // Without this check, a handler that traced bad_alloc as an internal error and then threw it on
  // would still pass.
  EXPECT_EQ(nullptr, FindRecord("Internal Error on GetNodeInfo() at "));
  EXPECT_FALSE(fw_.IsSessionLost());
  session_.Use(&fake_, VtNMOrbInitMode::kThrowOutOfMemory);
  TrcRecorderClear();
  EXPECT_THROW(fw_.Initialize(0, nullptr, "FW1", nullptr, nullptr),
               std::bad_alloc);
  EXPECT_EQ(nullptr, FindRecord("Internal Error on Initialize() at "));
  session_.Use(&fake_);
}

TEST_F(RosterFwTest, NodeOtherExceptionIsAnInternalError) {
  fake_.SetNodeAnswer("n1", FakeVtqs::Raising(Raise::kOther));
  EXPECT_EQ(2, Node("n1"));
  const TrcRecord* r = FindRecord("Internal Error on GetNodeInfo() at ");
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(1u, r->level);
  EXPECT_EQ("Internal Error on GetNodeInfo() at " + std::to_string(r->line),
            r->text);
  EXPECT_EQ(nullptr, FindRecord("CVtRosterFw::GetNodeInfo() normaly done"));
  // _SetError(8, line, 0)
  EXPECT_EQ(VTNMORB_ERR_INTERNAL, fw_.GetErrorKind());
  EXPECT_EQ(8u, fw_.Code());
  // The source line is in the second field here and the third is zero, the reverse of Initialize.
  // As there, it is taken below the trace call, hence the comparison with the record's line.
  EXPECT_GT(fw_.Detail(), r->line);
  EXPECT_EQ(0u, fw_.Extra());
  EXPECT_FALSE(fw_.IsSessionLost());
}

TEST_F(RosterFwTest, IdentifierWithoutTextIsNotQueried) {
  // A CString whose text pointer is null, as a broken caller could hand in.
  // Only its text pointer is read; it is never destroyed.
  alignas(CString) unsigned char raw[sizeof(CString)] = {};
  CString& noText = *reinterpret_cast<CString*>(raw);
  // The outputs are filled beforehand to show that the identifier is checked before they are
  // cleared: with result 1 from this path they keep the caller's old values.
  p1_ = "a";
  p2_ = "b";
  p3_ = "c";
  EXPECT_EQ(1, fw_.GetNodeInfo(noText, p1_, p2_, p3_));
  ExpectProps("a", "b", "c");
  EXPECT_TRUE(fake_.Calls().empty());
  EXPECT_EQ((Records{{2, "CVtRosterFw::GetNodeInfo() called"},
                     {1, "parameter is NULL."},
                     {2, "CVtRosterFw::GetNodeInfo() normaly done(RC=1)"}}),
            ClientRecords());

  // An empty identifier is queried like any other.
  fake_.SetNodeAnswer("", FakeVtqs::Found("", "e", "", ""));
  EXPECT_EQ(0, Node(""));
  EXPECT_EQ(1u, fake_.Calls().size());
}

// The node loop of the command: once the framework stops answering, the
// session is marked lost; failures of single nodes leave it alone.
TEST_F(RosterFwTest, SessionLostOnlyWhenTheFrameworkIsGone) {
  fake_.SetDefaultNodeAnswer(FakeVtqs::Found("n", "a", "b", "c"));
  fake_.SetNodeAnswer("refused", FakeVtqs::Raising(Raise::kRefused));
  fake_.SetNodeAnswer("bad", FakeVtqs::Raising(Raise::kBadParam));
  fake_.SetNodeAnswer("gone", FakeVtqs::Failed(-3, 1, 2, 3));
  EXPECT_EQ(0, Node("n1"));
  EXPECT_EQ(2, Node("refused"));
  EXPECT_EQ(2, Node("bad"));
  EXPECT_EQ(1, Node("gone"));
  EXPECT_FALSE(fw_.IsSessionLost());
  // The fake counts calls from the start of the test. Four were made above, none followed by a
  // liveness call, so n2 is the fifth and still answered. The query for n3 fails, and so does the
  // liveness call after it, which loses the session.
  fake_.FaultAfter(5, Raise::kCommFailure);
  EXPECT_EQ(0, Node("n2"));
  EXPECT_EQ(2, Node("n3"));
  EXPECT_TRUE(fw_.IsSessionLost());
  // A new session starts clean.
  fake_.FaultAfter(-1, Raise::kNone);
  ASSERT_EQ(1, fw_.Initialize(0, nullptr, "FW1", nullptr, nullptr));
  EXPECT_FALSE(fw_.IsSessionLost());
}

// A service that still answers the liveness call but lets every query of
// ten nodes in a row time out is lost; anything else in between (an
// answer, another failure) starts the count again.
TEST_F(RosterFwTest, TenNodesInARowTimingOutWhileTheServiceAnswersLoseIt) {
  fake_.SetDefaultNodeAnswer(FakeVtqs::Raising(Raise::kTimeout));
  fake_.SetNodeAnswer("answers", FakeVtqs::Found("answers", "a", "b", "c"));
  fake_.SetNodeAnswer("lost", FakeVtqs::Raising(Raise::kCommFailure));
  fake_.SetNodeAnswer("refused", FakeVtqs::Raising(Raise::kRefused));
  struct Case {
    const char* name;
    std::vector<std::string> before;  // then nine that time out
    bool lostAtTheTenth;
  };
  const std::vector<Case> cases = {
      {"ten in a row", {"t"}, true},
      {"an answer breaks the row", {"t", "answers"}, false},
      {"a lost connection breaks it", {"t", "lost"}, false},
      {"another failure breaks it", {"t", "refused"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CStringList list;
    // The list is empty, so there is nothing to query ahead; the call is made only for its effect
    // of setting the count of timed-out nodes back to zero.
    fw_.BeginNodeQueries(list);  // a new node loop counts afresh
    for (const std::string& oid : c.before) Node(oid.c_str());
    // For the first case the "t" in before is node one and this loop makes nodes two to nine, none
    // of which may lose the session. The call after the loop is the tenth. In the other cases the
    // row starts after the breaking node and reaches only nine.
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(2, Node("t"));
      EXPECT_FALSE(fw_.IsSessionLost()) << i;
    }
    EXPECT_EQ(2, Node("t"));
    EXPECT_EQ(c.lostAtTheTenth, fw_.IsSessionLost());
    fw_.EndNodeQueries();
    // The first case ends with a lost session; opening a new one clears that state for the next
    // case.
    ASSERT_EQ(1, fw_.Initialize(0, nullptr, "FW1", env_, nullptr));
  }
}

// ---- over the ORB --------------------------------------------------------

class RosterFwOrbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TrcRecorderClear();
    // The service has to run before the ini file is written, because its address goes into the FW1
    // section that Initialize reads.
    ASSERT_TRUE(qsd_.Start(VT_QSD, ScriptedQsdArgs(3, 3600000)));
    install_.WriteFwIni(
        FwTestInstall::Section("FW1", qsd_.Corbaloc(), "CallTimeout=500\r\n"));
  }
  int Node(const char* oid) {
    CString id(oid);
    return fw_.GetNodeInfo(id, p1_, p2_, p3_);
  }

  FwTestInstall install_;
  TestQsdProcess qsd_;
  TestRosterFw fw_;
  CString p1_, p2_, p3_;
};

TEST_F(RosterFwOrbTest, EnumeratesAndQueriesNodes) {
  ASSERT_EQ(1, fw_.Initialize(0, nullptr, "FW1", nullptr, nullptr));
  CStringList list;
  ASSERT_EQ(1, fw_.GetAllNodeOidList(&list));
  EXPECT_EQ(
      (std::vector<std::string>{"node-000001", "node-000002", "node-000003"}),
      Strings(list));
  // The scripted service derives its answer from the identifier asked for, so a mix-up between
  // nodes would show in the name or the address.
  for (const std::string& oid : Strings(list)) {
    EXPECT_EQ(0, Node(oid.c_str()));
    EXPECT_EQ("name:" + oid, std::string(p1_));
    EXPECT_STREQ("7", p2_);
    EXPECT_EQ("addr:" + oid, std::string(p3_));
  }
  // From here on the identifier selects the behaviour, for example "rc=-4" for that result code.
  // The outcomes must match those the fake gives: an empty second property reads "0", and a no hit
  // leaves the identifier in prop1.
  EXPECT_EQ(0, Node("empty1"));
  EXPECT_STREQ("0", p2_);
  EXPECT_EQ(2, Node("nohit1"));
  EXPECT_STREQ("nohit1", p1_);
  EXPECT_EQ(1, Node("rc=-4"));
  EXPECT_EQ(22u, fw_.Detail());
  EXPECT_EQ(1, Node("rc=9"));
  EXPECT_EQ(2, Node("refuse1"));
  EXPECT_EQ(VTNMORB_ERR_CORBA, fw_.GetErrorKind());
  EXPECT_EQ(2, Node("badparam1"));
  // Result codes, a refusal and BAD_PARAM all came from a service that answered, so the session
  // survives the whole series.
  EXPECT_FALSE(fw_.IsSessionLost());
}

// A node whose answer does not come in time fails alone while the service
// still answers; a service that died loses the session.
TEST_F(RosterFwOrbTest, HungNodeFailsAloneDeadFrameworkLosesTheSession) {
  struct Case {
    const char* oid;
    bool lost;
  };
  // The order is fixed by the second case: the service does not survive "die1", so no session
  // could be opened after it.
  for (const Case& c : {Case{"hang1", false}, Case{"die1", true}}) {
    ASSERT_EQ(1, fw_.Initialize(0, nullptr, "FW1", nullptr, nullptr)) << c.oid;
    EXPECT_FALSE(fw_.IsSessionLost());
    EXPECT_EQ(0, Node("n1"));
    EXPECT_EQ(2, Node(c.oid));
    EXPECT_EQ(c.lost, fw_.IsSessionLost()) << c.oid;
    EXPECT_EQ(VTNMORB_ERR_SYSTEM, fw_.GetErrorKind());
    if (!c.lost) {
      // The next node is read in the same session, which shows that the hung call did not block
      // the service or the connection for later queries.
      EXPECT_EQ(0, Node("n2"));
    }
  }
}

TEST_F(RosterFwOrbTest, UnknownDomainOrUnreachableServiceFails) {
  // The ini file has a section for FW1 only. The unknown domain is a failure that the library
  // returns, while the stopped service below surfaces as a CORBA system exception; both end in 0.
  EXPECT_EQ(0, fw_.Initialize(0, nullptr, "FW7", nullptr, nullptr));
  EXPECT_NE(nullptr, FindRecord("[ERROR] CVtNMOrb::InitORB "));
  qsd_.Stop();
  // Clears the first attempt's records so that the search below can only find what the second one
  // wrote.
  TrcRecorderClear();
  EXPECT_EQ(0, fw_.Initialize(0, nullptr, "FW1", nullptr, nullptr));
  EXPECT_NE(nullptr, FindRecord("ERROR: CORBA system exception occured("));
}

}  // namespace
