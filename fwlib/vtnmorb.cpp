#include "fwlib/vtnmorb.h"

#include <omniORB4/omniORB.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "fwlib/vtcalltimeout.h"
#include "fwlib/vtorbbound.h"
#include "fwlib/vtorbexc.h"
#include "fwlib/vtorbinit.h"
#include "fwlib/vtqsorb.h"
#include "nmutil/nmreg.h"
#include "nmutil/nmregexplain.h"
#include "platform/profile.h"
#include "platform/winpath.h"
#include "trace/nmtrc.h"

namespace {

const char kTraceFile[] = ".\\vtnmorb";
const unsigned int kErrorLevel = 1;
const unsigned int kDefaultMaxMessageSize = 268435456;  // 256 MiB
// The least message size omniORB starts with: below it ORB_init fails.
const unsigned int kMinMaxMessageSize = 8192;
const unsigned int kValueSize = 2048;
// The length of the framework ini's path below the installation directory
// (NMiniGetFwPath).
const unsigned int kFwIniRelPathLength = sizeof("doradove\\etc\\vtnmfw.ini") -
                                         1;

// QueryWindow as the section gives it: read like the other numbers, taken
// as signed, so that "-1" (which the reader wraps) means one at a time.
unsigned int WindowOf(unsigned int raw) {
  int value = static_cast<int>(raw);
  if (value < 1) return 1;
  if (value > static_cast<int>(VTNMORB_MAX_QUERY_WINDOW))
    return VTNMORB_MAX_QUERY_WINDOW;
  return static_cast<unsigned int>(value);
}

// Whether text is decimal digits and nothing else (no sign, no blank, no
// unit); *value is then their number, held at ULLONG_MAX / 10 and above
// once past it (every bound here is far below).
bool PlainDigits(const char* text, unsigned long long* value) {
  *value = 0;
  if (*text == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (*value < ULLONG_MAX / 10) {
      *value = *value * 10 + static_cast<unsigned>(*p - '0');
    }
  }
  return true;
}

}  // namespace

VTQS::~VTQS() {}

VtNMOrbSessionSource::~VtNMOrbSessionSource() = default;

CVtNMOrb::CVtNMOrb(unsigned long traceChannel)
    : m_ulTraceChannel(static_cast<uint32_t>(traceChannel)),
      m_ulMinorCode(0),
      m_ulErrorCode(0),
      m_ulErrorDetail(0),
      m_ulErrorExtra(0),
      m_pEnv(nullptr),
      m_pVTQS(nullptr),
      m_bSessionLost(false),
      m_ulQueryWindow(1),
      m_bCallBound(false),
      m_bOwnVTQS(false),
      m_bOwnORB(false),
      m_pSessionSource(nullptr),
      m_ulErrorKind(VTNMORB_ERR_NONE),
      m_ulErrorLine(0),
      m_ulMaxMessageSize(0),
      m_ulCallTimeout(0) {}

VtNMOrbSessionSource* CVtNMOrb::SetSessionSource(VtNMOrbSessionSource* source) {
  VtNMOrbSessionSource* previous = m_pSessionSource;
  m_pSessionSource = source;
  return previous;
}

CVtNMOrb::~CVtNMOrb() {
  // Runs at process exit for the global client: nothing may escape.
  try {
    CVtNMOrb::_Term();
  } catch (...) {
  }
}

void CVtNMOrb::ReleaseService() {
  if (m_bOwnVTQS) om_delete(m_pVTQS);
  m_pVTQS = nullptr;
  m_bOwnVTQS = false;
}

void CVtNMOrb::_Term() {
  // Every reference goes before destroy(): omniORB frees what it still
  // tracks at destroy(), and a reference released afterwards crashes.
  ReleaseService();
  if (CORBA::is_nil(m_varORB)) return;
  if (m_bCallBound) {
    m_bCallBound = false;
    VtOrbRemoveCallBound();
  }
  CORBA::ORB_var orb = m_varORB._retn();
  if (m_bOwnORB) {
    m_bOwnORB = false;
    try {
      orb->destroy();
    } catch (CORBA::Exception&) {
      // Already destroyed by someone else: nothing left to close.
    }
  }
}

void CVtNMOrb::TraceMissingReference(const char* domain, const char* client,
                                     const char* ini) {
  std::string opened;
  int state = vtplat::ProfileFileState(ini, &opened);
  if (state != 0) {
    _TraceCause(kTraceFile, __LINE__,
                "CVtNMOrb::InitORB(%s) framework ini file %s %s (%s).", client,
                opened.c_str(),
                state == ENOENT ? "is missing" : "cannot be read",
                std::strerror(state));
    return;
  }
  _TraceCause(kTraceFile, __LINE__,
              "CVtNMOrb::InitORB(%s) framework ini file %s has no "
              "QueryService key in section [%s].",
              client, opened.c_str(), domain);
}

void CVtNMOrb::_TraceCause(const char* file, int line, const char* format,
                           ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // A line end at the end of the format belongs to the record, and stays
  // in the format: the trace writes line ends of the arguments as blanks.
  // Nor is it part of the cause's one line on the console.
  const bool lineEnd = !text.empty() && text.back() == '\n';
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  NMtrcPrint(m_ulTraceChannel, kErrorLevel, file, static_cast<unsigned>(line),
             lineEnd ? "ERROR: %s\r\n" : "ERROR: %s", text.c_str());
  m_strCause = text;
}

void CVtNMOrb::WarnOfSetting(const char* ini, const char* domain,
                             const char* client, const char* key,
                             const char* text, unsigned int taken,
                             const char* why) {
  unsigned long long asked = 0;
  bool plain = PlainDigits(text, &asked);
  // Missing or empty, 0 (the documented way to ask for the default), or
  // digits taken as they stand: nothing to say.
  if (text[0] == '\0' || (plain && (asked == 0 || asked == taken))) return;
  if (!plain) why = "is not a plain number";
  NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
             "WARNING: CVtNMOrb::InitORB(%s) framework ini file %s, section "
             "[%s]: %s=\"%s\" %s; %u taken.",
             client, vtplat::MapPath(ini).c_str(), domain, key, text, why,
             taken);
}

bool CVtNMOrb::_IsServiceAlive() {
  return m_pVTQS != nullptr && m_pVTQS->IsAlive(m_pEnv);
}

void CVtNMOrb::_SetError(uint32_t kind, uint32_t a, uint32_t b) {
  m_ulErrorKind = kind;
  m_ulErrorLine = 0;
  m_ulErrorCode = kind;
  m_ulErrorDetail = a;
  m_ulErrorExtra = b;
  m_strErrorText.clear();
}

void CVtNMOrb::_SetQSError(const VtFwqs::VtErrorInfoList* errors,
                           unsigned long line) {
  m_ulErrorKind = VTNMORB_ERR_QS;
  m_ulErrorLine = static_cast<uint32_t>(line);
  if (errors != nullptr && errors->length() > 0) {
    const VtFwqs::VtErrorInfo& first = (*errors)[0];
    m_ulErrorCode = first.ulCode;
    m_ulErrorDetail = first.ulDetail;
    m_ulErrorExtra = first.ulExtra;
    const char* text = first.strText;
    m_strErrorText = text ? text : "";
  } else {
    m_ulErrorCode = 0;
    m_ulErrorDetail = 0;
    m_ulErrorExtra = 0;
    m_strErrorText.clear();
  }
}

void CVtNMOrb::_SetORBExcept(const CORBA::Exception& e, uint32_t kind,
                             unsigned long line) {
  m_ulErrorKind = kind;
  m_ulErrorLine = static_cast<uint32_t>(line);
  m_ulErrorCode = kind;
  m_strErrorText = VtOrbExceptionId(e);
  const CORBA::SystemException* sys = CORBA::SystemException::_downcast(&e);
  if (sys != nullptr) {
    m_ulErrorDetail = sys->minor();
    m_ulErrorExtra = static_cast<uint32_t>(sys->completed());
  } else {
    m_ulErrorDetail = 0;
    m_ulErrorExtra = 0;
  }
}

int CVtNMOrb::InitORB(int /*argc*/, char** /*argv*/, unsigned short services,
                      const char* domain, CORBA::Environment* env,
                      CORBA::ORB* orb, const char* programName,
                      const char* clientName, unsigned int progressLevel,
                      unsigned int detailLevel) {
  // argc and argv are deliberately never read: ORB_init would take any
  // -ORB... word of the command line as an ORB option.
  const char* client = clientName ? clientName : "";
  NMtrcPrint(m_ulTraceChannel, progressLevel, kTraceFile, __LINE__,
             "CVtNMOrb::InitORB(%s) called(domain=%s,services=%#x)", client,
             domain ? domain : "(null)", static_cast<unsigned>(services));

  ReleaseService();
  m_bSessionLost = false;
  m_ulQueryWindow = 1;
  m_pEnv = env;
  m_strReference.clear();
  m_ulMaxMessageSize = 0;
  m_ulCallTimeout = 0;
  m_strCause.clear();

  if (services != VTNMORB_SERVICE_QS) {
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) unsupported services(%#x)",
               client, static_cast<unsigned>(services));
    return 0;
  }
  if (domain == nullptr || domain[0] == '\0') {
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) no domain name", client);
    return 0;
  }

  if (m_pSessionSource != nullptr) {
    VTQS* service = nullptr;
    unsigned int window = 1;
    if (!m_pSessionSource->OpenSession(domain, &service, &window)) return 0;
    m_pVTQS = service;
    m_bOwnVTQS = false;
    m_ulQueryWindow = WindowOf(window);
    return 1;
  }

  return OpenOrbSession(domain, orb, programName, client, progressLevel,
                        detailLevel);
}

int CVtNMOrb::OpenOrbSession(const char* domain, CORBA::ORB* orb,
                             const char* programName, const char* client,
                             unsigned int progressLevel,
                             unsigned int detailLevel) {
  SessionSettings settings = {};
  if (!ReadSessionSettings(domain, client, detailLevel, &settings)) return 0;
  StartOrb(orb, programName, settings);
  return BindQueryService(settings, client, progressLevel);
}

int CVtNMOrb::ReadSessionSettings(const char* domain, const char* client,
                                  unsigned int detailLevel,
                                  SessionSettings* settings) {
  static_assert(sizeof settings->reference == kValueSize,
                "the reference is read like every other value");
  const char* ini = NMiniGetFwPath();
  if (ini == nullptr || ini[0] == '\0') {
    // The installation directory is what is missing: say where it was
    // looked for and why it is not there.
    char cause[kValueSize];
    if (NMregExplainValue(NMREG_PRODUCT_KEY, "DM FullPathName",
                          kValueSize - kFwIniRelPathLength - 1, cause,
                          sizeof cause)) {
      _TraceCause(kTraceFile, __LINE__,
                  "CVtNMOrb::InitORB(%s) no installation directory: %s.",
                  client, cause);
    }
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) framework ini not found", client);
    return 0;
  }
  GetPrivateProfileStringA(domain, "QueryService", "", settings->reference,
                           sizeof settings->reference, ini);
  if (settings->reference[0] == '\0') {
    TraceMissingReference(domain, client, ini);
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) no QueryService for domain %s "
               "in %s",
               client, domain, ini);
    return 0;
  }
  char timeoutText[kValueSize] = "";
  GetPrivateProfileStringA(domain, "CallTimeout", "", timeoutText,
                           sizeof timeoutText, ini);
  settings->timeout = VtCallTimeoutOf(timeoutText);
  WarnOfSetting(ini, domain, client, "CallTimeout", timeoutText,
                settings->timeout, "is out of range");
  char text[kValueSize] = "";
  GetPrivateProfileStringA(domain, "MaxMessageSize", "", text, sizeof text,
                           ini);
  settings->maxMessage = GetPrivateProfileIntA(domain, "MaxMessageSize", 0,
                                               ini);
  if (settings->maxMessage == 0) settings->maxMessage = kDefaultMaxMessageSize;
  const char* why = "is out of range";
  if (settings->maxMessage < kMinMaxMessageSize) {
    // ORB_init refuses a smaller one, and the run would end on a record
    // that names neither the setting nor the least it takes.
    settings->maxMessage = kMinMaxMessageSize;
    why = "is below 8192, the least omniORB takes";
  }
  WarnOfSetting(ini, domain, client, "MaxMessageSize", text,
                settings->maxMessage, why);
  GetPrivateProfileStringA(domain, "QueryWindow", "", text, sizeof text, ini);
  settings->window = WindowOf(
      GetPrivateProfileIntA(domain, "QueryWindow", 1, ini));
  WarnOfSetting(ini, domain, client, "QueryWindow", text, settings->window,
                "is out of range");
  m_strReference = settings->reference;
  m_ulMaxMessageSize = settings->maxMessage;
  m_ulCallTimeout = settings->timeout;
  // The window is not traced: a run traces the same at every window.
  NMtrcPrint(m_ulTraceChannel, detailLevel, kTraceFile, __LINE__,
             "CVtNMOrb::InitORB(%s) QueryService=%s CallTimeout=%u "
             "MaxMessageSize=%u",
             client, settings->reference, settings->timeout,
             settings->maxMessage);
  return 1;
}

void CVtNMOrb::StartOrb(CORBA::ORB* orb, const char* programName,
                        const SessionSettings& settings) {
  if (orb != nullptr) {
    m_varORB = CORBA::ORB::_duplicate(orb);
    m_bOwnORB = false;
  } else if (CORBA::is_nil(m_varORB)) {
    // Every setting comes from the framework ini and from here; the
    // command line and the environment have no say (vtorbinit.h).
    std::string maxText = std::to_string(settings.maxMessage);
    std::string timeoutText = std::to_string(settings.timeout);
    // One connection per call in flight: the window's queries and the
    // liveness call beside them.
    std::string connectionsText = std::to_string(VTNMORB_MAX_QUERY_WINDOW + 1);
    const char* const options[][2] = {
        {"giopMaxMsgSize", maxText.c_str()},
        {"clientCallTimeOutPeriod", timeoutText.c_str()},
        {"maxGIOPConnectionPerServer", connectionsText.c_str()},
        // No LocateRequest of the ORB's own before the first call: it
        // would go round the call bound's interceptor.
        {"verifyObjectExistsAndType", "0"},
        {nullptr, nullptr}};
    m_varORB = VtOrbStart(programName, options);
    m_bOwnORB = true;
  }
  if (!m_bCallBound) {
    VtOrbInstallCallBound();
    m_bCallBound = true;
  }
}

int CVtNMOrb::BindQueryService(const SessionSettings& settings,
                               const char* client, unsigned int progressLevel) {
  CORBA::Object_var object;
  try {
    // A corbaname: reference asks a naming service here.
    VtOrbCallBound bound(settings.timeout);
    object = m_varORB->string_to_object(settings.reference);
  } catch (CORBA::SystemException& e) {
    // A naming service that cannot be reached or does not answer is the
    // same fault as an unreachable query service.
    if (CORBA::TIMEOUT::_downcast(&e) != nullptr ||
        CORBA::TRANSIENT::_downcast(&e) != nullptr ||
        CORBA::COMM_FAILURE::_downcast(&e) != nullptr) {
      throw;
    }
    // Malformed text is a configuration fault like a missing reference.
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) bad QueryService reference "
               "%s(eid=%s)",
               client, settings.reference, VtOrbExceptionId(e));
    return 0;
  }
  if (CORBA::is_nil(object)) {
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) nil QueryService reference",
               client);
    return 0;
  }
  // Bounds the remote type check that _narrow makes for a reference
  // without type information (corbaloc).
  omniORB::setClientCallTimeout(object, settings.timeout);
  VtFwqs::VTQS_var service;
  try {
    VtOrbCallBound bound(settings.timeout);
    service = VtFwqs::VTQS::_narrow(object);
  } catch (CORBA::OBJECT_NOT_EXIST&) {
    // A server answers, but not for this object key: as configured wrong
    // as a missing reference, not a transport fault.
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) QueryService does not exist",
               client);
    return 0;
  }
  if (CORBA::is_nil(service)) {
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) QueryService is not a query "
               "service",
               client);
    return 0;
  }
  // The narrowed reference is a new object: it does not inherit the
  // timeout set above.
  omniORB::setClientCallTimeout(service, settings.timeout);
  bool gone = false;
  {
    VtOrbCallBound bound(settings.timeout);
    gone = service->_non_existent();
  }
  if (gone) {
    NMtrcPrint(m_ulTraceChannel, kErrorLevel, kTraceFile, __LINE__,
               "[ERROR] CVtNMOrb::InitORB(%s) QueryService does not exist",
               client);
    return 0;
  }
  m_pVTQS = om_new<CVtQSOrb>(service.in(), settings.timeout);
  service._retn();
  m_ulQueryWindow = settings.window;
  m_bOwnVTQS = true;
  NMtrcPrint(m_ulTraceChannel, progressLevel, kTraceFile, __LINE__,
             "CVtNMOrb::InitORB(%s) query service bound", client);
  return 1;
}
