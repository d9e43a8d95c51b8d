// One trace record in file mode against a plain loop of the system calls a
// record costs (stat, open, seek, three writes, close) on the same file,
// and against a loop of exactly the calls a record makes today
// (File/RecordCalls); one record in service mode against a bare send loop
// to the same listener. Compare the pairs: File/Record : File/Syscalls,
// File/Record : File/RecordCalls and Service/Record : Service/Send.
#include "trace/nmtrc.h"
#include "trace/trace_test_util.h"
#include "tracesvc/dgramlistener_testing.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

const char kFormat[] = "GetNodeInfo() end. (oid=%s RC=%d)\r\n";
const char kOid[] = "1.3.6.1.4.1.231.2.10";
const char kTraceFile[] = "NM01_GUI/VtTrace4.txt";

// A record as the writer stores it, for the plain loop.
const char kStamp[] = "2024/01/02 03:04:05:678 ";
const char kLocation[] = "vtroster(51)      : ";
const char kMessage[] =
    "0x1234 GetNodeInfo() end. (oid=1.3.6.1.4.1.231.2.10 RC=0)\r\r\n";

void FileRecord(benchmark::State& state) {
  TraceScenario sc;
  sc.WriteIni(1, 0, 4000000000u);  // no rotation while measuring
  if (NMtrcInit(1, nullptr) != 1) {
    state.SkipWithError("file mode set-up failed");
    return;
  }
  for (auto _ : state) NMtrcPrint(4, 1, ".\\vtroster", 51, kFormat, kOid, 0);
}
BENCHMARK(FileRecord)->Name("File/Record");

void FileSyscalls(benchmark::State& state) {
  TraceScenario sc;
  ::mkdir("NM01_GUI", 0755);
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(::stat(kTraceFile, &st));
    int fd = ::open(kTraceFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                    0666);
    ::lseek(fd, 0, SEEK_END);
    benchmark::DoNotOptimize(::write(fd, kStamp, sizeof kStamp - 1));
    benchmark::DoNotOptimize(::write(fd, kLocation, sizeof kLocation - 1));
    benchmark::DoNotOptimize(::write(fd, kMessage, sizeof kMessage - 1));
    ::close(fd);
  }
}
BENCHMARK(FileSyscalls)->Name("File/Syscalls");

// The system calls a record makes today, one for one: the writer looks at
// the path without following a link, opens it neither following nor
// waiting, checks that it opened a regular file, clears the non-blocking
// flag, and its text stream hands the whole record to the kernel in one
// write at the close.
void FileRecordCalls(benchmark::State& state) {
  TraceScenario sc;
  ::mkdir("NM01_GUI", 0755);
  std::string record = std::string(kStamp) + kLocation + kMessage;
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(
        ::fstatat(AT_FDCWD, kTraceFile, &st, AT_SYMLINK_NOFOLLOW));
    int fd = ::open(kTraceFile,
                    O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW |
                        O_CLOEXEC,
                    0666);
    benchmark::DoNotOptimize(::fstat(fd, &st));
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    benchmark::DoNotOptimize(::fcntl(fd, F_GETFL));
    benchmark::DoNotOptimize(::fstat(fd, &st));
    ::lseek(fd, 0, SEEK_END);
    benchmark::DoNotOptimize(::write(fd, record.data(), record.size()));
    ::close(fd);
  }
}
BENCHMARK(FileRecordCalls)->Name("File/RecordCalls");

// A listener that a thread keeps draining, so that neither loop meets a
// full queue.
class DrainedListener {
 public:
  DrainedListener() : drain_([this] { Drain(); }) {}
  ~DrainedListener() {
    stop_ = true;
    drain_.join();
  }
  const std::string& path() const { return listener_.path(); }

 private:
  void Drain() {
    char buf[65536];
    while (!stop_) {
      pollfd p{listener_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 10) == 1) ::recv(listener_.fd(), buf, sizeof buf, 0);
    }
  }
  vttrc::DatagramListener listener_;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

void ServiceRecord(benchmark::State& state) {
  DrainedListener listener;
  ::setenv("VTSUITE_TRACE_SOCKET", listener.path().c_str(), 1);
  ::setenv("VTSUITE_TRACE_LEVEL", "3", 1);
  {
    TraceScenario sc;  // no ini: service mode
    if (NMtrcInit(1, nullptr) != 1) {
      state.SkipWithError("service open failed");
    } else {
      for (auto _ : state)
        NMtrcPrint(4, 1, ".\\vtroster", 51, kFormat, kOid, 0);
    }
  }
  ::unsetenv("VTSUITE_TRACE_SOCKET");
  ::unsetenv("VTSUITE_TRACE_LEVEL");
}
BENCHMARK(ServiceRecord)->Name("Service/Record");

void ServiceSend(benchmark::State& state) {
  DrainedListener listener;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, listener.path().c_str(),
               sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("connect failed");
    ::close(fd);
    return;
  }
  const std::string datagram =
      "<13>Jan  2 03:04:05 DoRadove[12345]: g 1 .\\vtroster(51): "
      "0x1234 GetNodeInfo() end. (oid=1.3.6.1.4.1.231.2.10 RC=0)";
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL));
  ::close(fd);
}
BENCHMARK(ServiceSend)->Name("Service/Send");

}  // namespace

BENCHMARK_MAIN();
