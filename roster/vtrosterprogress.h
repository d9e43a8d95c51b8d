// Progress of the node queries for an operator at a terminal: one line on
// standard error with the nodes done of the total, the rate and the time
// left, redrawn a few times a second and wiped before the console line.
// When standard error is not a terminal (cron, a pipe, a file) nothing at
// all is written. The display never traces, allocates or fails the run:
// a write that fails only turns the display off.
#ifndef VT_ROSTER_VTROSTERPROGRESS_H
#define VT_ROSTER_VTROSTERPROGRESS_H

#include <cstddef>
#include <cstdint>

// The time source of the display, a seam for its tests.
class CVtProgressClock {
 public:
  virtual ~CVtProgressClock() = default;
  // Milliseconds of a monotonic clock; only differences mean anything.
  virtual uint64_t NowMs() = 0;
  // The system's steady clock; lives for the whole process.
  static CVtProgressClock* Steady();
};

class CVtRosterProgress {
 public:
  // Least time between two redraws, and before the first one: a run
  // shorter than this shows nothing.
  static const uint64_t kRedrawMs = 250;

  // Progress of nTotal node queries on standard error if it is a
  // terminal (its width asked at every redraw, so a resized window is
  // followed); otherwise the object stays silent.
  explicit CVtRosterProgress(size_t nTotal);
  // Draws on fd, or nothing when fd < 0, with pClock (not owned; it must
  // outlive the object) and a line of at most nColumns - 1 characters
  // (nColumns 0: no limit; negative: the width fd's terminal reports).
  CVtRosterProgress(size_t nTotal, int fd, CVtProgressClock* pClock,
                    int nColumns);
  // Wipes the line if one is shown.
  ~CVtRosterProgress();
  CVtRosterProgress(const CVtRosterProgress&) = delete;
  CVtRosterProgress& operator=(const CVtRosterProgress&) = delete;

  // nDone of the nTotal queries have ended (answered or not). Redraws when
  // kRedrawMs have passed since the last redraw (or the start).
  void Update(size_t nDone);
  // Wipes the line if one is shown; a later Update draws again.
  void Clear();

  // The text of the line for nDone of nTotal after elapsedMs, e.g.
  // "vtroster: 1200/5000 nodes, 400 nodes/s, 10s left", cut to size - 1
  // characters and NUL-terminated (size > 0). Returns its length.
  static size_t Format(char* pszBuf, size_t size, size_t nDone, size_t nTotal,
                       uint64_t elapsedMs);

  // Wipes the current line of standard error if it is a terminal. Only
  // async-signal-safe calls: for a handler that ends the process while a
  // line may be shown.
  static void WipeTerminalLine();

 private:
  void Write(const char* p, size_t n);

  size_t m_nTotal;
  int m_fd;
  CVtProgressClock* m_pClock;
  int m_nColumns;
  uint64_t m_nStartMs = 0;
  uint64_t m_nLastDrawMs = 0;
  bool m_bShown = false;
};

#endif  // VT_ROSTER_VTROSTERPROGRESS_H
