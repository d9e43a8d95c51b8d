#include "rosterfw/vtrosterfw.h"

#include <cstdio>
#include <new>

#include "fwlib/vtorbendpoint.h"
#include "fwlib/vtorbexc.h"
#include "mx/mxalloc.h"
#include "nmutil/nmreg.h"
#include "platform/winpath.h"
#include "rosterfw/vtrosterfwwindow.h"
#include "rosterfw/vtrosterprops.h"
#include "trace/nmtrc.h"

namespace {

const char kFile[] = ".\\vtrosterutil";
const char kNodeClass[] = "Vt_O:Vt_Mo:Vt_Node";

// The code a query gives when the service answers success without an
// object list: no list means nothing can be read, like an unexpected
// service error.
const CORBA::Long kNoObjectList = -2;

const CORBA::ULong kPropCount = kVtRosterPropCount;

// Nodes in a row, in list order, whose every query timed out while the
// service kept answering the liveness call, after which the service is
// taken as lost: one that accepts calls but answers none would otherwise
// cost two CallTimeouts per node, days for a large installation.
const int kSickInRow = 10;

// The properties of a node query, in table order, each with the flag -1
// and an empty value. request has room for all of them.
// Each value stays the empty string that a new property starts with (the
// ORB's shared one), so filling the request allocates nothing.
void FillRequest(VtFwqs::VtPropertyList& request) {
  for (CORBA::ULong i = 0; i < kPropCount; ++i) {
    request[i].lFlag = -1;
    request[i].lPropId = kVtRosterProps[i].lPropId;
  }
}

}  // namespace

CVtRosterFw::CVtRosterFw(unsigned long traceChannel) : CVtNMOrb(traceChannel) {}

CVtRosterFw::~CVtRosterFw() {
  // Threads must not outlive the session they call into.
  m_pWindow.reset();
}

void CVtRosterFw::BeginNodeQueries(CStringList& list) {
  EndNodeQueries();
  m_nTimedOutInRow = 0;
  m_bFallbackTraced = false;
  if (m_pVTQS == nullptr || GetQueryWindow() <= 1 || list.IsEmpty()) return;
  VtFwqs::VtProperty properties[kPropCount];
  VtFwqs::VtPropertyList request(kPropCount, kPropCount, properties, false);
  FillRequest(request);
  unsigned int window = GetQueryWindow();
  size_t count = static_cast<size_t>(list.GetCount());
  size_t wanted = window < count ? window : count;
  // A window that cannot be made, or has fewer workers than it wants, only
  // makes the run slower: without any, the queries go one after the other.
  m_pWindow.reset(new (std::nothrow) CVtRosterQueryWindow(m_pVTQS, m_pEnv, list,
                                                          request, window));
  size_t workers = m_pWindow ? m_pWindow->Workers() : 0;
  if (workers == 0) m_pWindow.reset();
  if (workers == wanted) return;
  try {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "WARNING: QueryWindow=%u, %u of %u query threads started.",
               window, static_cast<unsigned>(workers),
               static_cast<unsigned>(wanted));
  } catch (const CVtMemoryException&) {
    // The run goes on as at a narrower window; the node loop's own
    // records meet the same shortage soon enough.
  } catch (const std::bad_alloc&) {
  }
}

void CVtRosterFw::EndNodeQueries() {
  // Calls still in flight to a service that is lost would each wait out
  // its CallTimeout: they are abandoned instead.
  if (m_pWindow && IsSessionLost()) m_pWindow->Abandon();
  m_pWindow.reset();
}

void CVtRosterFw::TraceWindowFallback(const char* moid) {
  const CVtRosterQueryWindow::Fallback why = m_pWindow->FallenBack();
  if (why == CVtRosterQueryWindow::Fallback::kNone || m_bFallbackTraced) return;
  m_bFallbackTraced = true;
  if (why == CVtRosterQueryWindow::Fallback::kOutOfMemory) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "WARNING: QueryWindow=%u: a query thread ran out of memory; "
               "the rest of the nodes are queried one after the other.",
               GetQueryWindow());
  } else {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "WARNING: QueryWindow=%u: node %s is not the next one of the "
               "list; the rest of the nodes are queried one after the other.",
               GetQueryWindow(), moid);
  }
}

size_t CVtRosterFw::GetQueryThreads() const {
  return m_pWindow ? m_pWindow->Workers() : 0;
}

int CVtRosterFw::Initialize(int argc, char** argv, const char* domain,
                            CORBA::Environment* env, CORBA::ORB* orb) {
  NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__,
             "CVtRosterFw::Initialize() called(domain=%s)",
             domain ? domain : "(null)");
  int rc = 0;
  try {
    rc = _Initialize(argc, argv, domain, env, orb);
  } catch (CORBA::SystemException& e) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "ERROR: CORBA system exception occured(eid=%s,minor=%#x)",
               VtOrbExceptionId(e), static_cast<unsigned>(e.minor()));
    TraceSessionFailure(e);
    _SetORBExcept(e, VTNMORB_ERR_SYSTEM, __LINE__);
    return 0;
  } catch (CORBA::Exception& e) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "ERROR: CORBA exception occured(eid=%s)", VtOrbExceptionId(e));
    TraceSessionFailure(e);
    if (VtFwqs::VtQSRefused::_downcast(&e) != nullptr) {
      // The repository id alone does not say why: the service's code and
      // reason do.
      _TraceCause(kFile, __LINE__,
                  "CVtRosterFw::Initialize() the session was %s.",
                  VtOrbExceptionCause(e).c_str());
    }
    _SetORBExcept(e, VTNMORB_ERR_CORBA, __LINE__);
    return 0;
  } catch (const CVtMemoryException&) {
    // Out of memory is the run's failure, not the framework's: the
    // command ends on it with its system error.
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The text names the line of this very trace call, wherever the call
    // is broken across lines.
    const int nLine = __LINE__;
    NMtrcPrint(m_ulTraceChannel, 1, kFile, nLine,
               "Internal Error on Initialize() at %d", nLine);
    // (kind, 0, line) here but (kind, line, 0) in GetNodeInfo: the system
    // defines the two orders so, and the error triple keeps the line where
    // each put it (the tests read it there). Not a slip: keep them apart.
    _SetError(VTNMORB_ERR_INTERNAL, 0, __LINE__);
    return 0;
  }
  NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__,
             "CVtRosterFw::Initialize() normaly done(RC=%u)",
             static_cast<unsigned>(rc));
  return rc;
}

void CVtRosterFw::TraceSessionFailure(const CORBA::Exception& e) {
  const CORBA::SystemException* sys = CORBA::SystemException::_downcast(&e);
  const bool unreached = sys != nullptr && VtOrbIsConnectionLoss(*sys);
  TraceServiceProblem("CVtRosterFw::Initialize()",
                      unreached ? "not reached" : "failed", &e);
}

void CVtRosterFw::TraceServiceProblem(const char* who, const char* what,
                                      const CORBA::Exception* e) {
  const std::string& reference = GetQueryReference();
  if (reference.empty()) return;  // not as far as a reference
  std::string endpoint = VtOrbEndpointOf(reference.c_str());
  if (endpoint.empty()) endpoint = "an address the reference does not show";
  if (e != nullptr) {
    _TraceCause(kFile, __LINE__, "%s query service %s at %s %s (eid=%s).", who,
                reference.c_str(), endpoint.c_str(), what,
                VtOrbExceptionId(*e));
  } else {
    _TraceCause(kFile, __LINE__, "%s query service %s at %s %s.", who,
                reference.c_str(), endpoint.c_str(), what);
  }
}

void CVtRosterFw::TraceServiceLost() {
  if (m_nTimedOutInRow >= kSickInRow) {
    char what[96];
    std::snprintf(what, sizeof what,
                  "answers, but its node queries timed out for %d nodes in "
                  "a row",
                  m_nTimedOutInRow);
    TraceServiceProblem("CVtRosterFw::GetNodeInfo()", what, nullptr);
    return;
  }
  TraceServiceProblem("CVtRosterFw::GetNodeInfo()", "no longer answers",
                      nullptr);
}

int CVtRosterFw::_Initialize(int argc, char** argv, const char* domain,
                             CORBA::Environment* env, CORBA::ORB* orb) {
  m_nTimedOutInRow = 0;
  // 2: the query service; "vtroster" as the ORB's program name and as the
  // library's trace name; 2 and 3: the library's progress and detail
  // trace levels.
  if (InitORB(argc, argv, 2, domain, env, orb, "vtroster", "vtroster", 2, 3))
    return 1;
  NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
             "[ERROR] CVtNMOrb::InitORB ");
  TraceServiceProblem("CVtRosterFw::Initialize()", "did not open a session",
                      nullptr);
  return 0;
}

int CVtRosterFw::GetAllNodeOidList(CStringList* list) {
  const char* name = "CVtRosterFw::GetAllNodeOidList";
  NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__, "%s: START", name);
  try {
    NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__,
               "%s: call _GetAllNodeOidList.\r\n", name);
    long rc = _GetAllNodeOidList(list);
    // The answer is gone; what it took of malloc is not what the nodes'
    // blocks will reuse.
    MxReleaseFreeHeap();
    if (rc != VTQS_RC_SUCCESS) {
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "%s: _GetAllNodeOidList failed.\r\n", name);
      _TraceCause(kFile, __LINE__,
                  "%s: the query service answered the node list with result "
                  "%ld%s.",
                  name, rc,
                  rc == VTQS_RC_NO_HIT ? " (no hit: no node of the class "
                                         "Vt_O:Vt_Mo:Vt_Node)"
                                       : "");
      return 0;
    }
  } catch (CORBA::SystemException& e) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "ERROR: system exception occured(eid=%s,minor=%#x).\r\n",
               VtOrbExceptionId(e), static_cast<unsigned>(e.minor()));
    m_ulMinorCode = e.minor();
    if (CORBA::MARSHAL::_downcast(&e) != nullptr) {
      // Most often the answer of a large installation that does not fit
      // in the configured message size: say which setting to raise.
      _TraceCause(kFile, __LINE__,
                  "%s: the node list answer was refused (MARSHAL); an "
                  "answer larger than MaxMessageSize=%u bytes is refused: "
                  "raise MaxMessageSize in %s.\r\n",
                  name, GetMaxMessageSize(),
                  vtplat::MapPath(NMiniGetFwPath()).c_str());
    } else if (VtOrbIsConnectionLoss(e)) {
      TraceServiceProblem("CVtRosterFw::GetAllNodeOidList:", "not reached", &e);
    } else {
      _TraceCause(kFile, __LINE__, "%s: the node list query failed with %s.",
                  name, VtOrbExceptionCause(e).c_str());
    }
    if (VtOrbIsConnectionLoss(e)) _SetSessionLost();
    _SetORBExcept(e, VTNMORB_ERR_SYSTEM, __LINE__);
    return 0;
  } catch (CORBA::Exception& e) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "ERROR: CORBA exception occured(eid=%s).\r\n",
               VtOrbExceptionId(e));
    _TraceCause(kFile, __LINE__, "%s: the node list query was %s.", name,
                VtFwqs::VtQSRefused::_downcast(&e) != nullptr
                    ? VtOrbExceptionCause(e).c_str()
                    : ("answered with " + VtOrbExceptionCause(e)).c_str());
    _SetORBExcept(e, VTNMORB_ERR_CORBA, __LINE__);
    return 0;
  }
  NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__,
             "%s: _GetAllNodeOidList done.\r\n", name);
  NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__, "%s: End(TRUE).\r\n", name);
  return 1;
}

long CVtRosterFw::_GetAllNodeOidList(CStringList* list) {
  const char* name = "CVtRosterFw::_GetAllNodeOidList";
  NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__, "%s: START\r\n", name);

  // The template's own property list is the empty one it is built with.
  om_ptr<VtFwqs::VtObject> tmpl(om_new<VtFwqs::VtObject>());
  tmpl->strMoid = static_cast<const char*>("");
  tmpl->strParent = static_cast<const char*>("");
  tmpl->strClass = static_cast<const char*>(kNodeClass);
  om_ptr<VtFwqs::VtPropertyList> props(
      om_new<VtFwqs::VtPropertyList>(0, 0, nullptr, 1));
  VtFwqs::VtObjectList* objects = nullptr;
  VtFwqs::VtErrorInfoList* errors = nullptr;

  NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__, "QS::GetMo_Mo call.\r\n");
  CORBA::Long rc = m_pVTQS->GetMo_Mo("", 1, *tmpl, *props, "AND", objects,
                                     errors, m_pEnv);
  om_ptr<VtFwqs::VtObjectList> holdObjects(objects);
  om_ptr<VtFwqs::VtErrorInfoList> holdErrors(errors);
  NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
             "QS::GetMo_Mo done(ret=%ld).\r\n", static_cast<long>(rc));

  switch (rc) {
    case VTQS_RC_SUCCESS:
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "QS::GetMo_Mo success.\r\n");
      break;
    case VTQS_RC_NO_HIT:
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "QS::GetMo_Mo no hit.\r\n");
      break;
    case VTQS_RC_FRAMEWORK_ERROR_1:
    case VTQS_RC_FRAMEWORK_ERROR_3:
    case VTQS_RC_FRAMEWORK_ERROR_4:
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "framework error occured(RC=%ld).\r\n", static_cast<long>(rc));
      break;
    default:
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "framework service unexpected error returned(RC=%ld).\r\n",
                 static_cast<long>(rc));
      break;
  }
  if (rc == VTQS_RC_SUCCESS && objects == nullptr) {
    // A success without a list would leave nothing to read; taken as an
    // unexpected service error instead of reading through a null list.
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "QS::GetMo_Mo returned no object list.\r\n");
    rc = kNoObjectList;
  }

  if (rc != VTQS_RC_SUCCESS) {
    holdObjects.reset();
    _SetQSError(errors, __LINE__);
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "%s: failed(RC=%ld, error=%u,%u,%u).\r\n", name,
               static_cast<long>(rc), m_ulErrorCode, m_ulErrorDetail,
               m_ulErrorExtra);
    return rc;
  }

  for (CORBA::ULong i = 0; i < objects->length(); ++i) {
    // AddTail makes the list's own copy of the text: no string between.
    list->AddTail(static_cast<const char*>((*objects)[i].strMoid));
  }
  holdObjects.reset();
  holdErrors.reset();
  props.reset();
  tmpl.reset();
  NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__, "%s: End(RC=%ld).\r\n", name,
             0L);
  return 0;
}

int CVtRosterFw::GetNodeInfo(CString& oid, CString& prop1, CString& prop2,
                             CString& prop3) {
  NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__,
             "CVtRosterFw::GetNodeInfo() called");
  m_strNodeFailure.clear();
  bool bReturned = false;
  bool bStalled = false;
  bool bTimedOut = false;
  int rc = _TryNodeInfo(oid, prop1, prop2, prop3, true, &bReturned, &bStalled,
                        &bTimedOut);
  bool bEveryTryTimedOut = bTimedOut;
  if (bStalled) {
    // The whole service paused (stopped, restarted, swamped) rather than
    // this node failing: a node skipped for that would leave a report that
    // looks complete but lacks it. One more call, under the same bound; a
    // node that fails again is skipped.
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "WARNING: query service answers again, node asked once more.");
    rc = _TryNodeInfo(oid, prop1, prop2, prop3, false, &bReturned, &bStalled,
                      &bTimedOut);
    bEveryTryTimedOut = bEveryTryTimedOut && bTimedOut;
  }
  // A service that answers the liveness call but lets node after node
  // time out is as good as lost; any other outcome breaks the row.
  m_nTimedOutInRow = bEveryTryTimedOut ? m_nTimedOutInRow + 1 : 0;
  if (m_nTimedOutInRow >= kSickInRow) _SetSessionLost();
  if (!bReturned) return rc;
  NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__,
             "CVtRosterFw::GetNodeInfo() normaly done(RC=%u)",
             static_cast<unsigned>(rc));
  return rc;
}

int CVtRosterFw::_TryNodeInfo(CString& oid, CString& prop1, CString& prop2,
                              CString& prop3, bool bFirstAttempt,
                              bool* pbReturned, bool* pbStalled,
                              bool* pbTimedOut) {
  *pbReturned = false;
  *pbStalled = false;
  *pbTimedOut = false;
  int rc = 0;
  try {
    rc = _GetNodeInfo(oid, prop1, prop2, prop3, bFirstAttempt);
  } catch (CORBA::SystemException& e) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "ERROR: CORBA system exception occured(eid=%s,minor=%#x)",
               VtOrbExceptionId(e), static_cast<unsigned>(e.minor()));
    _SetORBExcept(e, VTNMORB_ERR_SYSTEM, __LINE__);
    m_strNodeFailure = VtOrbExceptionCause(e);
    // The connection failed or the answer did not come in time: either
    // this node's query failed, or the framework is gone. Only a service
    // that no longer answers at all loses the session; the caller then
    // stops rather than report a partial list.
    if (VtOrbIsConnectionLoss(e)) {
      // The window's worker asked already, as soon as its call failed.
      const int verdict = m_bFromWindow && m_pWindow ? m_pWindow->Liveness()
                                                     : -1;
      if (verdict == 0 || (verdict < 0 && !_IsServiceAlive())) {
        _SetSessionLost();
      } else {
        if (bFirstAttempt && VtOrbIsStall(e)) *pbStalled = true;
        *pbTimedOut = CORBA::TIMEOUT::_downcast(&e) != nullptr;
      }
    }
    return 2;
  } catch (CORBA::Exception& e) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "ERROR: CORBA exception occured(eid=%s)", VtOrbExceptionId(e));
    _SetORBExcept(e, VTNMORB_ERR_CORBA, __LINE__);
    m_strNodeFailure = VtOrbExceptionCause(e);
    return 2;
  } catch (const CVtMemoryException&) {
    // Not this node's failure: skipping the node would leave a report that
    // looks complete. The run ends on it instead.
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // The text names the line of this very trace call, wherever the call
    // is broken across lines.
    const int nLine = __LINE__;
    NMtrcPrint(m_ulTraceChannel, 1, kFile, nLine,
               "Internal Error on GetNodeInfo() at %d", nLine);
    // (kind, line, 0), unlike Initialize's (kind, 0, line): see there.
    _SetError(VTNMORB_ERR_INTERNAL, __LINE__, 0);
    m_strNodeFailure = "internal error";
    return 2;
  }
  *pbReturned = true;
  return rc;
}

int CVtRosterFw::_GetNodeInfo(CString& oid, CString& prop1, CString& prop2,
                              CString& prop3, bool bFirstAttempt) {
  VtFwqs::VtObjectList* objects = nullptr;
  VtFwqs::VtErrorInfoList* errors = nullptr;
  const char* moid = oid;
  if (moid == nullptr) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__, "parameter is NULL.");
    m_strNodeFailure = "no identifier";
    return 1;
  }
  NMtrcPrint(m_ulTraceChannel, 3, kFile, __LINE__, "  _GetNodeInfo() MOID[%s]",
             moid);
  prop1 = "";
  prop2 = "";
  prop3 = "";

  // The request is on the stack and lent to the sequence: a node's query
  // takes no heap block for it.
  VtFwqs::VtProperty properties[kPropCount];
  VtFwqs::VtPropertyList request(kPropCount, kPropCount, properties, false);
  FillRequest(request);

  NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__, "VTQS::GetMo_Moid call");
  // The same request may already be under way in the window; then its
  // answer (or its exception) is taken here as if the call were made now.
  CORBA::Long rc = 0;
  // A second attempt too: the window's worker made it at once.
  m_bFromWindow = m_pWindow != nullptr;
  if (m_bFromWindow &&
      !(bFirstAttempt ? m_pWindow->Take(moid, &rc, objects, errors)
                      : m_pWindow->TakeSecond(moid, &rc, objects, errors))) {
    m_bFromWindow = false;
    TraceWindowFallback(moid);
  }
  if (!m_bFromWindow) {
    rc = m_pVTQS->GetMo_Moid("", moid, request, objects, errors, m_pEnv);
  }
  om_ptr<VtFwqs::VtObjectList> holdObjects(objects);
  om_ptr<VtFwqs::VtErrorInfoList> holdErrors(errors);
  NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__,
             "VTQS::GetMo_Moid done(RC=%d)", static_cast<int>(rc));

  bool failed = false;
  switch (rc) {
    case VTQS_RC_SUCCESS:
      NMtrcPrint(m_ulTraceChannel, 2, kFile, __LINE__, "GetMo_Moid success");
      break;
    case VTQS_RC_NO_HIT:
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__, "GetMo_Moid no hit");
      for (const VtRosterProperty& p : kVtRosterProps) {
        if (p.bNoHitOid) {
          VtRosterAttr(p.nAttr, prop1, prop2, prop3) = oid;
        } else {
          VtRosterAttr(p.nAttr, prop1, prop2, prop3) = p.pszNoHit;
        }
      }
      break;
    case VTQS_RC_FRAMEWORK_ERROR_1:
    case VTQS_RC_FRAMEWORK_ERROR_3:
    case VTQS_RC_FRAMEWORK_ERROR_4:
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "framework error occured(rc=%d)", static_cast<int>(rc));
      failed = true;
      break;
    default:
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "framework service unexpected error returned(rc=%d)",
                 static_cast<int>(rc));
      failed = true;
      break;
  }
  if (failed) {
    _SetQSError(errors, __LINE__);
    m_strNodeFailure = "framework result " + std::to_string(rc);
    return 1;
  }

  holdErrors.reset();
  if (objects == nullptr) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "GetProperty is NULL pointer");
    m_strNodeFailure = "no object list";
    return 1;
  }
  if (objects->length() == 0) {
    NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
               "GetProperty's Length is zero. specified Oid does not "
               "exist.[%s]",
               moid);
    m_strNodeFailure = "no such object";
    return 2;
  }
  for (CORBA::ULong i = 0; i < objects->length(); ++i) {
    const VtFwqs::VtObject& object = (*objects)[i];
    CORBA::ULong count = object.props.length();
    if (count != kPropCount) {
      NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                 "WARNING: contents length = %ld, not perpect. OID=[%s]",
                 static_cast<long>(count),
                 static_cast<const char*>(object.strMoid));
    }
    for (CORBA::ULong k = 0; k < count; ++k) {
      CORBA::Long id = object.props[k].lPropId;
      // The value goes from the answer straight into its attribute: a
      // string between would be one more block taken and given back.
      const char* value = object.props[k].strValue;
      if (value == nullptr) value = "";
      NMtrcPrint(m_ulTraceChannel, 3, kFile, __LINE__,
                 "  _GetNodeInfo() lProp=%ld, Prop:%s", static_cast<long>(id),
                 value);
      bool known = VtRosterWithProperty(id, [&](auto index) {
        constexpr const VtRosterProperty& p = kVtRosterProps[index];
        CString& attr = VtRosterAttr(p.nAttr, prop1, prop2, prop3);
        if (p.pszEmpty != nullptr && value[0] == '\0') {
          attr = p.pszEmpty;
        } else {
          attr = value;
        }
      });
      if (!known) {
        NMtrcPrint(m_ulTraceChannel, 1, kFile, __LINE__,
                   "WARNING: invalid property(%ld)", static_cast<long>(id));
      }
    }
  }
  return 0;
}
