#include "qsd/store_reader.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "qsd/sqlite_util.h"

namespace {

// Up to this many wanted ids a scan of an object's properties per id is
// cheaper than a lookup table.
constexpr size_t kScanWanted = 8;

using QsPositions = QsStoreReader::Positions;

// Where each of wanted stands, or empty when a scan is cheaper.
QsPositions PositionsOf(const std::vector<int32_t>& wanted) {
  QsPositions where;
  if (wanted.size() <= kScanWanted) return where;
  for (size_t i = 0; i < wanted.size(); ++i) where.emplace(wanted[i], i);
  return where;
}

// Keeps those of props that wanted names, in wanted order; where is
// PositionsOf(wanted).
std::vector<QsProperty> Select(std::vector<QsProperty>* props,
                               const std::vector<int32_t>& wanted,
                               const QsPositions& where) {
  std::vector<QsProperty> out;
  if (props->empty() || wanted.empty()) return out;
  out.reserve(std::min(props->size(), wanted.size()));
  if (where.empty()) {
    for (int32_t id : wanted) {
      for (QsProperty& p : *props) {
        if (p.id != id) continue;
        out.push_back(std::move(p));
        break;
      }
    }
    return out;
  }
  std::vector<QsProperty*> slot(wanted.size(), nullptr);
  for (QsProperty& p : *props) {
    auto it = where.find(p.id);
    if (it != where.end()) slot[it->second] = &p;
  }
  for (QsProperty* p : slot)
    if (p != nullptr) out.push_back(std::move(*p));
  return out;
}

}  // namespace

QsStoreReader::~QsStoreReader() {
  EndHeld();
  sqlite3_finalize(m_pByMoid);
  sqlite3_finalize(m_pByMoidProps);
  sqlite3_finalize(m_pByClass);
  sqlite3_finalize(m_pByClassProps);
  sqlite3_finalize(m_pFaults);
  sqlite3_finalize(m_pCount);
  sqlite3_finalize(m_pAnyFault);
  sqlite3_finalize(m_pBegin);
  sqlite3_finalize(m_pEnd);
  sqlite3_close(m_pDb);
}

int QsStoreReader::Fail(int rc) {
  m_strError = QsErrorText(m_pDb, rc);
  return rc;
}

int QsStoreReader::Exec(const char* sql) {
  return QsExec(m_pDb, sql, &m_strError);
}

int QsStoreReader::Prepare(sqlite3_stmt** stmt, const char* sql) {
  // The persistent flag tells SQLite that the statement will be kept and reused many times.
  int rc = sqlite3_prepare_v3(m_pDb, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt,
                              nullptr);
  return rc == SQLITE_OK ? rc : Fail(rc);
}

int QsStoreReader::Open(const std::string& name, bool uri) {
  // Read-write without create: a read-only connection could not roll back
  // a journal another process left behind, and would fail where the
  // writer connection succeeds.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (uri) flags |= SQLITE_OPEN_URI;
  int rc = sqlite3_open_v2(name.c_str(), &m_pDb, flags, nullptr);
  if (rc != SQLITE_OK) {
    Fail(rc);
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    return rc;
  }
  sqlite3_busy_timeout(m_pDb, 5000);
  if ((rc = Exec("PRAGMA query_only=1;")) != SQLITE_OK) return rc;
  // Pages are read from a mapping of the file rather than by a system
  // call each.
  if ((rc = Exec("PRAGMA mmap_size=268435456;")) != SQLITE_OK) return rc;
  if ((rc = Prepare(&m_pByMoid,
                    "SELECT id, moid, class FROM objects WHERE moid=?1"
                    " ORDER BY ord, id")) != SQLITE_OK)
    return rc;
  // An object and its properties in one statement: one pass through the
  // engine per node query instead of one per object more.
  if ((rc = Prepare(&m_pByMoidProps,
                    "SELECT o.id, o.moid, o.class, p.prop_id, p.value"
                    " FROM objects o LEFT JOIN props p ON p.object=o.id"
                    " WHERE o.moid=?1 ORDER BY o.ord, o.id")) != SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pByClass,
                    "SELECT moid, class FROM objects WHERE class=?1"
                    " ORDER BY ord, id")) != SQLITE_OK)
    return rc;
  // One target at a time: the index gives each target's rows in row
  // order, where both at once would be sorted in a temporary tree.
  if ((rc = Prepare(&m_pFaults,
                    "SELECT rowid, kind, value FROM faults WHERE target=?1"
                    " ORDER BY rowid")) != SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pCount, "SELECT COUNT(*) FROM objects")) != SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pAnyFault, "SELECT EXISTS(SELECT 1 FROM faults)")) !=
      SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pBegin, "BEGIN")) != SQLITE_OK) return rc;
  if ((rc = Prepare(&m_pEnd, "COMMIT")) != SQLITE_OK) return rc;
  return Prepare(&m_pByClassProps,
                 "SELECT o.id, o.moid, o.class, p.prop_id, p.value"
                 " FROM objects o LEFT JOIN props p ON p.object=o.id"
                 " WHERE o.class=?1 ORDER BY o.ord, o.id");
}

int QsStoreReader::Step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
}

int QsStoreReader::Collect(sqlite3_stmt* stmt,
                           const std::vector<int32_t>& wanted,
                           std::vector<QsObject>* out) {
  const QsPositions where = PositionsOf(wanted);
  int64_t current = 0;
  bool any = false;
  // An object's rows gather here; the buffer is the reader's, so that its
  // room is not allocated anew for every call.
  std::vector<QsProperty>& all = m_rowProps;
  all.clear();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(stmt, 0);
    if (!any || id != current) {
      if (any) out->back().props = Select(&all, wanted, where);
      all.clear();
      current = id;
      any = true;
      out->push_back({QsColumnText(stmt, 1), QsColumnText(stmt, 2), {}});
    }
    if (sqlite3_column_type(stmt, 3) != SQLITE_NULL)
      all.push_back({sqlite3_column_int(stmt, 3), QsColumnText(stmt, 4)});
  }
  if (any) out->back().props = Select(&all, wanted, where);
  return rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
}

void QsStoreReader::EndHeld() {
  if (!m_bHeld) return;
  m_bHeld = false;
  // Ending a read transaction only gives up its lock; should it fail, the
  // rollback does the same.
  if (Step(m_pEnd) != SQLITE_OK && !sqlite3_get_autocommit(m_pDb))
    sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
}

template <typename Read>
int QsStoreReader::InFreshSnapshot(Read read) {
  // A transaction kept from an earlier call still shows every commit when
  // the log's index header has not changed since before it began: then no
  // connection of any process has committed since. Otherwise, or where
  // nothing is watched, every call has a read transaction of its own.
  QsWalMark now;
  const bool marked = m_watch.Take(&now);
  if (m_bHeld) {
    if (marked && now == m_heldMark) {
      m_bKeeping = true;
      const int rc = read();
      if (rc != SQLITE_OK) EndHeld();
      return rc;
    }
    EndHeld();
  }
  // One read transaction for every statement: one snapshot of the store,
  // and one lock and change check instead of one per statement.
  int rc = Step(m_pBegin);
  if (rc != SQLITE_OK) return rc;
  m_bKeeping = marked;
  m_bFaultsKnown = false;
  rc = read();
  if (rc == SQLITE_OK && marked) {
    // The snapshot was taken after the mark, so it is at least as new.
    m_heldMark = now;
    m_bHeld = true;
    return rc;
  }
  // Ending a read transaction gives up its lock; it fails only if the
  // connection is broken, and then the answer is not to be trusted.
  const int end = Step(m_pEnd);
  if (rc == SQLITE_OK) rc = end;
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(m_pDb))
      sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  }
  // The first read has mapped the log's index, if the store has one.
  if (!m_bWatchTried) {
    m_bWatchTried = true;
    m_watch.Attach(m_pDb);
  }
  return rc;
}

int QsStoreReader::FindByMoid(const std::string& moid,
                              const std::vector<int32_t>& wanted,
                              std::vector<QsObject>* out) {
  out->clear();
  const int rc = InFreshSnapshot([&] { return ObjectsOf(moid, wanted, out); });
  if (rc != SQLITE_OK) out->clear();
  return rc;
}

int QsStoreReader::FaultsAndObjects(const std::vector<std::string>& targets,
                                    std::vector<QsFaultRow>* rows,
                                    const std::string& moid,
                                    const std::vector<int32_t>& wanted,
                                    std::vector<QsObject>* out) {
  rows->clear();
  out->clear();
  const int rc = InFreshSnapshot([&] {
    const int r = FaultRows(targets, rows);
    return r != SQLITE_OK ? r : ObjectsOf(moid, wanted, out);
  });
  if (rc != SQLITE_OK) {
    rows->clear();
    out->clear();
  }
  return rc;
}

int QsStoreReader::ObjectsOf(const std::string& moid,
                             const std::vector<int32_t>& wanted,
                             std::vector<QsObject>* out) {
  out->clear();
  if (moid.size() > kQsMaxMoidLength) return SQLITE_OK;
  if (!wanted.empty()) {
    QsResetOnExit reset(m_pByMoidProps);
    QsBindTextInPlace(m_pByMoidProps, 1, moid);
    return Collect(m_pByMoidProps, wanted, out);
  }
  QsResetOnExit reset(m_pByMoid);
  QsBindTextInPlace(m_pByMoid, 1, moid);
  int rc;
  while ((rc = sqlite3_step(m_pByMoid)) == SQLITE_ROW)
    out->push_back(
        {QsColumnText(m_pByMoid, 1), QsColumnText(m_pByMoid, 2), {}});
  return rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
}

int QsStoreReader::FindByClass(const std::string& cls,
                               const std::vector<int32_t>& wanted,
                               std::vector<QsObject>* out) {
  out->clear();
  const int rc = InFreshSnapshot(
      [&] { return ClassObjects(cls, wanted, out); });
  if (rc != SQLITE_OK) out->clear();
  return rc;
}

int QsStoreReader::ClassObjects(const std::string& cls,
                                const std::vector<int32_t>& wanted,
                                std::vector<QsObject>* out) {
  if (!wanted.empty()) {
    QsResetOnExit reset(m_pByClassProps);
    QsBindTextInPlace(m_pByClassProps, 1, cls);
    return Collect(m_pByClassProps, wanted, out);
  }
  QsResetOnExit reset(m_pByClass);
  QsBindTextInPlace(m_pByClass, 1, cls);
  int rc;
  while ((rc = sqlite3_step(m_pByClass)) == SQLITE_ROW)
    out->push_back(
        {QsColumnText(m_pByClass, 0), QsColumnText(m_pByClass, 1), {}});
  return rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
}

int QsStoreReader::FaultsFor(const std::vector<std::string>& targets,
                             std::vector<QsFaultRow>* out) {
  out->clear();
  const int rc = InFreshSnapshot([&] { return FaultRows(targets, out); });
  if (rc != SQLITE_OK) out->clear();
  return rc;
}

int QsStoreReader::TargetRows(
    const std::string& target,
    std::vector<std::pair<int64_t, QsFaultRow>>* out) {
  QsResetOnExit reset(m_pFaults);
  QsBindTextInPlace(m_pFaults, 1, target);
  int rc;
  while ((rc = sqlite3_step(m_pFaults)) == SQLITE_ROW)
    out->push_back({sqlite3_column_int64(m_pFaults, 0),
                    {QsColumnText(m_pFaults, 1), QsColumnText(m_pFaults, 2)}});
  return rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
}

int QsStoreReader::FaultRows(const std::vector<std::string>& targets,
                             std::vector<QsFaultRow>* out) {
  out->clear();
  if (targets.empty() || targets.size() > 2) {
    m_strError = "one or two fault targets per lookup";
    return SQLITE_MISUSE;
  }
  // Most stores have no fault row at all: a transaction that is kept for
  // many calls looks once.
  if (m_bKeeping) {
    if (!m_bFaultsKnown) {
      QsResetOnExit reset(m_pAnyFault);
      const int rc = sqlite3_step(m_pAnyFault);
      if (rc != SQLITE_ROW) return Fail(rc);
      m_bNoFaults = sqlite3_column_int(m_pAnyFault, 0) == 0;
      m_bFaultsKnown = true;
    }
    if (m_bNoFaults) return SQLITE_OK;
  }
  std::vector<std::pair<int64_t, QsFaultRow>> first, second;
  int rc = TargetRows(targets[0], &first);
  // A target named twice is one target: its rows count once.
  if (rc == SQLITE_OK && targets.size() == 2 && targets[1] != targets[0])
    rc = TargetRows(targets[1], &second);
  if (rc != SQLITE_OK) return rc;
  // Each list is in row order; together they are too.
  out->reserve(first.size() + second.size());
  size_t i = 0, k = 0;
  while (i < first.size() || k < second.size()) {
    const bool takeFirst = k == second.size() ||
                           (i < first.size() &&
                            first[i].first < second[k].first);
    out->push_back(
        std::move(takeFirst ? first[i++].second : second[k++].second));
  }
  return SQLITE_OK;
}

int QsStoreReader::CountObjects(int64_t* out) {
  return InFreshSnapshot([&] {
    QsResetOnExit reset(m_pCount);
    const int rc = sqlite3_step(m_pCount);
    if (rc != SQLITE_ROW) return Fail(rc);
    *out = sqlite3_column_int64(m_pCount, 0);
    return SQLITE_OK;
  });
}
