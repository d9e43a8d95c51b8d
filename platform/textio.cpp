#include "platform/textio.h"

#include "platform/env.h"
#include "platform/winpath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

// One text-mode stream: the binary stream below it and the input state
// that must survive between reads (a CR whose partner may be the first
// byte of the next chunk).
struct TextCookie {
  FILE* raw;
  bool pendingCr;
  size_t rpos;
  size_t rlen;
  unsigned char rbuf[4096];
};

ssize_t TextRead(void* c, char* buf, size_t size) {
  TextCookie* tc = static_cast<TextCookie*>(c);
  size_t out = 0;
  while (out < size) {
    if (tc->rpos == tc->rlen) {
      if (out > 0) break;  // hand over what we have rather than block
      size_t n = std::fread(tc->rbuf, 1, sizeof tc->rbuf, tc->raw);
      if (n == 0) {
        if (std::ferror(tc->raw)) return -1;
        if (tc->pendingCr) {
          tc->pendingCr = false;
          buf[out++] = '\r';
        }
        break;  // end of file
      }
      tc->rpos = 0;
      tc->rlen = n;
    }
    unsigned char ch = tc->rbuf[tc->rpos];
    if (tc->pendingCr) {
      tc->pendingCr = false;
      if (ch == '\n') {
        ++tc->rpos;
        buf[out++] = '\n';
      } else {
        buf[out++] = '\r';  // a lone CR stays; ch is looked at again
      }
      continue;
    }
    if (ch == '\r') {
      ++tc->rpos;
      tc->pendingCr = true;
      continue;
    }
    // Copy the run up to the next CR in one go.
    size_t avail = tc->rlen - tc->rpos;
    size_t room = size - out;
    size_t n = avail < room ? avail : room;
    const void* cr = std::memchr(tc->rbuf + tc->rpos, '\r', n);
    if (cr)
      n = static_cast<size_t>(static_cast<const unsigned char*>(cr) -
                              (tc->rbuf + tc->rpos));
    std::memcpy(buf + out, tc->rbuf + tc->rpos, n);
    out += n;
    tc->rpos += n;
  }
  return static_cast<ssize_t>(out);
}

// Must consume all of buf or report the short count: anything less than
// size marks the stream in error, and errno stays as the write left it.
ssize_t TextWrite(void* c, const char* buf, size_t size) {
  TextCookie* tc = static_cast<TextCookie*>(c);
  char tmp[8192];
  size_t done = 0;
  while (done < size) {
    size_t t = 0;
    size_t taken = 0;
    // A run up to the next line feed is copied at once, not byte by byte;
    // each run leaves room for the CR LF that may end it.
    while (done + taken < size && t + 2 <= sizeof tmp) {
      const char* from = buf + done + taken;
      const size_t n = std::min(size - done - taken, sizeof tmp - t - 1);
      const void* lf = std::memchr(from, '\n', n);
      const size_t run = lf != nullptr
                             ? static_cast<size_t>(
                                   static_cast<const char*>(lf) - from)
                             : n;
      std::memcpy(tmp + t, from, run);
      t += run;
      taken += run;
      if (lf != nullptr) {
        tmp[t++] = '\r';
        tmp[t++] = '\n';
        ++taken;
      }
    }
    size_t w = std::fwrite(tmp, 1, t, tc->raw);
    if (w != t) {
      // Count the source bytes whose translation reached the file.
      size_t i = 0;
      size_t consumed = 0;
      while (i < w) {
        size_t need = buf[done + consumed] == '\n' ? 2 : 1;
        if (i + need > w) break;
        i += need;
        ++consumed;
      }
      if (errno == 0) errno = EIO;
      return static_cast<ssize_t>(done + consumed);
    }
    done += taken;
  }
  return static_cast<ssize_t>(size);
}

int TextSeek(void* c, off64_t* pos, int whence) {
  TextCookie* tc = static_cast<TextCookie*>(c);
  off64_t off = *pos;
  if (whence == SEEK_CUR) {
    // The bytes read ahead into our buffer are not yet consumed.
    off64_t here = ftello64(tc->raw);
    if (here < 0) return -1;
    here -= static_cast<off64_t>(tc->rlen - tc->rpos) + (tc->pendingCr ? 1 : 0);
    off += here;
    whence = SEEK_SET;
  }
  if (fseeko64(tc->raw, off, whence) != 0) return -1;
  tc->rpos = tc->rlen = 0;
  tc->pendingCr = false;
  off64_t now = ftello64(tc->raw);
  if (now < 0) return -1;
  *pos = now;
  return 0;
}

int TextClose(void* c) {
  TextCookie* tc = static_cast<TextCookie*>(c);
  int rc = std::fclose(tc->raw);
  delete tc;
  return rc == 0 ? 0 : -1;
}

// Parses a mode of the letters r w a + b t, and x after w or a when
// allowX. Returns false for anything else. On success *binary says whether
// 'b' was given and rawMode is the mode for the binary stream below.
bool ParseMode(const char* mode, bool allowX, bool* binary,
               std::string* rawMode) {
  if (mode == nullptr) return false;
  char base = mode[0];
  if (base != 'r' && base != 'w' && base != 'a') return false;
  bool plus = false, b = false, t = false, x = false;
  for (const char* p = mode + 1; *p; ++p) {
    switch (*p) {
      case '+':
        if (plus) return false;
        plus = true;
        break;
      case 'b':
        if (b || t) return false;
        b = true;
        break;
      case 't':
        if (b || t) return false;
        t = true;
        break;
      case 'x':
        if (x || !allowX || base == 'r') return false;
        x = true;
        break;
      default: return false;
    }
  }
  *binary = b;
  rawMode->assign(1, base);
  if (plus) rawMode->push_back('+');
  rawMode->push_back('b');
  if (x) rawMode->push_back('x');
  return true;
}

FILE* Open(const char* path, const char* mode, bool regular) {
  bool binary = false;
  std::string rawMode;
  if (path == nullptr || !ParseMode(mode, regular, &binary, &rawMode)) {
    errno = EINVAL;
    return nullptr;
  }
  std::string mapped = vtplat::MapPath(path);
  vtplat::Env* env = vtplat::CurrentEnv();
  FILE* raw = regular ? env->OpenRegularFile(mapped.c_str(), rawMode.c_str())
                      : env->OpenFile(mapped.c_str(), rawMode.c_str());
  if (raw == nullptr) return nullptr;
  return vt_fadopt(raw, mode);
}

}  // namespace

FILE* vt_fopen(const char* path, const char* mode) {
  return Open(path, mode, false);
}

FILE* vt_fopen_regular(const char* path, const char* mode) {
  return Open(path, mode, true);
}

FILE* vt_fadopt(FILE* raw, const char* mode) {
  bool binary = false;
  std::string rawMode;
  if (!ParseMode(mode, true, &binary, &rawMode)) {
    std::fclose(raw);
    errno = EINVAL;
    return nullptr;
  }
  if (binary) return raw;
  // The text stream above buffers; the binary one below must not, so that a
  // failed write shows at the call that made it (fflush, fclose) and not
  // later or never.
  std::setvbuf(raw, nullptr, _IONBF, 0);
  // The exclusive creation is done; the stream itself only reads or writes.
  std::string::size_type x = rawMode.find('x');
  if (x != std::string::npos) rawMode.erase(x, 1);

  TextCookie* tc = new TextCookie;
  tc->raw = raw;
  tc->pendingCr = false;
  tc->rpos = tc->rlen = 0;
  cookie_io_functions_t io;
  io.read = TextRead;
  io.write = TextWrite;
  io.seek = TextSeek;
  io.close = TextClose;
  FILE* fp = fopencookie(tc, rawMode.c_str(), io);
  if (fp == nullptr) {
    int err = errno;
    std::fclose(raw);
    delete tc;
    errno = err;
  }
  return fp;
}
