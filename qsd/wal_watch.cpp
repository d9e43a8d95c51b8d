#include "qsd/wal_watch.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstring>

namespace {

// The index's layout: two copies of a 48-byte header at its start, the
// first word of each its version. A writer writes the second copy, then
// the first; a reader that finds both equal has read one whole header.
constexpr uint32_t kIndexVersion = 3007000;
constexpr size_t kHeaderWords = 12;
constexpr int kRegionBytes = 32768;

bool InWalMode(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &stmt, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  bool wal = false;
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* mode = sqlite3_column_text(stmt, 0);
    wal = mode != nullptr &&
          std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
  }
  sqlite3_finalize(stmt);
  return wal;
}

}  // namespace

bool QsWalWatch::Attach(sqlite3* db) {
  m_pHdr = nullptr;
  // Only a connection whose log index is open may ask for its mapping:
  // in another mode the call would create a shared-memory file.
  if (!InWalMode(db)) return false;
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) !=
          SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr ||
      file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr)
    return false;
  void volatile* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, kRegionBytes, 0, &region) != SQLITE_OK ||
      region == nullptr)
    return false;
  m_pHdr = static_cast<const volatile uint32_t*>(region);
  QsWalMark mark;
  if (!Take(&mark) || mark[0] != kIndexVersion) {
    m_pHdr = nullptr;
    return false;
  }
  return true;
}

bool QsWalWatch::Take(QsWalMark* out) const {
  if (m_pHdr == nullptr) return false;
  for (size_t i = 0; i < kHeaderWords; ++i)
    (*out)[i] = __atomic_load_n(&m_pHdr[i], __ATOMIC_ACQUIRE);
  for (size_t i = 0; i < kHeaderWords; ++i)
    if (__atomic_load_n(&m_pHdr[kHeaderWords + i], __ATOMIC_ACQUIRE) !=
        (*out)[i])
      return false;
  return true;
}
