#include "roster/vtrosterprogress.h"

#include "platform/writeall.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Back to the start of the line, then erase to its end.
const char kWipe[] = "\r\033[K";

class CVtSteadyClock : public CVtProgressClock {
 public:
  uint64_t NowMs() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
};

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

}  // namespace

CVtProgressClock* CVtProgressClock::Steady() {
  static CVtSteadyClock s_clock;
  return &s_clock;
}

CVtRosterProgress::CVtRosterProgress(size_t nTotal)
    : CVtRosterProgress(nTotal, StderrIsTerminal() ? STDERR_FILENO : -1,
                        CVtProgressClock::Steady(), -1) {}

CVtRosterProgress::CVtRosterProgress(size_t nTotal, int fd,
                                     CVtProgressClock* pClock, int nColumns)
    : m_nTotal(nTotal), m_fd(fd), m_pClock(pClock), m_nColumns(nColumns) {
  if (m_fd >= 0) {
    m_nStartMs = m_pClock->NowMs();
    m_nLastDrawMs = m_nStartMs;
  }
}

CVtRosterProgress::~CVtRosterProgress() { Clear(); }

void CVtRosterProgress::Update(size_t nDone) {
  if (m_fd < 0) {
    return;
  }
  const uint64_t nNowMs = m_pClock->NowMs();
  if (nNowMs - m_nLastDrawMs < kRedrawMs) {
    return;
  }
  m_nLastDrawMs = nNowMs;

  char szLine[160];
  const size_t nRoom = sizeof(szLine) - 1 - (sizeof(kWipe) - 2);
  size_t nText = nRoom;
  // A line as wide as the terminal would wrap, and the next redraw could
  // no longer return to its start.
  const int nColumns = m_nColumns < 0 ? TerminalColumns(m_fd) : m_nColumns;
  if (nColumns > 1 && static_cast<size_t>(nColumns) - 1 < nText) {
    nText = static_cast<size_t>(nColumns) - 1;
  }
  szLine[0] = '\r';
  size_t n = 1 + Format(szLine + 1, nText + 1, nDone, m_nTotal,
                        nNowMs - m_nStartMs);
  // Erase what a longer line before it left behind.
  memcpy(szLine + n, kWipe + 1, sizeof(kWipe) - 2);
  n += sizeof(kWipe) - 2;
  Write(szLine, n);
  m_bShown = m_fd >= 0;
}

void CVtRosterProgress::Clear() {
  if (!m_bShown) {
    return;
  }
  m_bShown = false;
  Write(kWipe, sizeof(kWipe) - 1);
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

void CVtRosterProgress::WipeTerminalLine() {
  const int nSavedErrno = errno;
  struct termios tio;
  // tcgetattr rather than isatty: it is on the list of async-signal-safe
  // calls.
  if (tcgetattr(STDERR_FILENO, &tio) == 0) {
    ssize_t n;
    do {
      n = write(STDERR_FILENO, kWipe, sizeof(kWipe) - 1);
    } while (n < 0 && errno == EINTR);
  }
  errno = nSavedErrno;
}

void CVtRosterProgress::Write(const char* p, size_t n) {
  if (!vtplat::WriteAll(m_fd, p, n)) {
    // The terminal is gone or refuses: the run goes on without display.
    m_fd = -1;
  }
}
