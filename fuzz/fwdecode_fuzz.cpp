// Fuzz target: the framework client decoding the query service's answers.
// The input scripts a fake VTQS: the enumeration answer (result code,
// exception, object list or none, any identifiers, duplicates included)
// and one answer per identifier (result code, exception, any number of
// objects, property ids and values). CVtRosterFw::GetAllNodeOidList and
// GetNodeInfo then run against it, and every result and output must be
// what a plain model of the client's rules gives; a query that failed with
// a result code keeps the first error entry of its answer (or zeros).
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fwlib/fakevtqs.h"
#include "fwlib/vtnmorb_testing.h"
#include "rosterfw/vtrosterfw.h"

#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Turns the input bytes into a scripted enumeration answer and per-identifier answers, loads them
// into the fake, then drives the real client against it. The same answers also go to a small
// model, so the client's return codes, outputs and error triple are compared with predictions
// computed separately. The bytes are consumed in a fixed order, enumeration first, so changing any
// draw gives existing inputs a different meaning. The enumeration runs first, and its identifiers
// then feed the node queries.
const CORBA::Long kIds[] = {1500053, 100020003, -1500055};
const FakeVtqs::Raise kRaises[] = {
    FakeVtqs::Raise::kCommFailure, FakeVtqs::Raise::kTransient,
    FakeVtqs::Raise::kTimeout,     FakeVtqs::Raise::kObjectNotExist,
    FakeVtqs::Raise::kBadParam,    FakeVtqs::Raise::kNoMemory,
    FakeVtqs::Raise::kMarshal,     FakeVtqs::Raise::kRefused,
    FakeVtqs::Raise::kOther};
const char* const kPool[] = {"n1", "n2", "n3", "", "vtnode-000001"};

// Of the 256 byte values, 200 pick from the small pool, so listed and scripted identifiers often
// coincide and duplicates occur. Values from 250 scale the length by 16, allowing up to 255 * 16 =
// 4080 bytes.
std::string Identifier(FuzzInput& in) {
  uint8_t b = in.Byte();
  if (b < 200) return kPool[b % 5];
  return in.Text(b >= 250 ? 16 : 1);
}

FakeVtqs::Answer MakeAnswer(FuzzInput& in, int maxObjects, int maxProps) {
  FakeVtqs::Answer a;
  uint8_t shape = in.Byte();
  // Raise, null objects and null errors use separate bits of shape, so they combine freely. A
  // raise needs the low four bits all set, one value in 16.
  if (shape % 16 == 15) a.raise = kRaises[in.Below(9)];
  a.minor = in.Byte();
  static const CORBA::Long kCodes[] = {0, 0, 0, 0, 1, 1, -1, -2, -3, -4};
  uint8_t code = in.Byte();
  // Codes 0 and 1 are weighted because only they lead past the early failure return in ModelNode;
  // 250 and above allow any 32-bit code.
  a.rc = code < 250 ? kCodes[code % 10] : in.I32();
  a.nullObjects = (shape & 0x30) == 0x30;
  a.nullErrors = (shape & 0x40) != 0;
  if (!a.nullErrors && in.Bool()) {
    a.errors.push_back({in.U32(), in.U32(), in.U32(), in.Text()});
  }
  // The + 1 makes the maximum reachable. Exhausted input draws 0, so the loops end with no
  // objects.
  int objects = static_cast<int>(
      in.Below(static_cast<uint32_t>(maxObjects) + 1));
  for (int i = 0; i < objects; ++i) {
    FakeVtqs::Object o;
    o.moid = Identifier(in);
    int props = static_cast<int>(in.Below(static_cast<uint32_t>(maxProps) + 1));
    for (int k = 0; k < props; ++k) {
      uint8_t pick = in.Byte();
      CORBA::Long id = pick < 240 ? kIds[pick % 3] : in.I32();
      o.props.push_back({id, in.Text(in.Bool() ? 8 : 1)});
    }
    a.objects.push_back(o);
  }
  return a;
}

// The error triple a failed query leaves in the client.
void CheckErrorTriple(const CVtRosterFw& fw, const FakeVtqs::Answer& a,
                      const char* what) {
  uint32_t code = 0, detail = 0, extra = 0;
  if (!a.nullErrors && !a.errors.empty()) {
    code = a.errors[0].code;
    detail = a.errors[0].detail;
    extra = a.errors[0].extra;
  }
  FUZZ_CHECK(fw.GetErrorCode() == code && fw.GetErrorDetail() == detail &&
                 fw.GetErrorExtra() == extra,
             "%s: error triple (%u,%u,%u), want (%u,%u,%u)", what,
             fw.GetErrorCode(), fw.GetErrorDetail(), fw.GetErrorExtra(), code,
             detail, extra);
}

// The predicted return code and three output strings of one node query.
struct NodeResult {
  int rc;
  std::string p1, p2, p3;
};

// GetNodeInfo's rules over one scripted answer.
NodeResult ModelNode(const FakeVtqs::Answer& a, const std::string& oid) {
  NodeResult r{0, "", "", ""};
  // Order matters: an exception outranks any result code. Every kind gives 2 here, even kOther,
  // which the enumeration instead lets through to its caller.
  if (a.raise != FakeVtqs::Raise::kNone) {
    r.rc = 2;
    return r;
  }
  // Code 1 is not a failure by itself: the defaults are set and the object checks still follow.
  // With code 1 and an empty, non-null object list the result is 2, with p1 the identifier, p2
  // "-1" and p3 empty.
  if (a.rc == 1) {
    r.p1 = oid;
    r.p2 = "-1";
  } else if (a.rc != 0) {
    r.rc = 1;
    return r;
  }
  if (a.nullObjects) {
    r.rc = 1;
    return r;
  }
  if (a.objects.empty()) {
    r.rc = 2;
    return r;
  }
  // Later properties overwrite earlier ones, across objects too, and replace the code 1 defaults.
  // Only p2 turns an empty value into "0".
  for (const FakeVtqs::Object& o : a.objects) {
    for (const FakeVtqs::Prop& p : o.props) {
      if (p.id == -1500055) r.p3 = p.value;
      if (p.id == 1500053) r.p1 = p.value;
      if (p.id == 100020003) r.p2 = p.value.empty() ? "0" : p.value;
    }
  }
  return r;
}

std::vector<std::string> Texts(CStringList& list) {
  std::vector<std::string> out;
  // GetNext advances pos itself, so the loop header has no step.
  for (ListPosition pos = list.GetHeadPosition(); pos != nullptr;) {
    out.push_back(static_cast<const char*>(list.GetNext(pos)));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  FakeVtqs fake;
  FakeVtqs::Answer enumAnswer = MakeAnswer(in, 12, 2);
  fake.SetEnumAnswer(enumAnswer);
  std::map<std::string, FakeVtqs::Answer> answers;
  int scripted = static_cast<int>(in.Below(6));
  for (int i = 0; i < scripted; ++i) {
    std::string moid = Identifier(in);
    // A repeated identifier replaces its earlier answer in the map, so the model uses the last one
    // scripted.
    answers[moid] = MakeAnswer(in, 3, 9);
    fake.SetNodeAnswer(moid, answers[moid]);
  }

  {
    CVtRosterFw fw(4);
    // Declared after fw and fake, so it is destroyed before both objects it points to.
    ScopedFakeSession session(&fw, &fake);
    FUZZ_CHECK(fw.Initialize(0, nullptr, "FW1", nullptr, nullptr) == 1,
               "session not opened");

    CStringList list(10);
    // An entry already present shows that the enumeration appends and leaves the list alone on
    // failure.
    list.AddTail("earlier");
    int ok = -1;
    bool threw = false;
    try {
      ok = fw.GetAllNodeOidList(&list);
    } catch (const std::runtime_error&) {
      threw = true;  // not a CORBA exception: it passes to the caller
    }
    std::vector<std::string> want = {"earlier"};
    // Unlike a node query, the enumeration counts code 1 as failure. A null object list fails even
    // with code 0, and the error triple is then checked as well.
    bool success = enumAnswer.raise == FakeVtqs::Raise::kNone &&
                   enumAnswer.rc == 0 && !enumAnswer.nullObjects;
    if (success) {
      for (const FakeVtqs::Object& o : enumAnswer.objects)
        want.push_back(o.moid);
    }
    FUZZ_CHECK(threw == (enumAnswer.raise == FakeVtqs::Raise::kOther),
               "foreign exception %s",
               threw ? "caught unexpectedly" : "swallowed");
    FUZZ_CHECK(threw || ok == (success ? 1 : 0), "enumeration gave %d", ok);
    FUZZ_CHECK(Texts(list) == want,
               "identifier list differs (%d entries, want %zu)",
               list.GetCount(), want.size());
    if (enumAnswer.raise == FakeVtqs::Raise::kNone && !success) {
      CheckErrorTriple(fw, enumAnswer, "enumeration");
    }

    // Includes "earlier" and any duplicates, then every scripted identifier, so unlisted nodes are
    // queried and some nodes are queried more than once on the same client.
    std::vector<std::string> oids = want;
    for (const auto& entry : answers) oids.push_back(entry.first);
    for (const std::string& moid : oids) {
      CString oid(moid.c_str());
      // Non-empty starting values reveal an output the client fails to overwrite, since the model
      // expects empty strings on most failures.
      CString p1 = "x", p2 = "y", p3 = "z";
      int rc = fw.GetNodeInfo(oid, p1, p2, p3);
      auto it = answers.find(moid);
      FakeVtqs::Answer none;  // the fake's default: no hit, no objects
      none.rc = 1;
      NodeResult m = ModelNode(it == answers.end() ? none : it->second, moid);
      FUZZ_CHECK(rc == m.rc, "node \"%s\": rc %d, want %d", moid.c_str(), rc,
                 m.rc);
      FUZZ_CHECK(p1 == m.p1.c_str() && p2 == m.p2.c_str() && p3 == m.p3.c_str(),
                 "node \"%s\": (%s,%s,%s), want (%s,%s,%s)", moid.c_str(),
                 static_cast<const char*>(p1), static_cast<const char*>(p2),
                 static_cast<const char*>(p3), m.p1.c_str(), m.p2.c_str(),
                 m.p3.c_str());
      FUZZ_CHECK(std::string(static_cast<const char*>(oid)) == moid,
                 "the identifier changed");
      const FakeVtqs::Answer& used = it == answers.end() ? none : it->second;
      // Codes 0 and 1 are left out, even when the query returns non-zero for missing objects. The
      // check comes before the next query, which could replace the triple.
      if (used.raise == FakeVtqs::Raise::kNone && used.rc != 0 &&
          used.rc != 1) {
        CheckErrorTriple(fw, used, moid.c_str());
      }
    }
  }
  return 0;
}
