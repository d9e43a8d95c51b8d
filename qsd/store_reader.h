// One read connection to the store with its prepared statements. A reader
// serves one thread at a time; QsStore keeps a pool of them so that
// concurrent calls read the store side by side. Every read sees every
// commit that completed before it began, of any connection of any process:
// in write-ahead-log mode a reader keeps its read transaction from one read
// to the next while the log's index shows no commit since it began
// (qsd/wal_watch.h), and begins a new one as soon as it does.
#ifndef QSD_STORE_READER_H
#define QSD_STORE_READER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qsd/answer.h"
#include "qsd/wal_watch.h"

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

  // Ends the read transaction kept from the last read, if any, so that it
  // no longer holds back a checkpoint of the log; the next read begins a
  // new one.
  void LetGo() { EndHeld(); }

  const std::string& Error() const { return m_strError; }

  // Where each wanted property id stands in the request.
  using Positions = std::unordered_map<int32_t, size_t>;

 private:
  int Exec(const char* sql);
  int Prepare(sqlite3_stmt** stmt, const char* sql);
  int Fail(int rc);
  // Appends the objects of stmt's rows (id, moid, class, prop_id, value;
  // an object's rows together), each with those of the wanted properties
  // it has, in wanted order.
  int Collect(sqlite3_stmt* stmt, const std::vector<int32_t>& wanted,
              std::vector<QsObject>* out);
  // Runs read() in a read transaction that shows every commit completed
  // before the call: the one kept from the last read when nothing was
  // committed since, else a new one, kept for the next read when the
  // log's index could be read before it began.
  template <typename Read>
  int InFreshSnapshot(Read read);
  void EndHeld();
  // The statements of the public members of the same names, inside a
  // transaction of the caller's.
  int ObjectsOf(const std::string& moid, const std::vector<int32_t>& wanted,
                std::vector<QsObject>* out);
  int ClassObjects(const std::string& cls, const std::vector<int32_t>& wanted,
                   std::vector<QsObject>* out);
  int FaultRows(const std::vector<std::string>& targets,
                std::vector<QsFaultRow>* out);
  // Appends target's fault rows with their row ids, in row order.
  int TargetRows(const std::string& target,
                 std::vector<std::pair<int64_t, QsFaultRow>>* out);
  // Runs one prepared statement that returns no rows.
  int Step(sqlite3_stmt* stmt);

  sqlite3* m_pDb = nullptr;
  sqlite3_stmt* m_pByMoid = nullptr;
  sqlite3_stmt* m_pByMoidProps = nullptr;
  sqlite3_stmt* m_pByClass = nullptr;
  sqlite3_stmt* m_pByClassProps = nullptr;
  sqlite3_stmt* m_pFaults = nullptr;
  sqlite3_stmt* m_pCount = nullptr;
  sqlite3_stmt* m_pAnyFault = nullptr;
  sqlite3_stmt* m_pBegin = nullptr;
  sqlite3_stmt* m_pEnd = nullptr;
  std::string m_strError;
  std::vector<QsProperty> m_rowProps;  // Collect's rows of one object
  QsWalWatch m_watch;
  bool m_bWatchTried = false;
  bool m_bHeld = false;    // a read transaction is kept from the last read
  QsWalMark m_heldMark{};  // the log's index just before it began
  // The transaction running is kept (or is to be kept) for later reads,
  // and of its snapshot is known whether the faults table is empty.
  bool m_bKeeping = false;
  bool m_bFaultsKnown = false;
  bool m_bNoFaults = false;
};

#endif  // QSD_STORE_READER_H
