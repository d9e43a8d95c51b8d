// Run by mxfork_test: forks while another thread makes the process's first
// allocation of the foundation heap, and checks that the child can still
// allocate. The first allocation happens once per process, so every attempt
// is made in a fresh helper process forked from this one, which itself
// never allocates from the heap.
//
//   vt_mx_forkrace ATTEMPTS
//
// Exits 0 when every child allocated and ended; otherwise prints how many
// did not (hung children are ended by their alarm) and exits 1.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "mx/mxalloc.h"

namespace {

constexpr unsigned kChildSeconds = 2;

// A child that allocates and frees one small block; a deadlock in it ends
// with SIGALRM.
[[noreturn]] void Child() {
  alarm(kChildSeconds);
  void* block = MxAlloc(16);
  MxFree(block);
  _exit(block != nullptr ? 0 : 2);
}

// One attempt: a thread makes the first allocation while this thread
// forks, a little later each attempt so that the fork falls before, into
// and after the making of the pool. 0 when the child ended well.
int Attempt(int attempt) {
  std::atomic<bool> go{false};
  std::thread first([&go] {
    while (!go.load(std::memory_order_acquire)) {
    }
    MxFree(MxAlloc(16));
  });
  go.store(true, std::memory_order_release);
  for (volatile int spin = 0; spin < (attempt % 64) * 40; spin = spin + 1) {
  }
  pid_t child = fork();
  if (child == 0) Child();
  first.join();
  if (child < 0) return 3;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return 3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int attempts = argc > 1 ? std::atoi(argv[1]) : 500;
  int failed = 0;
  for (int i = 0; i < attempts; ++i) {
    pid_t helper = fork();
    if (helper == 0) _exit(Attempt(i));
    int status = 0;
    if (helper < 0 || waitpid(helper, &status, 0) != helper ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  if (failed != 0) {
    std::printf("%d of %d children could not allocate after the fork\n", failed,
                attempts);
    return 1;
  }
  return 0;
}
