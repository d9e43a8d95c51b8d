#include "qsd/servant.h"

#include "fwlib/vtorbservecodeset.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

// Past the limit only the count is kept and props stays empty: the ids are not copied, and
// QsService::Answer turns the count into an error answer. A list of exactly the limit is still
// copied.
void TakeIds(const VtFwqs::VtPropertyList& props, QsRequest* req) {
  if (props.length() > kQsMaxRequestProps) {
    req->oversize = props.length();
    return;
  }
  std::vector<int32_t>& ids = req->props;
  ids.reserve(props.length());
  for (CORBA::ULong i = 0; i < props.length(); ++i)
    ids.push_back(props[i].lPropId);
}

// Constructing a std::string from a null pointer is undefined, so null becomes an empty key.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

void QsRaiseSystem(const std::string& name, uint32_t minor) {
  const CORBA::CompletionStatus no = CORBA::COMPLETED_NO;
  if (name == "COMM_FAILURE") throw CORBA::COMM_FAILURE(minor, no);
  if (name == "TRANSIENT") throw CORBA::TRANSIENT(minor, no);
  if (name == "TIMEOUT") throw CORBA::TIMEOUT(minor, no);
  if (name == "OBJECT_NOT_EXIST") throw CORBA::OBJECT_NOT_EXIST(minor, no);
  if (name == "BAD_PARAM") throw CORBA::BAD_PARAM(minor, no);
  if (name == "NO_MEMORY") throw CORBA::NO_MEMORY(minor, no);
  if (name == "NO_PERMISSION") throw CORBA::NO_PERMISSION(minor, no);
  if (name == "NO_RESOURCES") throw CORBA::NO_RESOURCES(minor, no);
  if (name == "INTERNAL") throw CORBA::INTERNAL(minor, no);
  if (name == "MARSHAL") throw CORBA::MARSHAL(minor, no);
  if (name == "IMP_LIMIT") throw CORBA::IMP_LIMIT(minor, no);
  if (name == "BAD_OPERATION") throw CORBA::BAD_OPERATION(minor, no);
  // Keeps the [[noreturn]] promise for unlisted names; Serve relies on it, as it would otherwise
  // go on to answer.
  throw CORBA::UNKNOWN(minor, no);
}

VtFwqs::VtObjectList* QsToWire(const std::vector<QsObject>& objects) {
  // The _var owns the list until _retn, so a failed allocation further down frees what was built.
  VtFwqs::VtObjectList_var list = new VtFwqs::VtObjectList;
  list->length(static_cast<CORBA::ULong>(objects.size()));
  for (size_t i = 0; i < objects.size(); ++i) {
    const QsObject& src = objects[i];
    VtFwqs::VtObject& dst = list[static_cast<CORBA::ULong>(i)];
    // Assigning a const char* to a CORBA string member copies it, so the wire list does not depend
    // on src staying alive.
    dst.strMoid = src.moid.c_str();
    dst.strParent = "";
    dst.strClass = src.cls.c_str();
    dst.props.length(static_cast<CORBA::ULong>(src.props.size()));
    for (size_t k = 0; k < src.props.size(); ++k) {
      VtFwqs::VtProperty& p = dst.props[static_cast<CORBA::ULong>(k)];
      p.lFlag = 0;
      p.lPropId = src.props[k].id;
      p.strValue = src.props[k].value.c_str();
    }
  }
  return list._retn();
}

// Without errors this yields a list of length zero, not null: CORBA does not allow a null sequence
// as an out value.
VtFwqs::VtErrorInfoList* QsToWire(const std::vector<QsErrorEntry>& errors) {
  VtFwqs::VtErrorInfoList_var list = new VtFwqs::VtErrorInfoList;
  list->length(static_cast<CORBA::ULong>(errors.size()));
  for (size_t i = 0; i < errors.size(); ++i) {
    VtFwqs::VtErrorInfo& e = list[static_cast<CORBA::ULong>(i)];
    e.ulCode = errors[i].code;
    e.ulDetail = errors[i].detail;
    e.ulExtra = errors[i].extra;
    e.strText = errors[i].text.c_str();
  }
  return list._retn();
}

void QsServant::Stop() {
  std::lock_guard<std::mutex> hold(m_lock);
  // Set under the lock, so a waiter that has just tested the flag but is not yet asleep cannot
  // miss the wake-up.
  m_bStopping = true;
  m_wake.notify_all();
}

void QsServant::WaitOut(std::chrono::steady_clock::time_point start) {
  if (m_latencyMs <= 0) return;
  std::unique_lock<std::mutex> hold(m_lock);
  // The deadline is absolute, so work already done counts: with a latency of 200 ms and 30 ms
  // spent, this sleeps about 170 ms, and not at all once the deadline has passed.
  m_wake.wait_until(hold, start + std::chrono::milliseconds(m_latencyMs),
                    [this] { return m_bStopping; });
}

void QsServant::Wait(int64_t ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_wake.wait_for(hold, std::chrono::milliseconds(ms),
                  [this] { return m_bStopping; });
}

CORBA::Long QsServant::Serve(const QsRequest& req,
                             VtFwqs::VtObjectList_out objects,
                             VtFwqs::VtErrorInfoList_out errors) {
  // The clock is read only where a latency is to be kept.
  auto start = m_latencyMs > 0 ? std::chrono::steady_clock::now()
                               : std::chrono::steady_clock::time_point();
  // Only node queries are far away; the enumeration is answered at once.
  const bool far = !req.enumerate;
  // Most node queries meet no delay: their faults and answer come from one
  // read of the store. With a delay the answer is read after it, so that
  // a store changed meanwhile is answered as it is then.
  QsFaultPlan plan;
  QsAnswer answer;
  bool answered = m_service.FaultsAndAnswer(req, &plan, &answer);
  if (!answered) {
    std::string why;
    plan = m_service.Faults(req, &why);
    if (!why.empty())
      std::fprintf(stderr, "vtqsd: fault rows not read: %s\n", why.c_str());
  }
  for (const std::string& bad : plan.ignored)
    std::fprintf(stderr, "vtqsd: fault row ignored: %s\n", bad.c_str());
  for (int64_t ms : plan.delaysMs) {
    Wait(ms);
    // Scripted delays come on top of the latency.
    start += std::chrono::milliseconds(ms);
    answered = false;
  }
  // A service that dies in the middle of a call: the client sees its
  // connection closed without an answer.
  if (plan.exits) _exit(plan.exitStatus);
  if (plan.raises) {
    if (far) WaitOut(start);
    if (plan.exception.kind == QsFaultKind::kRefused)
      throw VtFwqs::VtQSRefused(static_cast<CORBA::Long>(plan.exception.number),
                                plan.exception.text.c_str());
    QsRaiseSystem(plan.exception.text, plan.exception.minor);
  }
  if (!answered) answer = m_service.Answer(req, plan.edits);
  // Both lists are built before either out-parameter is set, so an
  // exception while building leaves neither half-filled.
  VtFwqs::VtObjectList_var objs = QsToWire(answer.objects);
  VtFwqs::VtErrorInfoList_var errs = QsToWire(answer.errors);
  // A text the client's code set lacks fails this call, not the reply
  // half-sent (which would end the connection for every call on it).
  VtOrbCheckReplyText(objs.in(), errs.in());
  if (far) WaitOut(start);
  objects = objs._retn();
  errors = errs._retn();
  return answer.result;
}

CORBA::Long QsServant::GetMo_Moid(const char* /*scope*/, const char* moid,
                                  const VtFwqs::VtPropertyList& props,
                                  VtFwqs::VtObjectList_out objects,
                                  VtFwqs::VtErrorInfoList_out errors) {
  QsRequest req;
  req.enumerate = false;
  req.key = Text(moid);
  TakeIds(props, &req);
  return Serve(req, objects, errors);
}

CORBA::Long QsServant::GetMo_Mo(const char* /*scope*/, CORBA::Long /*depth*/,
                                const VtFwqs::VtObject& tmpl,
                                const VtFwqs::VtPropertyList& props,
                                const char* /*op*/,
                                VtFwqs::VtObjectList_out objects,
                                VtFwqs::VtErrorInfoList_out errors) {
  QsRequest req;
  req.enumerate = true;
  // Of the template only the class name selects objects.
  req.key = Text(tmpl.strClass);
  TakeIds(props, &req);
  return Serve(req, objects, errors);
}
