/*
 * Turns a request into an answer by reading objects and fault rows from the store. The two-step
 * route calls Faults for the plan and then Answer with the plan's edits. FaultsAndAnswer does both
 * in one store read for node queries, and returns false to send the caller back to the two steps.
 * The store pointer is the only state kept between calls.
 */
#include "qsd/service.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>

std::vector<int32_t> QsWantedIds(const std::vector<int32_t>& requested) {
  std::vector<int32_t> wanted;
  wanted.reserve(requested.size());
  // A node query asks for a few ids: a look back costs less than a set.
  constexpr size_t kLookBack = 16;
  // With 16 distinct ids the look back costs at most 0 + 1 + ... + 15 = 120 comparisons. On either
  // path {7, 3, 7} gives {7, 3}.
  if (requested.size() <= kLookBack) {
    for (int32_t id : requested)
      if (std::find(wanted.begin(), wanted.end(), id) == wanted.end())
        wanted.push_back(id);
    return wanted;
  }
  std::unordered_set<int32_t> seen;
  for (int32_t id : requested)
    if (seen.insert(id).second) wanted.push_back(id);
  return wanted;
}

namespace {

// The fault targets that apply to req.
std::vector<std::string> TargetsOf(const QsRequest& req) {
  std::vector<std::string> targets;
  if (req.enumerate) {
    targets.push_back(kQsTargetEnum);
  } else {
    targets.push_back(kQsTargetAnyMoid);
    // A longer identifier can never name a fault row worth a lookup, and
    // an object called like the enumeration target must not pick up the
    // enumeration's faults.
    if (req.key.size() <= kQsMaxMoidLength && req.key != kQsTargetEnum)
      targets.push_back(req.key);
  }
  return targets;
}

// An oversize of 5000 with props left empty counts as 5000; three ids with oversize 0 count as 3.
size_t RequestedCount(const QsRequest& req) {
  return req.oversize > req.props.size() ? req.oversize : req.props.size();
}

}  // namespace

QsFaultPlan QsService::Faults(const QsRequest& req, std::string* why) {
  why->clear();
  const std::vector<std::string> targets = TargetsOf(req);
  std::vector<QsFaultRow> rows;
  if (m_pStore->FaultsFor(targets, &rows, why) != SQLITE_OK) {
    // The returned plan carries no status of its own, so why must not stay empty here.
    if (why->empty()) *why = "fault rows not readable";
    return QsFaultPlan();
  }
  return QsPlanFaults(rows);
}

QsAnswer QsService::Answer(const QsRequest& req,
                           const std::vector<QsFault>& edits) {
  QsAnswer answer;
  const size_t count = RequestedCount(req);
  // Checked before the store is touched. This error and the store error below return without the
  // edits applied.
  if (count > kQsMaxRequestProps) {
    answer.result = kQsServiceError;
    answer.errors.push_back({kQsErrTooManyProps, static_cast<uint32_t>(count),
                             static_cast<uint32_t>(kQsMaxRequestProps),
                             "too many properties requested"});
    return answer;
  }
  const std::vector<int32_t> wanted = QsWantedIds(req.props);
  std::string why;
  const int rc =
      req.enumerate
          ? m_pStore->FindByClass(req.key, wanted, &answer.objects, &why)
          : m_pStore->FindByMoid(req.key, wanted, &answer.objects, &why);
  if (rc != SQLITE_OK) {
    answer.result = kQsServiceError;
    // A read that failed midway may already have added objects.
    answer.objects.clear();
    answer.errors.push_back({kQsErrStore, static_cast<uint32_t>(rc), 0, why});
    return answer;
  }
  answer.result = answer.objects.empty() ? kQsNoHit : kQsSuccess;
  // The result code is set first, so the edits work on a complete answer.
  QsApplyEdits(edits, &answer);
  return answer;
}

bool QsService::FaultsAndAnswer(const QsRequest& req, QsFaultPlan* plan,
                                QsAnswer* answer) {
  if (req.enumerate || RequestedCount(req) > kQsMaxRequestProps) return false;
  // The store fills locals, so a failed read leaves *plan and *answer as they were.
  std::vector<QsFaultRow> rows;
  QsAnswer built;
  if (m_pStore->FaultsAndObjects(TargetsOf(req), &rows, req.key,
                                 QsWantedIds(req.props),
                                 &built.objects) != SQLITE_OK)
    return false;
  *plan = QsPlanFaults(rows);
  built.result = built.objects.empty() ? kQsNoHit : kQsSuccess;
  QsApplyEdits(plan->edits, &built);
  *answer = std::move(built);
  return true;
}
