#include "qsd/store_reader.h"

#include <sqlite3.h>

#include <unordered_map>

#include "qsd/sqlite_util.h"

namespace {

// Keeps those of props that wanted names, in wanted order.
std::vector<QsProperty> Select(
    std::vector<QsProperty>* props, const std::vector<int32_t>& wanted,
    const std::unordered_map<int32_t, size_t>& where) {
  std::vector<QsProperty> slot(wanted.size());
  std::vector<bool> present(wanted.size(), false);
  for (QsProperty& p : *props) {
    auto it = where.find(p.id);
    if (it == where.end()) continue;
    slot[it->second] = std::move(p);
    present[it->second] = true;
  }
  std::vector<QsProperty> out;
  for (size_t i = 0; i < slot.size(); ++i)
    if (present[i]) out.push_back(std::move(slot[i]));
  return out;
}

std::unordered_map<int32_t, size_t> Positions(
    const std::vector<int32_t>& wanted) {
  std::unordered_map<int32_t, size_t> where;
  for (size_t i = 0; i < wanted.size(); ++i) where.emplace(wanted[i], i);
  return where;
}

}  // namespace

QsStoreReader::~QsStoreReader() {
  sqlite3_finalize(m_pByMoid);
  sqlite3_finalize(m_pPropsOf);
  sqlite3_finalize(m_pByClass);
  sqlite3_finalize(m_pByClassProps);
  sqlite3_finalize(m_pFaults1);
  sqlite3_finalize(m_pFaults2);
  sqlite3_finalize(m_pCount);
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
  if ((rc = Prepare(&m_pPropsOf,
                    "SELECT prop_id, value FROM props WHERE object=?1")) !=
      SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pByClass,
                    "SELECT moid, class FROM objects WHERE class=?1"
                    " ORDER BY ord, id")) != SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pFaults1,
                    "SELECT kind, value FROM faults WHERE target=?1"
                    " ORDER BY rowid")) != SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pFaults2,
                    "SELECT kind, value FROM faults WHERE target IN (?1, ?2)"
                    " ORDER BY rowid")) != SQLITE_OK)
    return rc;
  if ((rc = Prepare(&m_pCount, "SELECT COUNT(*) FROM objects")) != SQLITE_OK)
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

int QsStoreReader::PropsOf(int64_t object, const std::vector<int32_t>& wanted,
                           std::vector<QsProperty>* out) {
  out->clear();
  if (wanted.empty()) return SQLITE_OK;
  QsResetOnExit reset(m_pPropsOf);
  sqlite3_bind_int64(m_pPropsOf, 1, object);
  std::vector<QsProperty> all;
  int rc;
  while ((rc = sqlite3_step(m_pPropsOf)) == SQLITE_ROW)
    all.push_back(
        {sqlite3_column_int(m_pPropsOf, 0), QsColumnText(m_pPropsOf, 1)});
  if (rc != SQLITE_DONE) return Fail(rc);
  *out = Select(&all, wanted, Positions(wanted));
  return SQLITE_OK;
}

int QsStoreReader::FindByMoid(const std::string& moid,
                              const std::vector<int32_t>& wanted,
                              std::vector<QsObject>* out) {
  return InOneSnapshot([&] { return ObjectsOf(moid, wanted, out); }, out);
}

int QsStoreReader::FaultsAndObjects(const std::vector<std::string>& targets,
                                    std::vector<QsFaultRow>* rows,
                                    const std::string& moid,
                                    const std::vector<int32_t>& wanted,
                                    std::vector<QsObject>* out) {
  rows->clear();
  const int rc = InOneSnapshot(
      [&] {
        const int r = FaultsFor(targets, rows);
        return r != SQLITE_OK ? r : ObjectsOf(moid, wanted, out);
      },
      out);
  if (rc != SQLITE_OK) rows->clear();
  return rc;
}

template <typename Read>
int QsStoreReader::InOneSnapshot(Read read, std::vector<QsObject>* out) {
  out->clear();
  // One read transaction for every statement: one snapshot of the store,
  // and one lock and change check instead of one per statement.
  int rc = Step(m_pBegin);
  if (rc != SQLITE_OK) return rc;
  rc = read();
  // Ending a read transaction gives up its lock; it fails only if the
  // connection is broken, and then the answer is not to be trusted.
  const int end = Step(m_pEnd);
  if (rc == SQLITE_OK) rc = end;
  if (rc != SQLITE_OK) {
    if (!sqlite3_get_autocommit(m_pDb))
      sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    out->clear();
  }
  return rc;
}

int QsStoreReader::ObjectsOf(const std::string& moid,
                             const std::vector<int32_t>& wanted,
                             std::vector<QsObject>* out) {
  out->clear();
  if (moid.size() > kQsMaxMoidLength) return SQLITE_OK;
  std::vector<int64_t> ids;
  int rc;
  {
    QsResetOnExit reset(m_pByMoid);
    QsBindText(m_pByMoid, 1, moid);
    while ((rc = sqlite3_step(m_pByMoid)) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(m_pByMoid, 0));
      out->push_back(
          {QsColumnText(m_pByMoid, 1), QsColumnText(m_pByMoid, 2), {}});
    }
    rc = rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
  }
  for (size_t i = 0; rc == SQLITE_OK && i < ids.size(); ++i)
    rc = PropsOf(ids[i], wanted, &(*out)[i].props);
  return rc;
}

int QsStoreReader::FindByClass(const std::string& cls,
                               const std::vector<int32_t>& wanted,
                               std::vector<QsObject>* out) {
  out->clear();
  int rc;
  if (wanted.empty()) {
    QsResetOnExit reset(m_pByClass);
    QsBindText(m_pByClass, 1, cls);
    while ((rc = sqlite3_step(m_pByClass)) == SQLITE_ROW)
      out->push_back(
          {QsColumnText(m_pByClass, 0), QsColumnText(m_pByClass, 1), {}});
  } else {
    const auto where = Positions(wanted);
    QsResetOnExit reset(m_pByClassProps);
    QsBindText(m_pByClassProps, 1, cls);
    int64_t current = 0;
    bool any = false;
    std::vector<QsProperty> all;
    while ((rc = sqlite3_step(m_pByClassProps)) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(m_pByClassProps, 0);
      if (!any || id != current) {
        if (any) out->back().props = Select(&all, wanted, where);
        all.clear();
        current = id;
        any = true;
        out->push_back({QsColumnText(m_pByClassProps, 1),
                        QsColumnText(m_pByClassProps, 2),
                        {}});
      }
      if (sqlite3_column_type(m_pByClassProps, 3) != SQLITE_NULL)
        all.push_back({sqlite3_column_int(m_pByClassProps, 3),
                       QsColumnText(m_pByClassProps, 4)});
    }
    if (any) out->back().props = Select(&all, wanted, where);
  }
  if (rc != SQLITE_DONE) {
    out->clear();
    return Fail(rc);
  }
  return SQLITE_OK;
}

int QsStoreReader::FaultsFor(const std::vector<std::string>& targets,
                             std::vector<QsFaultRow>* out) {
  out->clear();
  if (targets.empty() || targets.size() > 2) {
    m_strError = "one or two fault targets per lookup";
    return SQLITE_MISUSE;
  }
  sqlite3_stmt* sel = targets.size() == 1 ? m_pFaults1 : m_pFaults2;
  QsResetOnExit reset(sel);
  for (size_t i = 0; i < targets.size(); ++i)
    QsBindText(sel, static_cast<int>(i + 1), targets[i]);
  int rc;
  while ((rc = sqlite3_step(sel)) == SQLITE_ROW)
    out->push_back({QsColumnText(sel, 0), QsColumnText(sel, 1)});
  if (rc != SQLITE_DONE) {
    out->clear();
    return Fail(rc);
  }
  return SQLITE_OK;
}

int QsStoreReader::CountObjects(int64_t* out) {
  QsResetOnExit reset(m_pCount);
  const int rc = sqlite3_step(m_pCount);
  if (rc != SQLITE_ROW) return Fail(rc);
  *out = sqlite3_column_int64(m_pCount, 0);
  return SQLITE_OK;
}
