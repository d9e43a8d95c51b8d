// Tells a read connection whether any connection of any process may have
// committed to its store since a moment it took, without a transaction:
// it reads the header of SQLite's write-ahead-log index, which every
// commit in that mode rewrites (the last frame, the change counter, the
// log's salts) and which every reader of every process reads to find the
// last commit (www.sqlite.org/walformat.html, "The WAL-Index Header").
// No commit can pass the log while the watching connection holds a read
// transaction: leaving that mode takes an exclusive lock on the file,
// which the transaction's shared lock bars.
#ifndef QSD_WAL_WATCH_H
#define QSD_WAL_WATCH_H

#include <array>
#include <cstdint>

struct sqlite3;

// The index header as it was at one moment: equal marks, no commit between.
using QsWalMark = std::array<uint32_t, 12>;

class QsWalWatch {
 public:
  // Watches db's main database. db must have completed a read transaction
  // on it (so that its log index is mapped) and be used by one thread at a
  // time. Returns true when the database is in write-ahead-log mode with
  // an index header of the layout this class reads; false (nothing
  // watched, Take always false) for any other store: another journal
  // mode, an in-memory database, an index of another version.
  bool Attach(sqlite3* db);

  bool Attached() const { return m_pHdr != nullptr; }

  // The header as it is now into *out. False (out unspecified) when
  // nothing is watched or a writer is midway through the header (its two
  // copies differ); the caller then cannot tell and must read afresh.
  bool Take(QsWalMark* out) const;

 private:
  // The index's first region as SQLite maps it; valid while db is open
  // in this mode, which the read transactions of its caller keep.
  const volatile uint32_t* m_pHdr = nullptr;
};

#endif  // QSD_WAL_WATCH_H
