// The SQLite store behind the query service: objects, their properties
// and the fault rows that end-to-end tests use to script misbehaviour.
#ifndef QSD_STORE_H
#define QSD_STORE_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qsd/answer.h"

struct sqlite3;
struct sqlite3_stmt;

// Fault targets that are not object identifiers.
extern const char kQsTargetAnyMoid[];  // "*moid*": every GetMo_Moid call
extern const char kQsTargetEnum[];     // "*enum*": every GetMo_Mo call

// Every member is safe to call from several ORB threads at once: one lock
// serialises all use of the connection and its prepared statements.
// Members that return int give an SQLite result code (SQLITE_OK on
// success); on failure LastError() tells why.
class QsStore {
 public:
  QsStore();
  ~QsStore();
  QsStore(const QsStore&) = delete;
  QsStore& operator=(const QsStore&) = delete;

  // Opens (creating when missing) the database at path, or an in-memory
  // one for "" or ":memory:", and makes sure the schema exists. Must be
  // called once, before any other member.
  int Open(const std::string& path);

  // Replaces every object and property by n sample nodes, in one
  // transaction. Faults stay.
  int Generate(uint32_t n);

  // Appends one object after all others. A repeated property id keeps the
  // last value. Identifiers longer than kQsMaxMoidLength are refused with
  // SQLITE_TOOBIG.
  int AddNode(const std::string& moid, const std::string& cls,
              const std::vector<QsProperty>& props);

  int AddFault(const std::string& target, const std::string& kind,
               const std::string& value);
  int ClearFaults();

  // Objects with identifier moid / of class cls, in store order, each with
  // those of the wanted properties it has, in wanted order. wanted must not
  // repeat an id. *out is replaced.
  int FindByMoid(const std::string& moid, const std::vector<int32_t>& wanted,
                 std::vector<QsObject>* out);
  int FindByClass(const std::string& cls, const std::vector<int32_t>& wanted,
                  std::vector<QsObject>* out);

  // Fault rows whose target is one of targets (one or two of them), in row
  // order. *out is replaced.
  int FaultsFor(const std::vector<std::string>& targets,
                std::vector<QsFaultRow>* out);

  // Number of objects in the store, or -1 on failure.
  int64_t CountObjects();

  std::string LastError() const;

 private:
  int Exec(const char* sql);
  int Prepare(sqlite3_stmt** stmt, const char* sql);
  int Fail(int rc);
  int PropsOf(int64_t object, const std::vector<int32_t>& wanted,
              std::vector<QsProperty>* out);

  mutable std::mutex m_lock;
  sqlite3* m_pDb = nullptr;
  sqlite3_stmt* m_pByMoid = nullptr;
  sqlite3_stmt* m_pPropsOf = nullptr;
  sqlite3_stmt* m_pByClass = nullptr;
  sqlite3_stmt* m_pByClassProps = nullptr;
  sqlite3_stmt* m_pFaults1 = nullptr;
  sqlite3_stmt* m_pFaults2 = nullptr;
  std::string m_strError;
};

// The sample node i of Generate (1-based): identifier, class, properties.
QsObject QsSampleNode(uint32_t i);

#endif  // QSD_STORE_H
