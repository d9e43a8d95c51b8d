#include "tracesvc/vttrcsvc.h"

#include "platform/clock.h"
#include "tracesvc/trcformat.h"
#include "tracesvc/trchandle.h"
#include "tracesvc/trctransport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

using vttrc::TrcHandle;

namespace {

// getpid() is a system call per record; the value is kept and asked again
// in a child process made by fork, whose id differs.
pid_t g_pid = 0;

void ForgetPidInChild() { g_pid = 0; }

pid_t CurrentPid() {
  if (g_pid == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr,
                                                  ForgetPidInChild) == 0;
    (void)registered;
    g_pid = ::getpid();
  }
  return g_pid;
}

// The broken-down local time of now. localtime_r costs about a fifth of a
// record's work in user space; records come many to a second, so the
// answer for the last second asked is kept (per thread, no lock).
void LocalTime(std::time_t now, std::tm* when) {
  thread_local bool t_kept = false;
  thread_local std::time_t t_second;
  thread_local std::tm t_when;
  if (!t_kept || now != t_second) {
    localtime_r(&now, &t_when);
    t_second = now;
    t_kept = true;
  }
  *when = t_when;
}

// A listener that stopped reading costs each waiting send the whole send
// timeout. After the first such send a channel stops waiting: its records
// go out while there is room and are counted while there is none, and the
// count is sent as a record of its own once a send goes through again, or
// when the channel is closed. So a run spends at most one send timeout on
// a stuck listener, and the reader still learns of the gap. A listener
// that reads by fits would get a count between every two records: the
// count goes out at most once a second, with the total lost since the
// channel opened, and once more at the close when records were lost since.
struct Backlog {
  int channel;
  unsigned long dropped;  // records lost since the last count was sent
  unsigned long total;    // records lost since the channel opened
  int channelCode;        // of the last record, for the closing count
  long long lastCountMs;  // monotonic time of the last count; -1 none yet
};

const long long kCountIntervalMs = 1000;

// Channels that stalled. Almost always empty: the flag spares a write on a
// healthy channel the lock.
std::mutex g_backlogLock;
Backlog g_backlogs[8];
size_t g_backlogCount = 0;
std::atomic<bool> g_anyStalled{false};

const char kLibraryFile[] = ".\\vttrcsvc";

Backlog* FindBacklog(int channel) {
  for (size_t i = 0; i < g_backlogCount; ++i)
    if (g_backlogs[i].channel == channel) return &g_backlogs[i];
  return nullptr;
}

void ForgetBacklog(int channel) {
  Backlog* b = FindBacklog(channel);
  if (b == nullptr) return;
  *b = g_backlogs[--g_backlogCount];
}

const char* SocketPath() {
  const char* path = std::getenv("VTSUITE_TRACE_SOCKET");
  return (path && *path) ? path : "/dev/log";
}

// Formats one datagram and hands it to the transport; returns what
// Transport::Send returns, or -1 when the head cannot be formatted.
int SendRecord(const TrcHandle& h, unsigned level, const char* sourceFile,
               unsigned line, int channelCode, const char* message,
               size_t messageLength, bool wait) {
  std::tm when;
  LocalTime(std::time(nullptr), &when);
  char head[vttrc::kHeadSize];
  int headLen = vttrc::FormatHead(
      head, sizeof head, level, when, h.name, static_cast<long>(CurrentPid()),
      channelCode, vttrc::PriorityOf(level, message, messageLength));
  char tag[32];
  int tagLen = vttrc::FormatLineTag(tag, sizeof tag, line);
  if (headLen < 0 || tagLen < 0) return -1;

  struct iovec parts[4];
  parts[0].iov_base = head;
  parts[0].iov_len = static_cast<size_t>(headLen);
  parts[1].iov_base = const_cast<char*>(sourceFile);
  parts[1].iov_len = std::strlen(sourceFile);
  parts[2].iov_base = tag;
  parts[2].iov_len = static_cast<size_t>(tagLen);
  parts[3].iov_base = const_cast<char*>(message);
  parts[3].iov_len = messageLength;
  return vttrc::CurrentTransport()->Send(h.channel, parts, 4, wait);
}

// Sends the count of a stalled channel's lost records without waiting;
// true when it went out (the count starts afresh), there was none, or the
// last one went out less than a second ago and atClose is false (the
// count then waits for a later record).
bool SendDroppedCount(const TrcHandle& h, Backlog* b, bool atClose) {
  if (b->dropped == 0) return true;
  const long long now = static_cast<long long>(
      vtplat::Clock::System()->NowMs());
  if (!atClose && b->lastCountMs >= 0 &&
      now - b->lastCountMs < kCountIntervalMs) {
    return true;
  }
  char text[160];
  int n = std::snprintf(text, sizeof text,
                        "WARNING: %lu trace records were dropped in all: the "
                        "trace service's listener did not read them in time.",
                        b->total);
  if (n < 0) return false;
  if (SendRecord(h, 1, kLibraryFile, static_cast<unsigned>(__LINE__),
                 b->channelCode, text, static_cast<size_t>(n), false) != 0) {
    return false;
  }
  b->dropped = 0;
  b->lastCountMs = now;
  return true;
}

// Sends one record of a channel that once stalled: without waiting, and
// after the count of what was lost before it. Returns 0 or -1.
int SendWithoutWaiting(const TrcHandle& h, unsigned level,
                       const char* sourceFile, unsigned line, int channelCode,
                       const char* message, size_t messageLength, Backlog* b) {
  b->channelCode = channelCode;
  int rc = -1;
  if (SendDroppedCount(h, b, false)) {
    rc = SendRecord(h, level, sourceFile, line, channelCode, message,
                    messageLength, false);
  } else {
    rc = vttrc::kSendFull;
  }
  if (rc == vttrc::kSendFull) {
    ++b->dropped;
    ++b->total;
  }
  return rc == 0 ? 0 : -1;
}

}  // namespace

extern "C" int VtTrcOpen(void* handle96, int /*zero*/,
                         const char* serviceName) {
  if (handle96 == nullptr) return -1;
  TrcHandle h;
  std::memset(&h, 0, sizeof h);
  int channel = vttrc::CurrentTransport()->Connect(SocketPath());
  if (channel < 0) {
    vttrc::StoreHandle(handle96, h);
    return -1;
  }
  {
    // A channel number of an earlier, closed channel starts unstalled.
    std::lock_guard<std::mutex> hold(g_backlogLock);
    ForgetBacklog(channel);
  }
  h.magic = vttrc::kHandleMagic;
  h.channel = channel;
  h.threshold = vttrc::ParseThreshold(std::getenv("VTSUITE_TRACE_LEVEL"));
  if (serviceName) std::strncpy(h.name, serviceName, sizeof h.name - 1);
  vttrc::StoreHandle(handle96, h);
  return 0;
}

extern "C" int VtTrcWrite(void* handle96, int /*zero*/, unsigned level,
                          const char* sourceFile, unsigned line, int /*two*/,
                          unsigned length, int channelCode, int /*reserved*/,
                          const char* message) {
  if (handle96 == nullptr) return -1;
  TrcHandle h = vttrc::LoadHandle(handle96);
  if (h.magic != vttrc::kHandleMagic) return -1;
  if (level > h.threshold) return 0;  // accepted, kept out of the system log
  h.name[sizeof h.name - 1] = '\0';
  if (sourceFile == nullptr) sourceFile = "";
  if (message == nullptr) message = "";
  size_t messageLength = vttrc::MessageLength(message, length);
  // A line break inside a record would let its text start a line of its
  // own in the log; such a text goes out with blanks instead, from a copy
  // (every other record is sent from the caller's memory).
  std::string fileCopy;
  std::string messageCopy;
  try {
    if (std::strpbrk(sourceFile, "\r\n") != nullptr) {
      fileCopy = sourceFile;
      vttrc::BlankLineBreaks(fileCopy.data(), fileCopy.size());
      sourceFile = fileCopy.c_str();
    }
    if (std::memchr(message, '\r', messageLength) != nullptr ||
        std::memchr(message, '\n', messageLength) != nullptr) {
      messageCopy.assign(message, messageLength);
      vttrc::BlankLineBreaks(messageCopy.data(), messageLength);
      message = messageCopy.c_str();
    }
  } catch (const std::bad_alloc&) {
    return -1;  // the record is lost rather than sent forged
  }

  if (g_anyStalled.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(g_backlogLock);
    Backlog* b = FindBacklog(h.channel);
    if (b != nullptr) {
      return SendWithoutWaiting(h, level, sourceFile, line, channelCode,
                                message, messageLength, b);
    }
  }
  int rc = SendRecord(h, level, sourceFile, line, channelCode, message,
                      messageLength, true);
  if (rc != vttrc::kSendFull) return rc;
  std::lock_guard<std::mutex> hold(g_backlogLock);
  Backlog* b = FindBacklog(h.channel);
  if (b == nullptr && g_backlogCount < sizeof g_backlogs / sizeof *g_backlogs) {
    b = &g_backlogs[g_backlogCount++];
    *b = Backlog{h.channel, 0, 0, channelCode, -1};
    g_anyStalled.store(true, std::memory_order_release);
  }
  if (b != nullptr) {
    ++b->dropped;
    ++b->total;
  }
  return -1;
}

extern "C" int VtTrcGetThreshold(const void* handle96, int /*zero*/,
                                 unsigned* threshold) {
  if (handle96 == nullptr || threshold == nullptr) return -1;
  TrcHandle h = vttrc::LoadHandle(handle96);
  if (h.magic != vttrc::kHandleMagic) return -1;
  *threshold = h.threshold;
  return 0;
}

extern "C" int VtTrcClose(void* handle96, int /*zero*/) {
  if (handle96 == nullptr) return -1;
  TrcHandle h = vttrc::LoadHandle(handle96);
  if (h.magic != vttrc::kHandleMagic) return -1;
  if (g_anyStalled.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(g_backlogLock);
    Backlog* b = FindBacklog(h.channel);
    if (b != nullptr) {
      h.name[sizeof h.name - 1] = '\0';
      SendDroppedCount(h, b, true);  // the last chance to tell of the loss
      ForgetBacklog(h.channel);
    }
  }
  vttrc::CurrentTransport()->Disconnect(h.channel);
  // A cleared area cannot reach the released channel again.
  std::memset(handle96, 0, VTTRC_HANDLE_SIZE);
  return 0;
}
