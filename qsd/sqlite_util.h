// Small helpers around the SQLite C API that the store's writer and its
// readers share.
#ifndef QSD_SQLITE_UTIL_H
#define QSD_SQLITE_UTIL_H

#include <sqlite3.h>

#include <string>

// Frees a statement prepared for one call, whatever path leaves the scope.
class QsStmt {
 public:
  QsStmt() = default;
  ~QsStmt() { sqlite3_finalize(m_pStmt); }
  QsStmt(const QsStmt&) = delete;
  QsStmt& operator=(const QsStmt&) = delete;
  sqlite3_stmt** Out() { return &m_pStmt; }
  sqlite3_stmt* Get() const { return m_pStmt; }

 private:
  sqlite3_stmt* m_pStmt = nullptr;
};

// Leaves a cached statement ready for its next use on every path.
class QsResetOnExit {
 public:
  explicit QsResetOnExit(sqlite3_stmt* stmt) : m_pStmt(stmt) {}
  ~QsResetOnExit() {
    sqlite3_reset(m_pStmt);
    sqlite3_clear_bindings(m_pStmt);
  }
  QsResetOnExit(const QsResetOnExit&) = delete;
  QsResetOnExit& operator=(const QsResetOnExit&) = delete;

 private:
  sqlite3_stmt* m_pStmt;
};

// The text of column col of the current row; "" for NULL.
inline std::string QsColumnText(sqlite3_stmt* stmt, int col) {
  const unsigned char* text = sqlite3_column_text(stmt, col);
  if (text == nullptr) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
}

// Binds a copy of text (embedded NULs kept) to parameter col.
inline int QsBindText(sqlite3_stmt* stmt, int col, const std::string& text) {
  return sqlite3_bind_text64(stmt, col, text.data(), text.size(),
                             SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Binds text (embedded NULs kept) to parameter col without a copy: text
// must stay unchanged until the statement is reset and its bindings
// cleared (QsResetOnExit).
inline int QsBindTextInPlace(sqlite3_stmt* stmt, int col,
                             const std::string& text) {
  return sqlite3_bind_text64(stmt, col, text.data(), text.size(), SQLITE_STATIC,
                             SQLITE_UTF8);
}

// SQLite's message for the failure rc: the connection's latest error, or
// rc's own text when there is no connection (db null).
inline std::string QsErrorText(sqlite3* db, int rc) {
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Runs the statements of sql on db. Returns SQLITE_OK, or SQLite's code
// with *error set to its message (error must not be null).
inline int QsExec(sqlite3* db, const char* sql, std::string* error) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    *error = msg != nullptr ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
  }
  return rc;
}

#endif  // QSD_SQLITE_UTIL_H
