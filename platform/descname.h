// Names of the process's own descriptors: /dev/stdout, /dev/stderr,
// /dev/stdin, /dev/fd/N, /proc/self/fd/N (and /proc/<own pid>/fd/N,
// /proc/thread-self/fd/N). Writing "to" one of them means writing to the
// descriptor, whatever it leads to: a terminal, a pipe or a file.
//
// These look at the real file system, never through the Env: which names
// the kernel gives the process's descriptors is not a file's content.
#ifndef VT_PLATFORM_DESCNAME_H
#define VT_PLATFORM_DESCNAME_H

#include <string>

namespace vtplat {

// The descriptor number that path (mapped) names, directly or through
// links that lead to such a name; -1 when it names none (also when a link
// on the way cannot be read, or the chain is longer than the system's).
int DescriptorBehindName(const std::string& path);

// True when the directory that holds path's last entry is, once resolved,
// /dev or /proc or lies below one of them.
bool InSystemTree(const std::string& path);

}  // namespace vtplat

#endif
