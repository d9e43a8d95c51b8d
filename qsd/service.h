// The query service's answers, built from the store and bent by the fault
// rows, without ORB types: the servant only converts and carries out.
#ifndef QSD_SERVICE_H
#define QSD_SERVICE_H

#include <cstdint>
#include <string>
#include <vector>

#include "qsd/answer.h"
#include "qsd/fault.h"
#include "qsd/store.h"

struct QsRequest {
  bool enumerate = false;  // GetMo_Mo (key is a class) or GetMo_Moid (a moid)
  std::string key;
  std::vector<int32_t> props;  // requested property ids, as sent
  // Entries requested when more than kQsMaxRequestProps came and props was
  // left empty to avoid copying them; 0 otherwise.
  size_t oversize = 0;
};

class QsService {
 public:
  // store must outlive the service.
  explicit QsService(QsStore* store) : m_pStore(store) {}

  // The fault rows that apply to req. A store failure gives an empty plan
  // and the reason in *why (empty otherwise).
  QsFaultPlan Faults(const QsRequest& req, std::string* why);

  // The answer to req with edits applied. Never fails: store failures and
  // oversized requests become result -2 with an error entry.
  QsAnswer Answer(const QsRequest& req, const std::vector<QsFault>& edits);

  // For a node query within the property limit: the plan of Faults and,
  // from the same snapshot of the store, the answer Answer would give with
  // the plan's edits, in one read of the store instead of two. Returns
  // true with both filled; false (both untouched) for any other request
  // or when the store fails, and the caller then calls Faults and Answer,
  // which tell of the failure as they always do.
  bool FaultsAndAnswer(const QsRequest& req, QsFaultPlan* plan,
                       QsAnswer* answer);

 private:
  QsStore* m_pStore;
};

// requested without repeats, first occurrence kept.
std::vector<int32_t> QsWantedIds(const std::vector<int32_t>& requested);

#endif  // QSD_SERVICE_H
