// The SQLite store behind the query service: objects, their properties
// and the fault rows that end-to-end tests use to script misbehaviour.
#ifndef QSD_STORE_H
#define QSD_STORE_H

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qsd/answer.h"
#include "qsd/store_reader.h"

struct sqlite3;
struct sqlite3_stmt;

// Fault targets that are not object identifiers.
extern const char kQsTargetAnyMoid[];  // "*moid*": every GetMo_Moid call
extern const char kQsTargetEnum[];     // "*enum*": every GetMo_Mo call

// Most read connections a store keeps open. Reads are short; callers past
// this many wait for a free connection rather than opening more. Each
// thread looks first at a place of its own among them, so that a
// connection, its memory and its kept read transaction mostly stay with
// one thread, and no lock is taken while one is free.
constexpr size_t kQsMaxReaders = 64;

// Every member is safe to call from several ORB threads at once. Changes
// go through one writer connection, one at a time; reads borrow one of up
// to kQsMaxReaders read connections of the same database, so concurrent
// queries are answered side by side. An in-memory store is an SQLite
// memdb database shared by those connections.
// Members that return int give an SQLite result code (SQLITE_OK on
// success); on failure LastError() tells why, and the read members also
// put the reason of their own failure in *why when why is not null (with
// several threads, LastError() may already tell of another call).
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
                 std::vector<QsObject>* out, std::string* why = nullptr);
  int FindByClass(const std::string& cls, const std::vector<int32_t>& wanted,
                  std::vector<QsObject>* out, std::string* why = nullptr);

  // Fault rows whose target is one of targets (one or two of them), in row
  // order. *out is replaced.
  int FaultsFor(const std::vector<std::string>& targets,
                std::vector<QsFaultRow>* out, std::string* why = nullptr);

  // FaultsFor(targets, rows) and FindByMoid(moid, wanted, out) in one
  // snapshot and one read transaction, cheaper than the two calls. On
  // failure both lists are empty.
  int FaultsAndObjects(const std::vector<std::string>& targets,
                       std::vector<QsFaultRow>* rows, const std::string& moid,
                       const std::vector<int32_t>& wanted,
                       std::vector<QsObject>* out, std::string* why = nullptr);

  // Number of objects in the store, or -1 on failure.
  int64_t CountObjects();

  // Ends the read transactions that the readers not in use keep from
  // their last read (see QsStoreReader), so that they no longer hold back
  // another process's checkpoint of the store's log. Readers in use are
  // left alone; the next read of each begins afresh.
  void LetGoOfIdleReads();

  std::string LastError() const;

 private:
  // Runs read(reader) on a borrowed reader; its failure reason goes to
  // *why (when not null) and LastError().
  template <typename Read>
  int WithReader(std::string* why, Read read);
  struct alignas(64) Slot;  // one reader's place, a cache line of its own
  // A free reader, a new one, or (at kQsMaxReaders) the next one given
  // back. nullptr with the reason in *why when a new one cannot open.
  Slot* Borrow(std::string* why);
  // A free slot or, failing that, an empty one, claimed for the caller; a
  // slot's reader is opened by whoever claimed it empty. nullptr when
  // every slot is busy.
  Slot* Claim();
  // Opens the reader of a slot claimed empty; on failure the slot is empty
  // again and the reason in *why.
  bool OpenReader(Slot* slot, std::string* why);
  void GiveBack(Slot* slot);

  // Writer connection; m_lock held.
  int Exec(const char* sql);
  int Prepare(sqlite3_stmt** stmt, const char* sql);
  int Fail(int rc);
  // Ends a writer member: keeps the reason of a failure for LastError().
  int Done(int rc);
  void NoteError(const std::string& why);

  std::mutex m_lock;  // the writer connection and m_strWriteError
  sqlite3* m_pDb = nullptr;
  std::string m_strWriteError;

  // Where readers open: the file path, or the memdb URI of an in-memory
  // store. Set by Open, read-only afterwards.
  std::string m_strName;
  bool m_bUri = false;

  enum SlotState : int { kEmpty, kFree, kBusy };
  struct alignas(64) Slot {
    std::atomic<int> state{kEmpty};
    // Set and used only by the thread that holds the slot busy.
    std::unique_ptr<QsStoreReader> reader;
  };
  std::array<Slot, kQsMaxReaders> m_slots;
  // Callers that found every slot busy wait on m_readerFree; a reader
  // given back wakes one only when m_waiters says someone waits.
  std::atomic<int> m_waiters{0};
  std::mutex m_poolLock;
  std::condition_variable m_readerFree;

  mutable std::mutex m_errorLock;
  std::string m_strError;
};

// Turns off SQLite's process-wide memory statistics, whose one mutex every
// allocation of every connection takes and that concurrent readers would
// otherwise queue on. Call at process start, before any store is opened;
// later it changes nothing (and a store still works).
void QsTuneSqlite();

// The sample node i of Generate (1-based): identifier, class, properties.
QsObject QsSampleNode(uint32_t i);

#endif  // QSD_STORE_H
