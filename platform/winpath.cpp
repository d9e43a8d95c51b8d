#include "platform/winpath.h"

namespace vtplat {

std::string MapPath(const char* path) {
  if (path == nullptr) return std::string();
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace vtplat
