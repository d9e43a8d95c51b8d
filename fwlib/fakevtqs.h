// FakeVtqs: a scripted query service for tests (target vt_fwlib_testing).
// Each call answers from a script: per object identifier for GetMo_Moid,
// one answer for GetMo_Mo, a default for unscripted identifiers; every
// call is recorded. Use it directly as a VTQS, or bind it to a
// CVtNMOrb-derived client with ScopedFakeSession (vtnmorb_testing.h). The
// operations may be called from several threads at once; scripting and
// reading the record are for the test's own thread while no call runs.
#ifndef VT_FWLIB_FAKEVTQS_H
#define VT_FWLIB_FAKEVTQS_H

#include "fwlib/vtnmorb.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class FakeVtqs : public VTQS {
 public:
  // What a call raises instead of answering.
  enum class Raise {
    kNone,
    kCommFailure,     // CORBA::COMM_FAILURE
    kTransient,       // CORBA::TRANSIENT
    kTimeout,         // CORBA::TIMEOUT
    kObjectNotExist,  // CORBA::OBJECT_NOT_EXIST
    kBadParam,        // CORBA::BAD_PARAM
    kNoMemory,        // CORBA::NO_MEMORY
    kMarshal,         // CORBA::MARSHAL
    kRefused,         // VtFwqs::VtQSRefused (a user exception)
    kOther,           // std::runtime_error (neither CORBA nor out of memory)
    kOutOfMemory,     // std::bad_alloc
  };

  struct Prop {
    CORBA::Long id;
    std::string value;
  };
  struct Object {
    std::string moid;
    std::vector<Prop> props;
    std::string parent;
    std::string klass;
  };
  struct ErrorInfo {
    uint32_t code;
    uint32_t detail;
    uint32_t extra;
    std::string text;
  };

  struct Answer {
    CORBA::Long rc = 0;
    std::vector<Object> objects;
    bool nullObjects = false;  // hand back no object list at all
    std::vector<ErrorInfo> errors;
    bool nullErrors = false;  // hand back no error list at all
    Raise raise = Raise::kNone;
    uint32_t minor = 0;  // minor code of a raised system exception
  };

  // One recorded call, with what the caller passed.
  struct Call {
    std::string op;  // "GetMo_Moid", "GetMo_Mo" or "IsAlive"
    std::string scope;
    std::string moid;         // GetMo_Moid
    CORBA::Long depth = 0;    // GetMo_Mo
    Object tmpl;              // GetMo_Mo
    std::string condition;    // GetMo_Mo
    std::vector<Prop> props;  // requested identifiers (values too)
    std::vector<CORBA::Long> propFlags;
    bool objectsNulled = false;  // out-parameters null on entry
    bool errorsNulled = false;
    CORBA::Environment* env = nullptr;
  };

  FakeVtqs();
  ~FakeVtqs() override;

  // rc 0 and one object moid carrying, in this order, 1500053 = p1,
  // 100020003 = p2 and -1500055 = p3.
  static Answer Found(const std::string& moid, const std::string& p1,
                      const std::string& p2, const std::string& p3);
  // rc 0 and one object per identifier, without properties.
  static Answer Nodes(const std::vector<std::string>& moids);
  // The code rc with no objects and one error entry (code, detail, extra).
  static Answer Failed(CORBA::Long rc, uint32_t code, uint32_t detail,
                       uint32_t extra);
  // Raises kind (with minor for a system exception).
  static Answer Raising(Raise kind, uint32_t minor = 0);

  void SetNodeAnswer(const std::string& moid, const Answer& answer);
  // For identifiers without their own answer; initially rc 1, no objects.
  void SetDefaultNodeAnswer(const Answer& answer);
  // For GetMo_Mo; initially rc 0 with no objects.
  void SetEnumAnswer(const Answer& answer);
  // Faulting mode: the first calls (of either operation) answer from the
  // script; every call after them raises kind. calls 0 faults at once.
  void FaultAfter(int calls, Raise kind, uint32_t minor = 0);
  // What IsAlive answers while not faulting; initially true. In faulting
  // mode IsAlive answers false, as a service that no longer answers.
  void SetAlive(bool alive) { m_bAlive = alive; }

  const std::vector<Call>& Calls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList*& objects,
                         VtFwqs::VtErrorInfoList*& errors,
                         CORBA::Environment* env) override;
  CORBA::Long GetMo_Mo(const char* scope, CORBA::Long depth,
                       const VtFwqs::VtObject& tmpl,
                       const VtFwqs::VtPropertyList& props, const char* op,
                       VtFwqs::VtObjectList*& objects,
                       VtFwqs::VtErrorInfoList*& errors,
                       CORBA::Environment* env) override;
  // Recorded as a call "IsAlive"; see SetAlive.
  bool IsAlive(CORBA::Environment* env) override;

  // Throws what kind names (nothing for kNone).
  static void RaiseNow(Raise kind, uint32_t minor);

 private:
  // Appends call to the record; true when it is past FaultAfter's count.
  bool Record(const Call& call);
  CORBA::Long Reply(const Answer& answer, bool faulting,
                    VtFwqs::VtObjectList*& objects,
                    VtFwqs::VtErrorInfoList*& errors);

  std::map<std::string, Answer> m_nodeAnswers;
  Answer m_defaultNode;
  Answer m_enum;
  int m_nFaultAfter;  // -1: never
  Raise m_faultKind;
  uint32_t m_faultMinor;
  bool m_bAlive;
  std::vector<Call> m_calls;
  std::mutex m_mutex;  // the record and the fault count
};

#endif  // VT_FWLIB_FAKEVTQS_H
