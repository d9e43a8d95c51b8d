/*
 * Answers query-service calls from a script and records what each caller passed. GetMo_Moid and
 * GetMo_Mo copy their arguments into a Call, pick an Answer and pass it to Reply, together with
 * Record's verdict on whether the fault count is exceeded. Reply raises before it builds any list,
 * so a raising call leaves the out-parameters as they were. IsAlive shares the record and the
 * count, but reports a fault as false instead of throwing. The mutex covers the record alone; the
 * script is read without it and has to be in place before calls run.
 */
#include "fwlib/fakevtqs.h"

#include <new>
#include <stdexcept>

namespace {

// Copies the values into std::string, so the record does not depend on the caller's list. flags
// may be null, as for a template's properties, and then lFlag is dropped.
std::vector<FakeVtqs::Prop> CopyProps(const VtFwqs::VtPropertyList& props,
                                      std::vector<CORBA::Long>* flags) {
  std::vector<FakeVtqs::Prop> out;
  for (CORBA::ULong i = 0; i < props.length(); ++i) {
    const char* value = props[i].strValue;
    // A null value is recorded as "", because a std::string must not be built from a null pointer.
    out.push_back({props[i].lPropId, value ? value : ""});
    if (flags) flags->push_back(props[i].lFlag);
  }
  return out;
}

}  // namespace

FakeVtqs::FakeVtqs()
    : m_nFaultAfter(-1),
      m_faultKind(Raise::kNone),
      m_faultMinor(0),
      m_bAlive(true) {
  // Sets an identifier nobody scripted apart from a scripted success with no objects; m_enum keeps
  // rc 0.
  m_defaultNode.rc = 1;
}

FakeVtqs::~FakeVtqs() {}

FakeVtqs::Answer FakeVtqs::Found(const std::string& moid, const std::string& p1,
                                 const std::string& p2, const std::string& p3) {
  Answer a;
  // The braces follow Object's member order: moid, props, parent, klass. Tests index the
  // properties by position, so their order matters.
  a.objects.push_back(
      {moid, {{1500053, p1}, {100020003, p2}, {-1500055, p3}}, "", ""});
  return a;
}

FakeVtqs::Answer FakeVtqs::Nodes(const std::vector<std::string>& moids) {
  Answer a;
  for (const std::string& moid : moids) a.objects.push_back({moid, {}, "", ""});
  return a;
}

// nullObjects stays false, so the caller still receives an object list, of length zero.
FakeVtqs::Answer FakeVtqs::Failed(CORBA::Long rc, uint32_t code,
                                  uint32_t detail, uint32_t extra) {
  Answer a;
  a.rc = rc;
  a.errors.push_back({code, detail, extra, "failed"});
  return a;
}

FakeVtqs::Answer FakeVtqs::Raising(Raise kind, uint32_t minor) {
  Answer a;
  a.raise = kind;
  a.minor = minor;
  return a;
}

void FakeVtqs::SetNodeAnswer(const std::string& moid, const Answer& answer) {
  // Scripting the same identifier again replaces its earlier answer.
  m_nodeAnswers[moid] = answer;
}

void FakeVtqs::SetDefaultNodeAnswer(const Answer& answer) {
  m_defaultNode = answer;
}

void FakeVtqs::SetEnumAnswer(const Answer& answer) { m_enum = answer; }

// The count is compared with the whole record, so calls made before this one count too, IsAlive
// included, and ClearCalls starts it again.
void FakeVtqs::FaultAfter(int calls, Raise kind, uint32_t minor) {
  m_nFaultAfter = calls;
  m_faultKind = kind;
  m_faultMinor = minor;
}

void FakeVtqs::RaiseNow(Raise kind, uint32_t minor) {
  // For kinds where the request did not run; a lost connection or a timeout leaves that open,
  // hence COMPLETED_MAYBE there.
  const CORBA::CompletionStatus no = CORBA::COMPLETED_NO;
  switch (kind) {
    // Lets Reply call this without testing the kind first.
    case Raise::kNone: return;
    case Raise::kCommFailure:
      throw CORBA::COMM_FAILURE(minor, CORBA::COMPLETED_MAYBE);
    case Raise::kTransient: throw CORBA::TRANSIENT(minor, no);
    case Raise::kTimeout: throw CORBA::TIMEOUT(minor, CORBA::COMPLETED_MAYBE);
    case Raise::kObjectNotExist: throw CORBA::OBJECT_NOT_EXIST(minor, no);
    case Raise::kBadParam: throw CORBA::BAD_PARAM(minor, no);
    case Raise::kNoMemory: throw CORBA::NO_MEMORY(minor, no);
    case Raise::kMarshal: throw CORBA::MARSHAL(minor, no);
    // From here minor is used only by kMarshal's neighbours above; these three are not CORBA
    // system exceptions and carry no minor code.
    case Raise::kRefused: throw VtFwqs::VtQSRefused(7, "refused by the fake");
    case Raise::kOther: throw std::runtime_error("raised by the fake");
    case Raise::kOutOfMemory: throw std::bad_alloc();
  }
}

CORBA::Long FakeVtqs::Reply(const Answer& answer, bool faulting,
                            VtFwqs::VtObjectList*& objects,
                            VtFwqs::VtErrorInfoList*& errors) {
  // A fault outranks the scripted answer. If the fault kind is kNone this returns and the script
  // answers as usual.
  if (faulting) RaiseNow(m_faultKind, m_faultMinor);
  RaiseNow(answer.raise, answer.minor);
  // With nullObjects the out-parameter is not written, so a caller sees null only if it passed
  // null.
  if (!answer.nullObjects) {
    // The caller owns the list and releases it with om_delete.
    VtFwqs::VtObjectList* list = om_new<VtFwqs::VtObjectList>();
    list->length(static_cast<CORBA::ULong>(answer.objects.size()));
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      const Object& from = answer.objects[i];
      VtFwqs::VtObject& to = (*list)[i];
      to.strMoid = from.moid.c_str();
      to.strParent = from.parent.c_str();
      to.strClass = from.klass.c_str();
      to.props.length(static_cast<CORBA::ULong>(from.props.size()));
      for (CORBA::ULong k = 0; k < to.props.length(); ++k) {
        to.props[k].lFlag = 0;
        to.props[k].lPropId = from.props[k].id;
        to.props[k].strValue = from.props[k].value.c_str();
      }
    }
    objects = list;
  }
  if (!answer.nullErrors) {
    VtFwqs::VtErrorInfoList* list = om_new<VtFwqs::VtErrorInfoList>();
    list->length(static_cast<CORBA::ULong>(answer.errors.size()));
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      (*list)[i].ulCode = answer.errors[i].code;
      (*list)[i].ulDetail = answer.errors[i].detail;
      (*list)[i].ulExtra = answer.errors[i].extra;
      (*list)[i].strText = answer.errors[i].text.c_str();
    }
    errors = list;
  }
  return answer.rc;
}

CORBA::Long FakeVtqs::GetMo_Moid(const char* scope, const char* moid,
                                 const VtFwqs::VtPropertyList& props,
                                 VtFwqs::VtObjectList*& objects,
                                 VtFwqs::VtErrorInfoList*& errors,
                                 CORBA::Environment* env) {
  Call call;
  call.op = "GetMo_Moid";
  call.scope = scope ? scope : "";
  call.moid = moid ? moid : "";
  call.props = CopyProps(props, &call.propFlags);
  // Must be noted before Reply, which overwrites the pointers.
  call.objectsNulled = objects == nullptr;
  call.errorsNulled = errors == nullptr;
  call.env = env;
  // A null moid was turned into "" above, so it finds an answer scripted for "".
  auto it = m_nodeAnswers.find(call.moid);
  // Record runs while the arguments are evaluated, before Reply can throw, so a raising call is
  // recorded too.
  return Reply(it != m_nodeAnswers.end() ? it->second : m_defaultNode,
               Record(call), objects, errors);
}

CORBA::Long FakeVtqs::GetMo_Mo(const char* scope, CORBA::Long depth,
                               const VtFwqs::VtObject& tmpl,
                               const VtFwqs::VtPropertyList& props,
                               const char* op, VtFwqs::VtObjectList*& objects,
                               VtFwqs::VtErrorInfoList*& errors,
                               CORBA::Environment* env) {
  Call call;
  call.op = "GetMo_Mo";
  call.scope = scope ? scope : "";
  call.depth = depth;
  const char* s = tmpl.strMoid;
  call.tmpl.moid = s ? s : "";
  s = tmpl.strParent;
  call.tmpl.parent = s ? s : "";
  s = tmpl.strClass;
  call.tmpl.klass = s ? s : "";
  call.tmpl.props = CopyProps(tmpl.props, nullptr);
  call.condition = op ? op : "";
  call.props = CopyProps(props, &call.propFlags);
  call.objectsNulled = objects == nullptr;
  call.errorsNulled = errors == nullptr;
  call.env = env;
  // One answer serves every template, depth and condition; the arguments are only recorded.
  return Reply(m_enum, Record(call), objects, errors);
}

bool FakeVtqs::IsAlive(CORBA::Environment* env) {
  Call call;
  call.op = "IsAlive";
  call.env = env;
  // Record has to come first: testing m_bAlive first would skip recording whenever it is false.
  return !Record(call) && m_bAlive;
}

bool FakeVtqs::Record(const Call& call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_calls.push_back(call);
  // The size includes the call just added: after FaultAfter(2) the third call sees 3 > 2 and
  // faults, and after FaultAfter(0) the first does. Appending and testing under one lock gives
  // concurrent calls distinct positions.
  return m_nFaultAfter >= 0 && static_cast<int>(m_calls.size()) > m_nFaultAfter;
}
