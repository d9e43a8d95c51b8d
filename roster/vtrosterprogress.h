// Progress of the node queries for an operator at a terminal: one line on
// standard error with the nodes done of the total, the rate and the time
// left, redrawn a few times a second and wiped before the console line.
// While no answer has come for a second, the line says so and for how
// long instead of the rate and the time left. A line that would not fit
// the terminal drops whole parts (the rate first, then the time left, then
// the program's name and the word "nodes"), never cutting one; a terminal
// narrower than kMinColumns shows no line at all. A terminal that may not
// know the erase sequence (TERM unset, empty, "dumb" or "unknown") is
// redrawn with a carriage return and blanks instead.
// When standard error is not a terminal (cron, a pipe, a file) nothing at
// all is written. The display never traces, allocates or fails the run:
// a write that fails only turns the display off. Nor does it ever wait for
// the terminal: what a terminal with its output stopped (^S) does not take
// at once is skipped, by the redraws, the wipe and the cancel's wipe alike.
#ifndef VT_ROSTER_VTROSTERPROGRESS_H
#define VT_ROSTER_VTROSTERPROGRESS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/clock.h"

class CVtRosterProgress {
 public:
  // Least time between two redraws, and before the first one: a run
  // shorter than this shows nothing.
  static constexpr uint64_t kRedrawMs = 250;
  // Time without an answer after which the line says it is waiting.
  static constexpr uint64_t kWaitingMs = 1000;
  // Narrowest terminal that gets a line.
  static constexpr int kMinColumns = 12;

  // How a line is wiped before the next one is drawn.
  enum class Erase {
    kEscape,  // "\r" and the erase-to-end-of-line sequence
    kBlanks,  // "\r", blanks over the old line, "\r"
  };
  // The way for a terminal of type term (TERM's value, null when unset).
  static Erase EraseFor(const char* term);

  // Progress of nTotal node queries on standard error if it is a
  // terminal (its width asked at every redraw, so a resized window is
  // followed, and TERM read once), timed by the current Env's clock;
  // otherwise the object stays silent. On a terminal a thread of its own
  // redraws the line while no answer comes; without that thread (it could
  // not be started) the line is only redrawn as answers come in.
  explicit CVtRosterProgress(size_t nTotal);
  // Draws on fd, or nothing when fd < 0, with pClock (not owned; it must
  // outlive the object), lines of at most nColumns - 1 characters
  // (nColumns 0: no limit; negative: the width fd's terminal reports) and
  // erase. No thread: Tick is the caller's.
  CVtRosterProgress(size_t nTotal, int fd, vtplat::Clock* pClock, int nColumns,
                    Erase erase = Erase::kEscape);
  // Stops the thread and wipes the line if one is shown.
  ~CVtRosterProgress();
  CVtRosterProgress(const CVtRosterProgress&) = delete;
  CVtRosterProgress& operator=(const CVtRosterProgress&) = delete;

  // nDone of the nTotal queries have ended (answered or not). Redraws when
  // kRedrawMs have passed since the last redraw (or the start).
  void Update(size_t nDone);
  // Redraws when no query has ended for kWaitingMs and kRedrawMs have
  // passed since the last redraw: the line then says how long the run has
  // been waiting. Thread-safe with Update and Clear.
  void Tick();
  // Wipes the line if one is shown; a later Update draws again.
  void Clear();

  // The text of the line for nDone of nTotal after elapsedMs, e.g.
  // "vtroster: 1200/5000 nodes, 400 nodes/s, 10s left", cut to size - 1
  // characters and NUL-terminated (size > 0). Returns its length.
  static size_t Format(char* pszBuf, size_t size, size_t nDone, size_t nTotal,
                       uint64_t elapsedMs);
  // The line as drawn on a terminal of nColumns columns (0: no limit):
  // Format's text, or "vtroster: 3/10 nodes, waiting 4s" when waitingMs
  // (the time since the last answer) has reached kWaitingMs, with whole
  // parts dropped until it fits in nColumns - 1 characters; "" below
  // kMinColumns. NUL-terminated in pszBuf (size > 0); returns its length.
  static size_t FormatFitted(char* pszBuf, size_t size, size_t nDone,
                             size_t nTotal, uint64_t elapsedMs,
                             uint64_t waitingMs, int nColumns);

  // Wipes the current line of standard error if it is a terminal and a
  // line of this display is shown there, unless the terminal does not take
  // it at once. Only async-signal-safe calls: for a handler that ends the
  // process while a line may be shown.
  static void WipeTerminalLine();

 private:
  // A descriptor for writing to standard error's terminal that never
  // blocks (opened once per process), or standard error itself when none
  // could be opened (its writes are then made only when it takes them).
  static int TerminalFd();
  void DrawLocked(uint64_t nNowMs);
  void ClearLocked();
  // True when all n bytes went out; false when the terminal did not take
  // them at once (skipped) or failed (the display is then off).
  bool Write(const char* p, size_t n);
  void TickerLoop();

  size_t m_nTotal;
  int m_fd;
  vtplat::Clock* m_pClock;
  int m_nColumns;
  Erase m_erase;
  uint64_t m_nStartMs = 0;
  uint64_t m_nLastDrawMs = 0;
  uint64_t m_nLastAnswerMs = 0;
  size_t m_nDone = 0;
  size_t m_nShownLen = 0;  // characters of the line shown; 0: none
  bool m_bShown = false;

  std::mutex m_mutex;  // every member above, and the writes to m_fd
  std::condition_variable m_stop;
  bool m_bStopping = false;
  std::thread m_ticker;
};

#endif  // VT_ROSTER_VTROSTERPROGRESS_H
