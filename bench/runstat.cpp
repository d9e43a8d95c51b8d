// Runs a command and reports its wall time and peak resident set size, for
// the end-to-end benchmark script (no dependency on GNU time).
//
//   vt_runstat COMMAND [ARGS...]
//   -> on stderr: "runstat: wall_ms=<ms> maxrss_kb=<kB> status=<exit code>"
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s COMMAND [ARGS...]\n", argv[0]);
    return 127;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("fork");
    return 127;
  }
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) != pid) {
    perror("wait4");
    return 127;
  }
  double ms = std::chrono::duration<double, std::milli>(
                  std::chrono::steady_clock::now() - start)
                  .count();
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(stderr, "runstat: wall_ms=%.1f maxrss_kb=%ld status=%d\n", ms,
          ru.ru_maxrss, code);
  return code;
}
