// The CORBA face of the query service: converts requests and answers
// between the wire types and QsService, and carries out fault plans.
#ifndef QSD_SERVANT_H
#define QSD_SERVANT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "VtFwqs.hh"
#include "qsd/service.h"

class QsServant : public POA_VtFwqs::VTQS {
 public:
  // store must outlive the servant. Every GetMo_Moid call is answered (or
  // raises) no sooner than latencyMs (0: no wait) after it reached the
  // servant, as if the service were far: the store is read meanwhile, so
  // the wait is the call's whole time unless scripted delays add to it.
  explicit QsServant(QsStore* store, int64_t latencyMs = 0)
      : m_service(store), m_latencyMs(latencyMs) {}

  // Both always fill both out-parameters when they return; on a scripted
  // fault they raise instead and leave them untouched.
  CORBA::Long GetMo_Moid(const char* scope, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList_out objects,
                         VtFwqs::VtErrorInfoList_out errors) override;
  CORBA::Long GetMo_Mo(const char* scope, CORBA::Long depth,
                       const VtFwqs::VtObject& tmpl,
                       const VtFwqs::VtPropertyList& props, const char* op,
                       VtFwqs::VtObjectList_out objects,
                       VtFwqs::VtErrorInfoList_out errors) override;

  // Cuts every latency and scripted delay short, now and later, so that a stopping
  // server does not wait for them.
  void Stop();

 private:
  CORBA::Long Serve(const QsRequest& req, VtFwqs::VtObjectList_out objects,
                    VtFwqs::VtErrorInfoList_out errors);
  void Wait(int64_t ms);
  // Waits until the call's latency, counted from start, is over.
  void WaitOut(std::chrono::steady_clock::time_point start);

  QsService m_service;
  const int64_t m_latencyMs;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_bStopping = false;
};

// Raises the CORBA system exception name (one QsIsSystemExceptionName
// accepts; anything else raises UNKNOWN) with that minor code.
[[noreturn]] void QsRaiseSystem(const std::string& name, uint32_t minor);

// Converts an answer to the wire lists; the caller owns both results.
VtFwqs::VtObjectList* QsToWire(const std::vector<QsObject>& objects);
VtFwqs::VtErrorInfoList* QsToWire(const std::vector<QsErrorEntry>& errors);

#endif  // QSD_SERVANT_H
