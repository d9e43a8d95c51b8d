/*
 * Keeps objects, their properties and fault rows in one SQLite database, with one connection for
 * writing and a pool of reader connections opened on first use. Writers hold m_lock, collect their
 * error text in m_strWriteError and publish it through Done. Reads pass through WithReader, which
 * borrows a slot, runs one reader call and gives the slot back. A slot goes from kEmpty to kBusy
 * while its reader is opened and used, then between kFree and kBusy; a failed open returns it to
 * kEmpty. Open must succeed first, since it sets the name the readers connect to and creates the
 * tables.
 */
#include "qsd/store.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "qsd/sqlite_util.h"

const char kQsTargetAnyMoid[] = "*moid*";
const char kQsTargetEnum[] = "*enum*";

namespace {

// IF NOT EXISTS lets an existing store be opened with its rows kept. moid is indexed but not
// unique, so several objects may share one. The key of props allows one value per object and
// property id, and WITHOUT ROWID stores an object's properties side by side. Both object indexes
// continue with ord and id, so matches can be read in that order without a sort.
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

// SQLite accepts this setting only before it is initialized, so call it before the first
// connection is opened. Without memory statistics, allocations on different threads need not meet
// at a shared counter's mutex.
void QsTuneSqlite() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

QsStore::QsStore() = default;

QsStore::~QsStore() {
  // Readers first: an in-memory database lives while any connection does.
  for (Slot& slot : m_slots) slot.reader.reset();
  sqlite3_close(m_pDb);
}

// Returns a copy, since another thread may replace the text at any moment. It tells of the latest
// failure on any thread; a success does not clear it.
std::string QsStore::LastError() const {
  std::lock_guard<std::mutex> hold(m_errorLock);
  return m_strError;
}

void QsStore::NoteError(const std::string& why) {
  std::lock_guard<std::mutex> hold(m_errorLock);
  m_strError = why;
}

// Call it right after the failure and with m_lock held: the next call on m_pDb may replace the
// message it reads.
int QsStore::Fail(int rc) {
  m_strWriteError = QsErrorText(m_pDb, rc);
  return rc;
}

// Writers return through here so that the text reaches m_strError, which has its own lock because
// failing reads write it without holding m_lock.
int QsStore::Done(int rc) {
  if (rc != SQLITE_OK) NoteError(m_strWriteError);
  return rc;
}

int QsStore::Exec(const char* sql) {
  return QsExec(m_pDb, sql, &m_strWriteError);
}

int QsStore::Prepare(sqlite3_stmt** stmt, const char* sql) {
  int rc = sqlite3_prepare_v2(m_pDb, sql, -1, stmt, nullptr);
  return rc == SQLITE_OK ? rc : Fail(rc);
}

int QsStore::Open(const std::string& path) {
  std::lock_guard<std::mutex> hold(m_lock);
  // NOMUTEX leaves the connection without a lock of its own, so m_lock has to keep the writers
  // apart.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (path.empty() || path == ":memory:") {
    // A named memdb database is shared by every connection of this
    // process that opens the name; the address keeps stores apart.
    char name[64];
    std::snprintf(name, sizeof name, "file:/vtqsd-%p?vfs=memdb",
                  static_cast<void*>(this));
    m_strName = name;
    m_bUri = true;
    flags |= SQLITE_OPEN_URI;
  } else {
    m_strName = path;
    m_bUri = false;
  }
  int rc = sqlite3_open_v2(m_strName.c_str(), &m_pDb, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the message, so the text is taken
    // before the close.
    Fail(rc);
    sqlite3_close(m_pDb);
    m_pDb = nullptr;
    return Done(rc);
  }
  // Tests edit a store with a second process while a server has it open.
  sqlite3_busy_timeout(m_pDb, 5000);
  // SQLite keeps this setting per connection, and the ON DELETE CASCADE of props has no effect
  // without it.
  if ((rc = Exec("PRAGMA foreign_keys=ON;")) != SQLITE_OK) return Done(rc);
  // A write-ahead log spares every read transaction the look for a hot
  // journal and a log file and the read of the change counter: the last
  // commit is found in shared memory. An in-memory store has no file.
  // The store works in either mode, so a switch that cannot be made (the
  // file is held open by another process in the old mode, the file system
  // has no shared memory) leaves it as it is rather than fail the open.
  if (!m_bUri)
    sqlite3_exec(m_pDb, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  return Done(Exec(kSchema));
}

namespace {

// Where the calling thread starts to look for a slot: the same place on
// every call, different places for most threads. Thread handles are
// addresses far apart, so their bits are mixed first.
size_t HomeSlot() {
  const uint64_t id = std::hash<std::thread::id>()(std::this_thread::get_id());
  return static_cast<size_t>((id * 0x9E3779B97F4A7C15ull) >> 32) %
         kQsMaxReaders;
}

}  // namespace

// Takes a slot without locking or waiting and marks it kBusy, which gives the caller sole use of
// its reader. Null means that no slot could be had in this pass.
QsStore::Slot* QsStore::Claim() {
  const size_t home = HomeSlot();
  // Open readers are looked for first, so a new connection is made only when no free one was
  // found.
  for (int wanted : {kFree, kEmpty}) {
    for (size_t i = 0; i < kQsMaxReaders; ++i) {
      Slot& slot = m_slots[(home + i) % kQsMaxReaders];
      int seen = wanted;
      // The plain load skips slots in another state cheaply; the exchange then decides which of
      // several threads gets the slot.
      if (slot.state.load(std::memory_order_relaxed) == wanted &&
          slot.state.compare_exchange_strong(seen, kBusy))
        return &slot;
    }
  }
  return nullptr;
}

// The caller holds the slot as kBusy, so no other thread touches slot->reader meanwhile. On
// success the slot stays kBusy; on failure it can be tried again later.
bool QsStore::OpenReader(Slot* slot, std::string* why) {
  std::unique_ptr<QsStoreReader> reader(new QsStoreReader);
  if (reader->Open(m_strName, m_bUri) == SQLITE_OK) {
    slot->reader = std::move(reader);
    return true;
  }
  *why = reader->Error();
  slot->state.store(kEmpty);
  // Another waiter may open one in this one's place.
  if (m_waiters.load() > 0) {
    std::lock_guard<std::mutex> hold(m_poolLock);
    m_readerFree.notify_one();
  }
  return false;
}

// Returns a kBusy slot with an open reader, which must go to GiveBack afterwards, or null with the
// reason in *why. It waits without a time limit while no slot can be claimed, but takes no mutex
// when the first look succeeds.
QsStore::Slot* QsStore::Borrow(std::string* why) {
  Slot* slot = Claim();
  if (slot == nullptr) {
    std::unique_lock<std::mutex> hold(m_poolLock);
    // Counted before the second look, so that a reader given back after
    // that look sees the count and wakes this caller.
    m_waiters.fetch_add(1);
    while ((slot = Claim()) == nullptr) m_readerFree.wait(hold);
    m_waiters.fetch_sub(1);
  }
  if (slot->reader == nullptr && !OpenReader(slot, why)) return nullptr;
  return slot;
}

void QsStore::GiveBack(Slot* slot) {
  // kFree rather than kEmpty: the reader stays open for the next borrower.
  slot->state.store(kFree);
  if (m_waiters.load() > 0) {
    // A waiter holds this lock from its failed look until its wait begins, so the notification
    // cannot fall between the two and be lost.
    std::lock_guard<std::mutex> hold(m_poolLock);
    m_readerFree.notify_one();
  }
}

void QsStore::LetGoOfIdleReads() {
  for (Slot& slot : m_slots) {
    int seen = kFree;
    // Slots in use are passed over, so this never waits for a running read. Claiming the slot
    // keeps borrowers off the reader during LetGo.
    if (slot.state.load(std::memory_order_relaxed) != kFree ||
        !slot.state.compare_exchange_strong(seen, kBusy))
      continue;
    slot.reader->LetGo();
    // Not a bare store of kFree: a borrower may have started to wait while this loop held the
    // slot.
    GiveBack(&slot);
  }
}

// The common path of the reads: read gets an open reader for the length of one call and must not
// keep it. why may be null; the reason then goes to LastError alone.
template <typename Read>
int QsStore::WithReader(std::string* why, Read read) {
  std::string reason;
  Slot* slot = Borrow(&reason);
  // Stays the result when no reader could be opened.
  int rc = SQLITE_CANTOPEN;
  if (slot != nullptr) {
    rc = read(slot->reader.get());
    // Fetched before GiveBack, after which another thread may use the reader and change its error.
    if (rc != SQLITE_OK) reason = slot->reader->Error();
    GiveBack(slot);
  }
  if (rc != SQLITE_OK) {
    NoteError(reason);
    if (why != nullptr) *why = reason;
  }
  return rc;
}

// Replaces the objects and their properties by n sample nodes and keeps the fault rows. It is one
// transaction, so readers see the old store until the commit, and a failure brings the old rows
// back. With n = 0 the store ends up without objects.
int QsStore::Generate(uint32_t n) {
  std::lock_guard<std::mutex> hold(m_lock);
  // IMMEDIATE takes the write lock at once, so a wait for another process happens here and not
  // halfway through the inserts.
  int rc = Exec("BEGIN IMMEDIATE;");
  if (rc != SQLITE_OK) return Done(rc);
  QsStmt obj, prop;
  // Properties go first, so that no row refers to an object being deleted.
  rc = Exec("DELETE FROM props; DELETE FROM objects;");
  if (rc == SQLITE_OK)
    rc = Prepare(
        obj.Out(),
        "INSERT INTO objects(id, moid, class, ord) VALUES(?1,?2,?3,?1)");
  if (rc == SQLITE_OK)
    rc = Prepare(prop.Out(),
                 "INSERT INTO props(object, prop_id, value) VALUES(?1,?2,?3)");
  for (uint32_t i = 1; rc == SQLITE_OK && i <= n; ++i) {
    const QsObject node = QsSampleNode(i);
    sqlite3_bind_int64(obj.Get(), 1, i);
    QsBindText(obj.Get(), 2, node.moid);
    QsBindText(obj.Get(), 3, node.cls);
    rc = sqlite3_step(obj.Get());
    // A statement must be reset before it can be bound again for the next node.
    sqlite3_reset(obj.Get());
    if (rc != SQLITE_DONE) break;
    // A finished step returns SQLITE_DONE, which the loop condition would take for a failure.
    rc = SQLITE_OK;
    for (const QsProperty& p : node.props) {
      sqlite3_bind_int64(prop.Get(), 1, i);
      sqlite3_bind_int(prop.Get(), 2, p.id);
      QsBindText(prop.Get(), 3, p.value);
      rc = sqlite3_step(prop.Get());
      sqlite3_reset(prop.Get());
      // Leaves only the inner loop; rc is then not SQLITE_OK, which ends the outer one too.
      if (rc != SQLITE_DONE) break;
      rc = SQLITE_OK;
    }
  }
  if (rc != SQLITE_OK) {
    Fail(rc);
    // Exec overwrites m_strWriteError if the rollback fails as well, and the first failure is the
    // one to report.
    const std::string why = m_strWriteError;
    Exec("ROLLBACK;");
    m_strWriteError = why;
    return Done(rc);
  }
  return Done(Exec("COMMIT;"));
}

// Adds an object even when the moid already exists; the earlier one is kept. The object and its
// properties are committed together or not at all.
int QsStore::AddNode(const std::string& moid, const std::string& cls,
                     const std::vector<QsProperty>& props) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (moid.size() > kQsMaxMoidLength) {
    m_strWriteError = "object identifier longer than 4096 bytes";
    return Done(SQLITE_TOOBIG);
  }
  int rc = Exec("BEGIN IMMEDIATE;");
  if (rc != SQLITE_OK) return Done(rc);
  QsStmt obj, prop;
  // The new object goes behind the present ones: ord is 1 in an empty store and 4 after
  // Generate(3). The transaction keeps another process from taking the same number.
  rc = Prepare(
      obj.Out(),
      "INSERT INTO objects(moid, class, ord)"
      " VALUES(?1, ?2, (SELECT COALESCE(MAX(ord), 0) + 1 FROM objects))");
  if (rc == SQLITE_OK) {
    QsBindText(obj.Get(), 1, moid);
    QsBindText(obj.Get(), 2, cls);
    rc = sqlite3_step(obj.Get());
    rc = rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
  }
  // The id SQLite chose for the object, which links the properties to it. After a failed insert
  // the value is not used.
  const sqlite3_int64 id = sqlite3_last_insert_rowid(m_pDb);
  // OR REPLACE lets a property id occur twice in props; the last value wins.
  if (rc == SQLITE_OK)
    rc = Prepare(prop.Out(),
                 "INSERT OR REPLACE INTO props(object, prop_id, value)"
                 " VALUES(?1, ?2, ?3)");
  for (size_t i = 0; rc == SQLITE_OK && i < props.size(); ++i) {
    sqlite3_bind_int64(prop.Get(), 1, id);
    sqlite3_bind_int(prop.Get(), 2, props[i].id);
    QsBindText(prop.Get(), 3, props[i].value);
    rc = sqlite3_step(prop.Get());
    sqlite3_reset(prop.Get());
    rc = rc == SQLITE_DONE ? SQLITE_OK : Fail(rc);
  }
  if (rc != SQLITE_OK) {
    const std::string why = m_strWriteError;
    Exec("ROLLBACK;");
    m_strWriteError = why;
    return Done(rc);
  }
  return Done(Exec("COMMIT;"));
}

// A single statement commits by itself, so no transaction is opened. Target and kind are stored as
// given, and equal rows add up rather than replace each other.
int QsStore::AddFault(const std::string& target, const std::string& kind,
                      const std::string& value) {
  std::lock_guard<std::mutex> hold(m_lock);
  QsStmt ins;
  int rc = Prepare(ins.Out(),
                   "INSERT INTO faults(target, kind, value) VALUES(?1,?2,?3)");
  if (rc != SQLITE_OK) return Done(rc);
  QsBindText(ins.Get(), 1, target);
  QsBindText(ins.Get(), 2, kind);
  QsBindText(ins.Get(), 3, value);
  rc = sqlite3_step(ins.Get());
  return Done(rc == SQLITE_DONE ? SQLITE_OK : Fail(rc));
}

int QsStore::ClearFaults() {
  std::lock_guard<std::mutex> hold(m_lock);
  return Done(Exec("DELETE FROM faults;"));
}

int QsStore::FindByMoid(const std::string& moid,
                        const std::vector<int32_t>& wanted,
                        std::vector<QsObject>* out, std::string* why) {
  // Cleared before a reader is borrowed, so that old objects do not remain when none can be
  // opened.
  out->clear();
  return WithReader(
      why, [&](QsStoreReader* r) { return r->FindByMoid(moid, wanted, out); });
}

int QsStore::FaultsAndObjects(const std::vector<std::string>& targets,
                              std::vector<QsFaultRow>* rows,
                              const std::string& moid,
                              const std::vector<int32_t>& wanted,
                              std::vector<QsObject>* out, std::string* why) {
  rows->clear();
  out->clear();
  // One borrowed reader serves both results, which lets it take them from the same snapshot.
  return WithReader(why, [&](QsStoreReader* r) {
    return r->FaultsAndObjects(targets, rows, moid, wanted, out);
  });
}

int QsStore::FindByClass(const std::string& cls,
                         const std::vector<int32_t>& wanted,
                         std::vector<QsObject>* out, std::string* why) {
  out->clear();
  return WithReader(
      why, [&](QsStoreReader* r) { return r->FindByClass(cls, wanted, out); });
}

int QsStore::FaultsFor(const std::vector<std::string>& targets,
                       std::vector<QsFaultRow>* out, std::string* why) {
  out->clear();
  return WithReader(
      why, [&](QsStoreReader* r) { return r->FaultsFor(targets, out); });
}

int64_t QsStore::CountObjects() {
  int64_t n = -1;
  const int rc = WithReader(
      nullptr, [&n](QsStoreReader* r) { return r->CountObjects(&n); });
  // rc decides, not n alone, so a failed count gives -1 whatever the reader left in n.
  return rc == SQLITE_OK ? n : -1;
}
