// vt_family_jail "FAMILY ..." PROGRAM ARGS...: runs PROGRAM with socket(2)
// refused (EAFNOSUPPORT) for every address family but those named, as a
// unit's RestrictAddressFamilies= does under systemd, so that a test can
// run the unit's ExecStart under the unit's filter where no systemd runs.
// Exit 126 when the filter cannot be installed or a name is unknown, 127
// when PROGRAM cannot be run.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(__x86_64__)
const unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
const unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this machine"
#endif

struct Family {
  const char* name;
  int number;
};
const Family kFamilies[] = {
    {"AF_UNIX", AF_UNIX},       {"AF_LOCAL", AF_LOCAL},
    {"AF_INET", AF_INET},       {"AF_INET6", AF_INET6},
    {"AF_NETLINK", AF_NETLINK}, {"AF_PACKET", AF_PACKET},
};

bool FamilyOf(const std::string& name, int* number) {
  for (const Family& f : kFamilies) {
    if (name == f.name) {
      *number = f.number;
      return true;
    }
  }
  return false;
}

sock_filter Statement(unsigned short code, unsigned k) {
  return sock_filter{code, 0, 0, k};
}
sock_filter Jump(unsigned short code, unsigned k, unsigned char jt,
                 unsigned char jf) {
  return sock_filter{code, jt, jf, k};
}

// socket(2) with a family not in allowed fails with EAFNOSUPPORT; every
// other call, and every call of another architecture, is let through.
bool RestrictFamilies(const std::vector<int>& allowed) {
  std::vector<sock_filter> program;
  const unsigned char n = static_cast<unsigned char>(allowed.size());
  program.push_back(
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  // Jumps count from the next instruction: the last two are the refusal
  // and the pass, at n + 5 and n + 6.
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0,
                         static_cast<unsigned char>(n + 4)));
  program.push_back(
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0,
                         static_cast<unsigned char>(n + 2)));
  program.push_back(
      Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
  for (unsigned char i = 0; i < n; ++i) {
    program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K,
                           static_cast<unsigned>(allowed[i]),
                           static_cast<unsigned char>(n - i), 0));
  }
  program.push_back(
      Statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & 0xffff)));
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vt_family_jail \"FAMILY ...\" PROGRAM ...\n");
    return 126;
  }
  std::vector<int> allowed;
  std::istringstream names(argv[1]);
  for (std::string name; names >> name;) {
    int number = 0;
    if (!FamilyOf(name, &number)) {
      std::fprintf(stderr, "vt_family_jail: unknown family %s\n", name.c_str());
      return 126;
    }
    allowed.push_back(number);
  }
  if (allowed.size() > 200 || !RestrictFamilies(allowed)) {
    std::fprintf(stderr, "vt_family_jail: filter not installed: %s\n",
                 std::strerror(errno));
    return 126;
  }
  execv(argv[2], argv + 2);
  std::fprintf(stderr, "vt_family_jail: %s: %s\n", argv[2],
               std::strerror(errno));
  return 127;
}
