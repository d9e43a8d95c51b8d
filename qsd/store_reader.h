// One read connection to the store with its prepared statements. A reader
// serves one thread at a time; QsStore keeps a pool of them so that
// concurrent calls read the store side by side.
#ifndef QSD_STORE_READER_H
#define QSD_STORE_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "qsd/answer.h"

struct sqlite3;
struct sqlite3_stmt;

class QsStoreReader {
 public:
  QsStoreReader() = default;
  ~QsStoreReader();
  QsStoreReader(const QsStoreReader&) = delete;
  QsStoreReader& operator=(const QsStoreReader&) = delete;

  // Opens name (a file path, or a URI when uri is true) read-only in
  // effect; the schema must exist. Returns an SQLite result code; on
  // failure Error() tells why. Call once, before any other member.
  int Open(const std::string& name, bool uri);

  // As QsStore's members of the same names; on failure Error() tells why.
  int FindByMoid(const std::string& moid, const std::vector<int32_t>& wanted,
                 std::vector<QsObject>* out);
  int FindByClass(const std::string& cls, const std::vector<int32_t>& wanted,
                  std::vector<QsObject>* out);
  int FaultsFor(const std::vector<std::string>& targets,
                std::vector<QsFaultRow>* out);
  // FaultsFor(targets, rows) and FindByMoid(moid, wanted, out) in one
  // snapshot of the store; on failure both lists are empty.
  int FaultsAndObjects(const std::vector<std::string>& targets,
                       std::vector<QsFaultRow>* rows, const std::string& moid,
                       const std::vector<int32_t>& wanted,
                       std::vector<QsObject>* out);
  int CountObjects(int64_t* out);

  const std::string& Error() const { return m_strError; }

 private:
  int Exec(const char* sql);
  int Prepare(sqlite3_stmt** stmt, const char* sql);
  int Fail(int rc);
  int PropsOf(int64_t object, const std::vector<int32_t>& wanted,
              std::vector<QsProperty>* out);
  // Runs read() inside one read transaction; *out is emptied on failure.
  template <typename Read>
  int InOneSnapshot(Read read, std::vector<QsObject>* out);
  // FindByMoid's statements, inside a transaction of the caller's.
  int ObjectsOf(const std::string& moid, const std::vector<int32_t>& wanted,
                std::vector<QsObject>* out);
  // Runs one prepared statement that returns no rows.
  int Step(sqlite3_stmt* stmt);

  sqlite3* m_pDb = nullptr;
  sqlite3_stmt* m_pByMoid = nullptr;
  sqlite3_stmt* m_pPropsOf = nullptr;
  sqlite3_stmt* m_pByClass = nullptr;
  sqlite3_stmt* m_pByClassProps = nullptr;
  sqlite3_stmt* m_pFaults1 = nullptr;
  sqlite3_stmt* m_pFaults2 = nullptr;
  sqlite3_stmt* m_pCount = nullptr;
  sqlite3_stmt* m_pBegin = nullptr;
  sqlite3_stmt* m_pEnd = nullptr;
  std::string m_strError;
};

#endif  // QSD_STORE_READER_H
