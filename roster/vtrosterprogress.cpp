#include "roster/vtrosterprogress.h"

#include "platform/env.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

namespace {

// Back to the start of the line, then erase to its end.
const char kWipe[] = "\r\033[K";

// Longest line drawn; a wider terminal gets no longer a line.
constexpr size_t kMaxLine = 150;

// What a signal handler must know to wipe the line: how many characters
// are shown (0: none) and whether blanks must do it. Lock-free atomics in
// static storage, set by the display as it draws.
std::atomic<int> g_shownLen{0};
std::atomic<bool> g_blankErase{false};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "a signal handler may only look at lock-free atomics");

// The terminal of standard error opened once more, on a description of
// this process's own marked O_NONBLOCK: a terminal whose output is stopped
// (^S) makes every write on it wait, and neither the display nor a cancel
// may wait for it. Standard error's own description is shared with the
// shell and is left as it is. -1 until a display on a terminal opened it,
// or when it could not be opened; kept open for the whole process, since
// a signal handler may write through it at any moment.
std::atomic<int> g_ttyFd{-1};

int NonBlockingTerminal() {
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    int fd = open("/proc/self/fd/2",
                  O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && isatty(fd) != 1) {
      close(fd);
      fd = -1;
    }
    g_ttyFd.store(fd);
  });
  return g_ttyFd.load();
}

// How a write to the terminal went.
enum class WriteResult { kWritten, kWouldBlock, kFailed };

// Writes the n bytes of p to fd without ever waiting for it: what fd does
// not take at once is skipped (kWouldBlock). A descriptor that might block
// (standard error itself, when no description of our own could be made)
// is asked first whether it takes anything now. Only poll(2) and write(2):
// async-signal-safe.
WriteResult WriteNow(int fd, const char* p, size_t n) {
  if (fd != g_ttyFd.load()) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return WriteResult::kFailed;
    if ((flags & O_NONBLOCK) == 0) {
      pollfd pfd = {fd, POLLOUT, 0};
      if (poll(&pfd, 1, 0) <= 0 || (pfd.revents & POLLOUT) == 0) {
        return (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0
                   ? WriteResult::kFailed
                   : WriteResult::kWouldBlock;
      }
    }
  }
  while (n > 0) {
    const ssize_t written = write(fd, p, n);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return WriteResult::kWouldBlock;
    }
    if (written <= 0) return WriteResult::kFailed;
    p += written;
    n -= static_cast<size_t>(written);
  }
  return WriteResult::kWritten;
}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int TerminalColumns(int fd) {
  struct winsize ws;
  memset(&ws, 0, sizeof(ws));
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) {
    return 0;
  }
  return ws.ws_col;
}

// "42s", "12m05s", "3h07m".
void FormatDuration(char* pszBuf, size_t size, unsigned long long nSeconds) {
  if (nSeconds < 60) {
    snprintf(pszBuf, size, "%llus", nSeconds);
  } else if (nSeconds < 3600) {
    snprintf(pszBuf, size, "%llum%02llus", nSeconds / 60, nSeconds % 60);
  } else {
    snprintf(pszBuf, size, "%lluh%02llum", nSeconds / 3600, nSeconds / 60 % 60);
  }
}

// Writes blanks over n characters, as WriteNow writes.
WriteResult WriteBlanks(int fd, size_t n) {
  static const char kBlanks[] = "                                        ";
  while (n > 0) {
    size_t k = std::min(n, sizeof(kBlanks) - 1);
    WriteResult rc = WriteNow(fd, kBlanks, k);
    if (rc != WriteResult::kWritten) return rc;
    n -= k;
  }
  return WriteResult::kWritten;
}

}  // namespace

CVtRosterProgress::Erase CVtRosterProgress::EraseFor(const char* term) {
  if (term == nullptr || *term == '\0' || strcmp(term, "dumb") == 0 ||
      strcmp(term, "unknown") == 0) {
    return Erase::kBlanks;
  }
  return Erase::kEscape;
}

CVtRosterProgress::CVtRosterProgress(size_t nTotal)
    : CVtRosterProgress(nTotal, StderrIsTerminal() ? TerminalFd() : -1,
                        vtplat::CurrentEnv()->GetClock(), -1,
                        EraseFor(getenv("TERM"))) {
  if (m_fd < 0) {
    return;
  }
  try {
    m_ticker = std::thread(&CVtRosterProgress::TickerLoop, this);
  } catch (const std::system_error&) {
    // No thread: the line still follows the answers.
  } catch (const std::bad_alloc&) {
  }
}

CVtRosterProgress::CVtRosterProgress(size_t nTotal, int fd,
                                     vtplat::Clock* pClock, int nColumns,
                                     Erase erase)
    : m_nTotal(nTotal),
      m_fd(fd),
      m_pClock(pClock),
      m_nColumns(nColumns),
      m_erase(erase) {
  if (m_fd >= 0) {
    m_nStartMs = m_pClock->NowMs();
    m_nLastDrawMs = m_nStartMs;
    m_nLastAnswerMs = m_nStartMs;
    g_blankErase.store(erase == Erase::kBlanks);
  }
}

CVtRosterProgress::~CVtRosterProgress() {
  if (m_ticker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStopping = true;
    }
    m_stop.notify_all();
    m_ticker.join();
  }
  Clear();
}

void CVtRosterProgress::TickerLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_bStopping) {
    m_stop.wait_for(lock, std::chrono::milliseconds(kRedrawMs));
    if (m_bStopping || m_fd < 0) {
      continue;
    }
    const uint64_t nNowMs = m_pClock->NowMs();
    if (nNowMs - m_nLastAnswerMs >= kWaitingMs &&
        nNowMs - m_nLastDrawMs >= kRedrawMs) {
      DrawLocked(nNowMs);
    }
  }
}

void CVtRosterProgress::Update(size_t nDone) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_fd < 0) {
    return;
  }
  const uint64_t nNowMs = m_pClock->NowMs();
  if (nDone != m_nDone) {
    m_nDone = nDone;
    m_nLastAnswerMs = nNowMs;
  }
  if (nNowMs - m_nLastDrawMs < kRedrawMs) {
    return;
  }
  DrawLocked(nNowMs);
}

void CVtRosterProgress::Tick() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_fd < 0) {
    return;
  }
  const uint64_t nNowMs = m_pClock->NowMs();
  if (nNowMs - m_nLastAnswerMs >= kWaitingMs &&
      nNowMs - m_nLastDrawMs >= kRedrawMs) {
    DrawLocked(nNowMs);
  }
}

void CVtRosterProgress::DrawLocked(uint64_t nNowMs) {
  m_nLastDrawMs = nNowMs;
  const int nColumns = m_nColumns < 0 ? TerminalColumns(m_fd) : m_nColumns;
  char szText[kMaxLine + 1];
  const size_t nText = FormatFitted(szText, sizeof(szText), m_nDone, m_nTotal,
                                    nNowMs - m_nStartMs,
                                    nNowMs - m_nLastAnswerMs, nColumns);
  if (nText == 0) {
    // Too narrow for any line: what was shown goes.
    ClearLocked();
    return;
  }
  // Known to a signal handler before any of the line is out, so that a
  // cancel arriving halfway still wipes it.
  const size_t nCover = m_erase == Erase::kBlanks ? std::max(m_nShownLen, nText)
                                                  : nText;
  g_shownLen.store(static_cast<int>(nCover));
  char szLine[kMaxLine + 8];
  size_t n = 0;
  szLine[n++] = '\r';
  memcpy(szLine + n, szText, nText);
  n += nText;
  if (m_erase == Erase::kEscape) {
    // Erase what a longer line before it left behind.
    memcpy(szLine + n, kWipe + 1, sizeof(kWipe) - 2);
    n += sizeof(kWipe) - 2;
    Write(szLine, n);
  } else {
    if (Write(szLine, n) && m_nShownLen > nText) {
      // Blanks over the rest of a longer line; the cursor then stands
      // after them, and the next redraw starts with "\r" anyway.
      if (WriteBlanks(m_fd, m_nShownLen - nText) == WriteResult::kFailed) {
        m_fd = -1;
      }
    }
  }
  if (m_fd >= 0) {
    // Blanks leave the longest line's width covered until the wipe.
    m_nShownLen = nCover;
    m_bShown = true;
  }
}

void CVtRosterProgress::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ClearLocked();
}

void CVtRosterProgress::ClearLocked() {
  if (!m_bShown) {
    return;
  }
  m_bShown = false;
  const size_t nLen = m_nShownLen;
  m_nShownLen = 0;
  g_shownLen.store(0);
  if (m_erase == Erase::kEscape) {
    Write(kWipe, sizeof(kWipe) - 1);
    return;
  }
  if (Write("\r", 1) && WriteBlanks(m_fd, nLen) == WriteResult::kFailed) {
    m_fd = -1;
  }
  Write("\r", 1);
}

size_t CVtRosterProgress::Format(char* pszBuf, size_t size, size_t nDone,
                                 size_t nTotal, uint64_t elapsedMs) {
  if (nDone > nTotal) {
    nDone = nTotal;
  }
  int n;
  if (nDone == 0 || elapsedMs == 0) {
    n = snprintf(pszBuf, size, "vtroster: %zu/%zu nodes", nDone, nTotal);
  } else {
    const double rate = static_cast<double>(nDone) * 1000.0 /
                        static_cast<double>(elapsedMs);
    // At the rate so far, rounded up to whole seconds.
    const unsigned long long nLeftMs =
        static_cast<unsigned long long>(nTotal - nDone) * elapsedMs / nDone;
    char szLeft[32];
    FormatDuration(szLeft, sizeof(szLeft), (nLeftMs + 999) / 1000);
    n = snprintf(pszBuf, size, "vtroster: %zu/%zu nodes, %.*f nodes/s, %s left",
                 nDone, nTotal, rate < 10.0 ? 1 : 0, rate, szLeft);
  }
  if (n < 0) {
    pszBuf[0] = '\0';
    return 0;
  }
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

size_t CVtRosterProgress::FormatFitted(char* pszBuf, size_t size, size_t nDone,
                                       size_t nTotal, uint64_t elapsedMs,
                                       uint64_t waitingMs, int nColumns) {
  pszBuf[0] = '\0';
  if (nColumns > 0 && nColumns < kMinColumns) {
    return 0;
  }
  if (nDone > nTotal) {
    nDone = nTotal;
  }
  // The parts, from the one dropped last to the one dropped first.
  char szCount[48];
  snprintf(szCount, sizeof(szCount), "%zu/%zu", nDone, nTotal);
  char szRate[48] = "";
  char szLast[48] = "";  // the time left, or how long the run has waited
  if (waitingMs >= kWaitingMs) {
    char szWait[32];
    FormatDuration(szWait, sizeof(szWait), waitingMs / 1000);
    snprintf(szLast, sizeof(szLast), ", waiting %s", szWait);
  } else if (nDone > 0 && elapsedMs > 0) {
    // Format's text, taken apart at its commas.
    char szFull[kMaxLine + 1];
    Format(szFull, sizeof(szFull), nDone, nTotal, elapsedMs);
    const char* pRate = strchr(szFull, ',');
    const char* pLeft = pRate != nullptr ? strchr(pRate + 1, ',') : nullptr;
    if (pRate != nullptr && pLeft != nullptr) {
      snprintf(szRate, sizeof(szRate), "%.*s", static_cast<int>(pLeft - pRate),
               pRate);
      snprintf(szLast, sizeof(szLast), "%s", pLeft);
    }
  }
  const size_t nRoom = nColumns > 0 ? static_cast<size_t>(nColumns) - 1
                                    : static_cast<size_t>(-1);
  struct Form {
    bool name, nodes, rate, last;
  };
  const Form forms[] = {
      {true, true, true, true},     {true, true, false, true},
      {true, true, false, false},   {false, true, false, false},
      {false, false, false, false},
  };
  for (const Form& f : forms) {
    int n = snprintf(pszBuf, size, "%s%s%s%s%s", f.name ? "vtroster: " : "",
                     szCount, f.nodes ? " nodes" : "", f.rate ? szRate : "",
                     f.last ? szLast : "");
    if (n >= 0 && static_cast<size_t>(n) < size &&
        static_cast<size_t>(n) <= nRoom) {
      return static_cast<size_t>(n);
    }
  }
  pszBuf[0] = '\0';
  return 0;
}

void CVtRosterProgress::WipeTerminalLine() {
  const int nSavedErrno = errno;
  const int nShown = g_shownLen.load();
  struct termios tio;
  // tcgetattr rather than isatty: it is on the list of async-signal-safe
  // calls. The erase sequence costs nothing where no line is shown; blanks
  // only go where one is.
  // Never waits for the terminal: a wipe it does not take at once (its
  // output stopped) is skipped, and the process ends all the same.
  if (tcgetattr(STDERR_FILENO, &tio) == 0) {
    const int fd = g_ttyFd.load() >= 0 ? g_ttyFd.load() : STDERR_FILENO;
    if (g_blankErase.load()) {
      if (nShown <= 0) {
        errno = nSavedErrno;
        return;
      }
      if (WriteNow(fd, "\r", 1) == WriteResult::kWritten &&
          WriteBlanks(fd, static_cast<size_t>(nShown)) ==
              WriteResult::kWritten) {
        WriteNow(fd, "\r", 1);
      }
    } else {
      WriteNow(fd, kWipe, sizeof(kWipe) - 1);
    }
  }
  errno = nSavedErrno;
}

int CVtRosterProgress::TerminalFd() {
  const int fd = NonBlockingTerminal();
  return fd >= 0 ? fd : STDERR_FILENO;
}

bool CVtRosterProgress::Write(const char* p, size_t n) {
  if (m_fd < 0) {
    return false;
  }
  switch (WriteNow(m_fd, p, n)) {
    case WriteResult::kWritten: return true;
    case WriteResult::kWouldBlock:
      // Output stopped (^S) or a full terminal: this much of the line is
      // skipped, and the next redraw starts the line afresh.
      return false;
    case WriteResult::kFailed: break;
  }
  // The terminal is gone or refuses: the run goes on without display.
  m_fd = -1;
  return false;
}
