// Per-thread figures of a benchmarked program, without changing it: loaded
// with LD_PRELOAD, it appends one line per thread to the file named by
// VT_THREADSTAT_OUT:
//
//   <main|thread> <tid> <user_us> <sys_us> <voluntary> <involuntary>
//
// (CPU time and context switches of that thread alone, RUSAGE_THREAD).
// A thread that ends writes its line as it ends (a thread-specific value's
// destructor, so pthread_exit is covered too); the threads still running
// when the process exits (the main thread among them) are read from
// /proc/self/task at exit. A process that ends by _exit or a signal
// writes only the lines of the threads that had ended.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace {

pthread_key_t g_key;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

long Tid() { return syscall(SYS_gettid); }

void Append(const char* line, size_t len) {
  const char* path = std::getenv("VT_THREADSTAT_OUT");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line with O_APPEND: lines of threads ending at once do
  // not interleave.
  if (write(fd, line, len) < 0) {
  }
  close(fd);
}

void WriteOwn() {
  rusage ru{};
  if (getrusage(RUSAGE_THREAD, &ru) != 0) return;
  char line[160];
  const long tid = Tid();
  const int n = std::snprintf(
      line, sizeof line, "%s %ld %ld %ld %ld %ld\n",
      tid == getpid() ? "main" : "thread", tid,
      ru.ru_utime.tv_sec * 1000000L + ru.ru_utime.tv_usec,
      ru.ru_stime.tv_sec * 1000000L + ru.ru_stime.tv_usec, ru.ru_nvcsw,
      ru.ru_nivcsw);
  if (n > 0) Append(line, static_cast<size_t>(n));
}

void ThreadEnds(void* start) {
  WriteOwn();
  std::free(start);
}

void MakeKey() { pthread_key_create(&g_key, ThreadEnds); }

struct Start {
  void* (*fn)(void*);
  void* arg;
};

// The block goes with the thread's end, not its start: a free as the
// thread's first call into malloc would set up its arena and cache before
// the program's own first allocation does, and that alone moved the
// measured wall times by 5 to 12 % (bench/README.md).
void* Trampoline(void* p) {
  const Start s = *static_cast<Start*>(p);
  pthread_setspecific(g_key, p);
  return s.fn(s.arg);
}

// A live thread other than the caller, from /proc: CPU from stat
// (clock ticks), context switches from status.
void WriteTask(long tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return;
  char buf[1024];
  const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[got] = '\0';
  // Fields after the command name (which may hold blanks) start at ")".
  const char* p = std::strrchr(buf, ')');
  unsigned long utime = 0, stime = 0;
  if (p == nullptr ||
      std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                  &utime, &stime) != 2)
    return;
  std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
  f = std::fopen(path, "re");
  if (f == nullptr) return;
  long vol = 0, invol = 0;
  char l[256];
  while (std::fgets(l, sizeof l, f) != nullptr) {
    std::sscanf(l, "voluntary_ctxt_switches: %ld", &vol);
    std::sscanf(l, "nonvoluntary_ctxt_switches: %ld", &invol);
  }
  std::fclose(f);
  const long tick = sysconf(_SC_CLK_TCK);
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%s %ld %ld %ld %ld %ld\n",
                              tid == getpid() ? "main" : "thread", tid,
                              static_cast<long>(utime) * 1000000L / tick,
                              static_cast<long>(stime) * 1000000L / tick, vol,
                              invol);
  if (n > 0) Append(line, static_cast<size_t>(n));
}

__attribute__((destructor)) void AtExit() {
  const long self = Tid();
  WriteOwn();
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const long tid = std::strtol(e->d_name, nullptr, 10);
    if (tid > 0 && tid != self) WriteTask(tid);
  }
  closedir(d);
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*fn)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                         void*);
  static Create real = reinterpret_cast<Create>(
      dlsym(RTLD_NEXT, "pthread_create"));
  pthread_once(&g_once, MakeKey);
  auto* s = static_cast<Start*>(std::malloc(sizeof(Start)));
  if (s == nullptr) return real(thread, attr, fn, arg);
  s->fn = fn;
  s->arg = arg;
  const int rc = real(thread, attr, Trampoline, s);
  if (rc != 0) std::free(s);
  return rc;
}
