// The framework library seam: the query service VTQS as our own abstract
// class, the framework base class CVtNMOrb that opens a session with a
// domain's query service over omniORB, and the allocator of framework
// objects.
//
// Ownership: lists handed out by a VTQS operation belong to the caller,
// who releases each with om_delete. CVtNMOrb owns the ORB it created, the
// ORB-backed VTQS it built and every object reference it holds; its
// destructor releases them and destroys the ORB once.
#ifndef VT_FWLIB_VTNMORB_H
#define VT_FWLIB_VTNMORB_H

#include <omniORB4/CORBA.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "VtFwqs.hh"

// The allocator of framework objects. om_new throws std::bad_alloc when no
// memory can be had; om_delete runs the destructor (a sequence built with
// its release flag set frees its buffer there) and frees the block. Null is
// accepted by om_delete.
template <class T, class... Args>
T* om_new(Args&&... args) {
  return new T(std::forward<Args>(args)...);
}

template <class T>
void om_delete(T* object) {
  delete object;
}

// Holds a framework object and releases it with om_delete on every path
// out of a scope, exceptions included.
template <class T>
struct OmDeleter {
  void operator()(T* object) const { om_delete(object); }
};
template <class T>
using om_ptr = std::unique_ptr<T, OmDeleter<T>>;

// The framework's query service. Both operations return the service's
// result code (0 success with an object list, 1 no hit, -1/-3/-4 framework
// error, -2 and others unexpected error) and hand back two lists through
// objects and errors: the caller nulls both before the call and owns
// whatever is there afterwards (either may stay null). They may throw
// CORBA::SystemException or CORBA::UserException (VtFwqs::VtQSRefused);
// then neither out-parameter is touched. env is carried for the
// framework's calling convention; errors travel as C++ exceptions.
// The result classes of a VTQS operation.
#define VTQS_RC_SUCCESS 0  // an object list came back
#define VTQS_RC_NO_HIT 1
// The framework's own errors; -2 and every other value are unexpected
// errors of the service.
#define VTQS_RC_FRAMEWORK_ERROR_1 (-1)
#define VTQS_RC_FRAMEWORK_ERROR_3 (-3)
#define VTQS_RC_FRAMEWORK_ERROR_4 (-4)
#define VTQS_RC_UNEXPECTED_ERROR (-2)

class VTQS {
 public:
  virtual CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                                 const VtFwqs::VtPropertyList& props,
                                 VtFwqs::VtObjectList*& objects,
                                 VtFwqs::VtErrorInfoList*& errors,
                                 CORBA::Environment* env) = 0;
  virtual CORBA::Long GetMo_Mo(const char* scope, CORBA::Long depth,
                               const VtFwqs::VtObject& tmpl,
                               const VtFwqs::VtPropertyList& props,
                               const char* op, VtFwqs::VtObjectList*& objects,
                               VtFwqs::VtErrorInfoList*& errors,
                               CORBA::Environment* env) = 0;
  // Declared after the two operations so that they keep the first slots.
  virtual ~VTQS();

  // Whether the service still answers: true when it answered a liveness
  // call (CORBA's _non_existent) within the session's call bound and says
  // the object exists; false when it did not answer, answered with any
  // CORBA exception or says the object is gone. A refused or lost
  // connection (TRANSIENT, COMM_FAILURE: a service restarting) is tried
  // again until one call bound has passed since the call began. Out of memory
  // (std::bad_alloc) passes to the caller; nothing else is thrown.
  virtual bool IsAlive(CORBA::Environment* env) = 0;
};

// Bits of InitORB's services argument.
#define VTNMORB_SERVICE_QS 0x0002u  // bind the domain's query service

// The largest QueryWindow honoured; larger values are cut to it.
#define VTNMORB_MAX_QUERY_WINDOW 128u

// Error kinds kept in the error record (GetErrorKind).
#define VTNMORB_ERR_NONE 0u
#define VTNMORB_ERR_QS 1u        // a query answered with a failure code
#define VTNMORB_ERR_CORBA 3u     // CORBA exception other than a system one
#define VTNMORB_ERR_SYSTEM 4u    // CORBA::SystemException
#define VTNMORB_ERR_INTERNAL 8u  // any other exception (set by _SetError)

// How a CVtNMOrb opens its session once InitORB has checked the services
// and the domain. Without one (the default) InitORB reads the framework
// ini and opens an ORB session; a test gives one object another for a
// scope (the scripted service of vt_fwlib_testing, vtnmorb_testing.h).
class VtNMOrbSessionSource {
 public:
  virtual ~VtNMOrbSessionSource();
  // Nonzero with *service (not owned: it outlives the session) and
  // *window (taken as QueryWindow is); 0 for a session that fails as an
  // unreachable framework does. May throw what the ORB path may throw.
  virtual int OpenSession(const char* domain, VTQS** service,
                          unsigned int* window) = 0;
};

class CVtNMOrb {
 public:
  // Stores the trace channel; opens nothing.
  explicit CVtNMOrb(unsigned long traceChannel);
  // Ends the session: releases the query service and every other object
  // reference, then destroys the ORB this object created (exactly once). An
  // ORB handed in to InitORB is only released, never destroyed.
  virtual ~CVtNMOrb();

  // Opens the session with the query service of domain. Returns nonzero
  // when VTQS is usable (the reference narrowed and the service answered),
  // 0 on failure (traced at level 1 on the trace channel): no framework
  // ini, no section or QueryService for the domain, a malformed or nil
  // reference, an object that is not a query service or does not exist.
  // A CORBA system exception of the connectivity check (TRANSIENT when
  // nothing listens, TIMEOUT when the service does not answer within
  // CallTimeout; for a corbaname: reference also the naming service's),
  // and any exception of ORB_init pass to the caller.
  //
  //   argc, argv    the caller's command line. Never read: ORB settings
  //                 come from the framework ini only, so command-line text
  //                 cannot become ORB options. Neither can the
  //                 environment: the ORB is started by VtOrbStart
  //                 (vtorbinit.h), which removes every ORB... variable and
  //                 OMNIORB_USEHOSTNAME and sets OMNIORB_CONFIG to
  //                 /dev/null; its char code set is UTF-8. So the first
  //                 call must come while only one thread runs.
  //   services      VTNMORB_SERVICE_QS (2) must be set; other bits are not
  //                 supported and make the call fail.
  //   domain        section of the framework ini (NMiniGetFwPath()) with
  //                 QueryService (required), CallTimeout (ms, 0/missing =
  //                 30000), MaxMessageSize (bytes, 0/missing =
  //                 268435456, below 8192 raised to 8192, the least
  //                 omniORB starts with) and QueryWindow (see
  //                 GetQueryWindow). Null fails.
  //   env           stored in m_pEnv and passed to every VTQS call.
  //   orb           an ORB to use instead of one of our own (not owned,
  //                 never destroyed here); null: InitORB creates one.
  //   programName   the program name ORB_init sees as its argv[0].
  //   clientName    the name the library's own trace records carry.
  //   progressLevel trace level of the library's progress records.
  //   detailLevel   trace level of its detail records.
  //
  // A second call ends the previous session's references first (the ORB
  // stays). Every call of the session, InitORB's own included, ends within
  // CallTimeout (see fwlib/vtorbbound.h), whatever the peer does; past it
  // the call raises CORBA::TIMEOUT.
  virtual int InitORB(int argc, char** argv, unsigned short services,
                      const char* domain, CORBA::Environment* env,
                      CORBA::ORB* orb, const char* programName,
                      const char* clientName, unsigned int progressLevel,
                      unsigned int detailLevel);

  // From the next InitORB on, sessions are opened through source (not
  // owned; null: over the ORB again). Returns the source set before.
  VtNMOrbSessionSource* SetSessionSource(VtNMOrbSessionSource* source);

  // True once a query failed because the framework could no longer be
  // reached (set by the derived client); InitORB clears it.
  bool IsSessionLost() const { return m_bSessionLost; }

  // How many node queries the client may keep in flight: QueryWindow of
  // the domain's section, 1 when it is missing, not a number or below 1,
  // at most VTNMORB_MAX_QUERY_WINDOW. 1 before the first InitORB; for a
  // session of a session source, the window the source gave.
  unsigned int GetQueryWindow() const { return m_ulQueryWindow; }

  // The QueryService reference and MaxMessageSize of the session the last
  // InitORB over the ORB tried to open (the reference as read, "" before
  // one was read or for a session of a session source; the size 0 then),
  // for records that must say where a failure happened.
  const std::string& GetQueryReference() const { return m_strReference; }
  unsigned int GetMaxMessageSize() const { return m_ulMaxMessageSize; }

  // CallTimeout of the session the last InitORB over the ORB tried to open,
  // in milliseconds as the calls are bound (0 before one was read or for a
  // session of a session source).
  unsigned int GetCallTimeout() const { return m_ulCallTimeout; }

  // Why the session, the node list or the session's service failed, in the
  // words of the level-1 cause record that said so (its text after
  // "ERROR: ", no line end); "" when none was written since the last
  // InitORB. For the line a failed run prints besides its trace.
  const std::string& GetFailureCause() const { return m_strCause; }

  // The last error recorded by _SetQSError, _SetORBExcept or _SetError.
  uint32_t GetErrorKind() const { return m_ulErrorKind; }
  uint32_t GetErrorLine() const { return m_ulErrorLine; }
  uint32_t GetErrorCode() const { return m_ulErrorCode; }
  uint32_t GetErrorDetail() const { return m_ulErrorDetail; }
  uint32_t GetErrorExtra() const { return m_ulErrorExtra; }
  // Repository id of the last exception, or the text of the service's
  // first error entry; empty when there was none.
  const std::string& GetErrorText() const { return m_strErrorText; }
  uint32_t GetMinorCode() const { return m_ulMinorCode; }

 protected:
  // Ends the session early, as the destructor does. Safe to call more
  // than once; a later InitORB opens a new session with a new ORB.
  virtual void _Term();
  // Records an error of kind with two numbers: the error triple becomes
  // (kind, a, b), the error kind kind.
  virtual void _SetError(uint32_t kind, uint32_t a, uint32_t b);

  // Records a failed query: the error triple becomes the three numbers of
  // the first entry of errors, or (0, 0, 0) when errors is null or empty;
  // line is the caller's source line. errors stays the caller's.
  void _SetQSError(const VtFwqs::VtErrorInfoList* errors, unsigned long line);
  // Records a caught exception of kind VTNMORB_ERR_SYSTEM (4) or
  // VTNMORB_ERR_CORBA (3): the error triple becomes (kind, minor,
  // completion status) for a system exception and (kind, 0, 0) otherwise.
  // m_ulMinorCode is left to the caller.
  void _SetORBExcept(const CORBA::Exception& e, uint32_t kind,
                     unsigned long line);
  void _SetSessionLost(bool lost = true) { m_bSessionLost = lost; }
  // Traces "ERROR: " and the formatted text at level 1 on the trace channel
  // from file and line, and keeps the text (without a trailing line end)
  // as GetFailureCause. May throw what NMtrcPrint throws and
  // std::bad_alloc.
  void _TraceCause(const char* file, int line, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // Asks the bound service whether it still answers (VTQS::IsAlive);
  // false when no service is bound.
  bool _IsServiceAlive();

  uint32_t m_ulTraceChannel;
  uint32_t m_ulMinorCode;
  uint32_t m_ulErrorCode;
  uint32_t m_ulErrorDetail;
  uint32_t m_ulErrorExtra;
  CORBA::Environment* m_pEnv;
  VTQS* m_pVTQS;  // null until InitORB succeeds

 private:
  void ReleaseService();
  // The level-1 record of a framework ini without a QueryService for
  // domain: the file missing or unreadable, or the key missing.
  void TraceMissingReference(const char* domain, const char* client,
                             const char* ini);
  // The level-1 "WARNING" record of a number of domain's section whose
  // text (as read, "" when missing) is not plain digits, or whose value
  // taken differs from what its digits say (why tells how; a text of 0
  // or none asks for the default and is not warned of).
  void WarnOfSetting(const char* ini, const char* domain, const char* client,
                     const char* key, const char* text, unsigned int taken,
                     const char* why);

  // The domain's section of the framework ini, as a session uses it.
  struct SessionSettings {
    char reference[2048];     // QueryService
    unsigned int timeout;     // CallTimeout, milliseconds
    unsigned int maxMessage;  // MaxMessageSize, bytes
    unsigned int window;      // QueryWindow, 1 to VTNMORB_MAX_QUERY_WINDOW
  };

  // A session over the ORB in three steps: the settings, the ORB, the
  // binding. Results as InitORB's; an exception of a step passes to the
  // caller.
  int OpenOrbSession(const char* domain, CORBA::ORB* orb,
                     const char* programName, const char* clientName,
                     unsigned int progressLevel, unsigned int detailLevel);
  // 1 with *settings read from domain's section (detail-level record, and
  // a level-1 "WARNING" record for each number that is not plain digits or
  // that a default or a bound replaced); 0 (traced) when the framework ini
  // or the QueryService is missing.
  int ReadSessionSettings(const char* domain, const char* clientName,
                          unsigned int detailLevel, SessionSettings* settings);
  // Takes orb (a duplicate) when one is given; otherwise starts the
  // client's own ORB with settings, unless it runs already. Installs the
  // call bound once per client. Throws what the ORB's start throws.
  void StartOrb(CORBA::ORB* orb, const char* programName,
                const SessionSettings& settings);
  // 1 with the query service of settings.reference bound (m_pVTQS, the
  // window); 0 (traced) for a reference that is malformed, nil, of another
  // type or of no object. A transport fault (TIMEOUT, TRANSIENT,
  // COMM_FAILURE) passes to the caller as its exception. Needs StartOrb.
  int BindQueryService(const SessionSettings& settings, const char* clientName,
                       unsigned int progressLevel);

  bool m_bSessionLost;
  unsigned int m_ulQueryWindow;
  bool m_bCallBound;  // the call bound's interceptor is registered
  bool m_bOwnVTQS;    // false for a service of a session source
  bool m_bOwnORB;
  VtNMOrbSessionSource* m_pSessionSource;  // null: sessions over the ORB
  uint32_t m_ulErrorKind;
  uint32_t m_ulErrorLine;
  std::string m_strErrorText;
  std::string m_strReference;
  unsigned int m_ulMaxMessageSize;
  unsigned int m_ulCallTimeout;
  std::string m_strCause;
  CORBA::ORB_var m_varORB;

  CVtNMOrb(const CVtNMOrb&) = delete;
  CVtNMOrb& operator=(const CVtNMOrb&) = delete;
};

#endif  // VT_FWLIB_VTNMORB_H
