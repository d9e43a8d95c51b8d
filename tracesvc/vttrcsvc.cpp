#include "tracesvc/vttrcsvc.h"

#include "tracesvc/trcformat.h"
#include "tracesvc/trchandle.h"
#include "tracesvc/trctransport.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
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

const char* SocketPath() {
  const char* path = std::getenv("VTSUITE_TRACE_SOCKET");
  return (path && *path) ? path : "/dev/log";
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

  std::tm when;
  LocalTime(std::time(nullptr), &when);
  char head[vttrc::kHeadSize];
  int headLen = vttrc::FormatHead(head, sizeof head, level, when, h.name,
                                  static_cast<long>(CurrentPid()), channelCode);
  char tag[32];
  int tagLen = vttrc::FormatLineTag(tag, sizeof tag, line);
  if (headLen < 0 || tagLen < 0) return -1;

  if (sourceFile == nullptr) sourceFile = "";
  if (message == nullptr) message = "";
  struct iovec parts[4];
  parts[0].iov_base = head;
  parts[0].iov_len = static_cast<size_t>(headLen);
  parts[1].iov_base = const_cast<char*>(sourceFile);
  parts[1].iov_len = std::strlen(sourceFile);
  parts[2].iov_base = tag;
  parts[2].iov_len = static_cast<size_t>(tagLen);
  parts[3].iov_base = const_cast<char*>(message);
  parts[3].iov_len = vttrc::MessageLength(message, length);
  return vttrc::CurrentTransport()->Send(h.channel, parts, 4);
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
  vttrc::CurrentTransport()->Disconnect(h.channel);
  // A cleared area cannot reach the released channel again.
  std::memset(handle96, 0, VTTRC_HANDLE_SIZE);
  return 0;
}
