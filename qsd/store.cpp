#include "qsd/store.h"

#include <sqlite3.h>

#include <cstdio>
#include <unordered_map>

const char kQsTargetAnyMoid[] = "*moid*";
const char kQsTargetEnum[] = "*enum*";

namespace {

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS objects("
    " id INTEGER PRIMARY KEY,"
    " moid TEXT NOT NULL,"
    " class TEXT NOT NULL,"
    " ord INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS objects_moid ON objects(moid, ord, id);"
    "CREATE INDEX IF NOT EXISTS objects_class ON objects(class, ord, id);"
    "CREATE TABLE IF NOT EXISTS props("
    " object INTEGER NOT NULL REFERENCES objects(id) ON DELETE CASCADE,"
    " prop_id INTEGER NOT NULL,"
    " value TEXT NOT NULL,"
    " PRIMARY KEY(object, prop_id)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS faults("
    " target TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " value TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS faults_target ON faults(target);";

const char kNodeClass[] = "Vt_O:Vt_Mo:Vt_Node";

// Frees a statement prepared for one call, whatever path leaves the scope.
class Stmt {
 public:
  Stmt() = default;
  ~Stmt() { sqlite3_finalize(m_pStmt); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt** Out() { return &m_pStmt; }
  sqlite3_stmt* Get() const { return m_pStmt; }

 private:
  sqlite3_stmt* m_pStmt = nullptr;
};

// Leaves a cached statement ready for its next use on every path.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : m_pStmt(stmt) {}
  ~ResetOnExit() {
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* m_pStmt;
};

std::string ColumnText(sqlite3_stmt* stmt, int col) {
  const unsigned char* text = sqlite3_column_text(stmt, col);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

int BindText(sqlite3_stmt* stmt, int col, const std::string& text) {
  return sqlite3_bind_text64(stmt, col, text.data(), text.size(),
                             SQLITE_TRANSIENT, SQLITE_UTF8);
}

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

QsObject QsSampleNode(uint32_t i) {
  char num[16];
  std::snprintf(num, sizeof num, "%06u", i);
  char addr[32];
  std::snprintf(addr, sizeof addr, "10.%u.%u.%u", (i >> 16) & 255u,
                (i >> 8) & 255u, i & 255u);
  QsObject node;
  node.moid = std::string("vtnode-") + num;
  node.cls = kNodeClass;
  node.props = {{1500053, std::string("host-") + num},
                {-1500055, addr},
                {100020003, std::to_string(i)}};
  return node;
}

QsStore::QsStore() = default;

QsStore::~QsStore() {
  sqlite3_finalize(m_pByMoid);
  sqlite3_finalize(m_pPropsOf);
  sqlite3_finalize(m_pByClass);
  sqlite3_finalize(m_pByClassProps);
  sqlite3_finalize(m_pFaults1);
  sqlite3_finalize(m_pFaults2);
  sqlite3_close(m_pDb);
}

std::string QsStore::LastError() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_strError;
}

int QsStore::Fail(int rc) {
  m_strError = m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(rc);
  return rc;
}

int QsStore::Exec(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(m_pDb, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    m_strError = msg != nullptr ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
  }
  return rc;
}

int QsStore::Prepare(sqlite3_stmt** stmt, const char* sql) {
  int rc = sqlite3_prepare_v3(m_pDb, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt,
                              nullptr);
  return rc == SQLITE_OK ? rc : Fail(rc);
}

int QsStore::Open(const std::string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  const std::string name = path.empty() ? ":memory:" : path;
  int rc = sqlite3_open_v2(name.c_str(), &m_pDb,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    m_strError = m_pDb != nullptr ? sqlite3_errmsg(m_pDb) : sqlite3_errstr(rc);
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    return rc;
  }
  // Tests edit a store with a second process while a server has it open.
  sqlite3_busy_timeout(m_pDb, 5000);
  if ((rc = Exec("PRAGMA foreign_keys=ON;")) != SQLITE_OK) return rc;
  if ((rc = Exec(kSchema)) != SQLITE_OK) return rc;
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
  return Prepare(&m_pByClassProps,
                 "SELECT o.id, o.moid, o.class, p.prop_id, p.value"
                 " FROM objects o LEFT JOIN props p ON p.object=o.id"
                 " WHERE o.class=?1 ORDER BY o.ord, o.id");
}

int QsStore::Generate(uint32_t n) {
  std::lock_guard<std::mutex> hold(m_lock);
  int rc = Exec("BEGIN IMMEDIATE;");
  if (rc != SQLITE_OK) return rc;
  Stmt obj, prop;
  rc = Exec("DELETE FROM props; DELETE FROM objects;");
  if (rc == SQLITE_OK)
    rc = Prepare(obj.Out(),
                 "INSERT INTO objects(id, moid, class, ord) VALUES(?1,?2,?3,?1)");
  if (rc == SQLITE_OK)
    rc = Prepare(prop.Out(),
                 "INSERT INTO props(object, prop_id, value) VALUES(?1,?2,?3)");
  for (uint32_t i = 1; rc == SQLITE_OK && i <= n; ++i) {
    const QsObject node = QsSampleNode(i);
    sqlite3_bind_int64(obj.Get(), 1, i);
    BindText(obj.Get(), 2, node.moid);
    BindText(obj.Get(), 3, node.cls);
    rc = sqlite3_step(obj.Get());
    sqlite3_reset(obj.Get());
    if (rc != SQLITE_DONE) break;
    rc = SQLITE_OK;
    for (const QsProperty& p : node.props) {
      sqlite3_bind_int64(prop.Get(), 1, i);
      sqlite3_bind_int(prop.Get(), 2, p.id);
      BindText(prop.Get(), 3, p.value);
      rc = sqlite3_step(prop.Get());
      sqlite3_reset(prop.Get());
      if (rc != SQLITE_DONE) break;
      rc = SQLITE_OK;
    }
  }
  if (rc != SQLITE_OK) {
    Fail(rc);
    const std::string why = m_strError;
    Exec("ROLLBACK;");
    m_strError = why;
    return rc;
  }
  return Exec("COMMIT;");
}

int QsStore::AddNode(const std::string& moid, const std::string& cls,
                     const std::vector<QsProperty>& props) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (moid.size() > kQsMaxMoidLength) {
    m_strError = "object identifier longer than 4096 bytes";
    return SQLITE_TOOBIG;
  }
  int rc = Exec("BEGIN IMMEDIATE;");
  if (rc != SQLITE_OK) return rc;
  Stmt obj, prop;
  rc = Prepare(obj.Out(),
               "INSERT INTO objects(moid, class, ord)"
               " VALUES(?1, ?2, (SELECT COALESCE(MAX(ord), 0) + 1 FROM objects))");
  if (rc == SQLITE_OK) {
    BindText(obj.Get(), 1, moid);
    BindText(obj.Get(), 2, cls);
    rc = sqlite3_step(obj.Get());
    rc = rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
  }
  const sqlite3_int64 id = sqlite3_last_insert_rowid(m_pDb);
  if (rc == SQLITE_OK)
    rc = Prepare(prop.Out(),
                 "INSERT OR REPLACE INTO props(object, prop_id, value)"
                 " VALUES(?1, ?2, ?3)");
  for (size_t i = 0; rc == SQLITE_OK && i < props.size(); ++i) {
    sqlite3_bind_int64(prop.Get(), 1, id);
    sqlite3_bind_int(prop.Get(), 2, props[i].id);
    BindText(prop.Get(), 3, props[i].value);
    rc = sqlite3_step(prop.Get());
    sqlite3_reset(prop.Get());
    rc = rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
  }
  if (rc != SQLITE_OK) {
    const std::string why = m_strError;
    Exec("ROLLBACK;");
    m_strError = why;
    return rc;
  }
  return Exec("COMMIT;");
}

int QsStore::AddFault(const std::string& target, const std::string& kind,
                      const std::string& value) {
  std::lock_guard<std::mutex> hold(m_lock);
  Stmt ins;
  int rc = Prepare(ins.Out(),
                   "INSERT INTO faults(target, kind, value) VALUES(?1,?2,?3)");
  if (rc != SQLITE_OK) return rc;
  BindText(ins.Get(), 1, target);
  BindText(ins.Get(), 2, kind);
  BindText(ins.Get(), 3, value);
  rc = sqlite3_step(ins.Get());
  return rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
}

int QsStore::ClearFaults() {
  std::lock_guard<std::mutex> hold(m_lock);
  return Exec("DELETE FROM faults;");
}

int QsStore::PropsOf(int64_t object, const std::vector<int32_t>& wanted,
                     std::vector<QsProperty>* out) {
  out->clear();
  if (wanted.empty()) return SQLITE_OK;
  ResetOnExit reset(m_pPropsOf);
  sqlite3_bind_int64(m_pPropsOf, 1, object);
  std::vector<QsProperty> all;
  int rc;
  while ((rc = sqlite3_step(m_pPropsOf)) == SQLITE_ROW)
    all.push_back({sqlite3_column_int(m_pPropsOf, 0),
                   ColumnText(m_pPropsOf, 1)});
  if (rc != SQLITE_DONE) return Fail(rc);
  *out = Select(&all, wanted, Positions(wanted));
  return SQLITE_OK;
}

int QsStore::FindByMoid(const std::string& moid,
                        const std::vector<int32_t>& wanted,
                        std::vector<QsObject>* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  out->clear();
  if (moid.size() > kQsMaxMoidLength) return SQLITE_OK;
  std::vector<int64_t> ids;
  {
    ResetOnExit reset(m_pByMoid);
    BindText(m_pByMoid, 1, moid);
    int rc;
    while ((rc = sqlite3_step(m_pByMoid)) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int64(m_pByMoid, 0));
      out->push_back({ColumnText(m_pByMoid, 1), ColumnText(m_pByMoid, 2), {}});
    }
    if (rc != SQLITE_DONE) {
      out->clear();
      return Fail(rc);
    }
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    int rc = PropsOf(ids[i], wanted, &(*out)[i].props);
    if (rc != SQLITE_OK) {
      out->clear();
      return rc;
    }
  }
  return SQLITE_OK;
}

int QsStore::FindByClass(const std::string& cls,
                         const std::vector<int32_t>& wanted,
                         std::vector<QsObject>* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  out->clear();
  int rc;
  if (wanted.empty()) {
    ResetOnExit reset(m_pByClass);
    BindText(m_pByClass, 1, cls);
    while ((rc = sqlite3_step(m_pByClass)) == SQLITE_ROW)
      out->push_back({ColumnText(m_pByClass, 0), ColumnText(m_pByClass, 1), {}});
  } else {
    const auto where = Positions(wanted);
    ResetOnExit reset(m_pByClassProps);
    BindText(m_pByClassProps, 1, cls);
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
        out->push_back({ColumnText(m_pByClassProps, 1),
                        ColumnText(m_pByClassProps, 2), {}});
      }
      if (sqlite3_column_type(m_pByClassProps, 3) != SQLITE_NULL)
        all.push_back({sqlite3_column_int(m_pByClassProps, 3),
                       ColumnText(m_pByClassProps, 4)});
    }
    if (any) out->back().props = Select(&all, wanted, where);
  }
  if (rc != SQLITE_DONE) {
    out->clear();
    return Fail(rc);
  }
  return SQLITE_OK;
}

int QsStore::FaultsFor(const std::vector<std::string>& targets,
                       std::vector<QsFaultRow>* out) {
  std::lock_guard<std::mutex> hold(m_lock);
  out->clear();
  if (targets.empty() || targets.size() > 2) {
    m_strError = "one or two fault targets per lookup";
    return SQLITE_MISUSE;
  }
  sqlite3_stmt* sel = targets.size() == 1 ? m_pFaults1 : m_pFaults2;
  ResetOnExit reset(sel);
  for (size_t i = 0; i < targets.size(); ++i)
    BindText(sel, static_cast<int>(i + 1), targets[i]);
  int rc;
  while ((rc = sqlite3_step(sel)) == SQLITE_ROW)
    out->push_back({ColumnText(sel, 0), ColumnText(sel, 1)});
  if (rc != SQLITE_DONE) {
    out->clear();
    return Fail(rc);
  }
  return SQLITE_OK;
}

int64_t QsStore::CountObjects() {
  std::lock_guard<std::mutex> hold(m_lock);
  Stmt sel;
  if (Prepare(sel.Out(), "SELECT COUNT(*) FROM objects") != SQLITE_OK) return -1;
  if (sqlite3_step(sel.Get()) != SQLITE_ROW) return -1;
  return sqlite3_column_int64(sel.Get(), 0);
}
