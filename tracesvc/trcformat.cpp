#include "tracesvc/trcformat.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace vttrc {

int PriorityOf(unsigned level) {
  const int user = 1 * 8;
  if (level <= 1) return user + 5;
  if (level == 2) return user + 6;
  return user + 7;
}

namespace {

// The length of the thread id field ("%#x " of the trace entry points)
// that a record's text starts with, or 0 when it does not start with one.
size_t ThreadIdField(const char* message, size_t length) {
  size_t n = 0;
  if (length >= 2 && message[0] == '0' && message[1] == 'x') {
    n = 2;
    while (n < length && std::isxdigit(static_cast<unsigned char>(message[n])))
      ++n;
    if (n == 2) return 0;
  } else if (length >= 1 && message[0] == '0') {
    n = 1;  // "%#x" writes a zero id without its 0x
  } else {
    return 0;
  }
  return n < length && message[n] == ' ' ? n + 1 : 0;
}

}  // namespace

int PriorityOf(unsigned level, const char* message, size_t length) {
  const int user = 1 * 8;
  if (message != nullptr) {
    size_t skip = ThreadIdField(message, length);
    message += skip;
    length -= skip;
  }
  auto begins = [&](const char* word) {
    size_t n = std::strlen(word);
    return message != nullptr && length >= n &&
           std::strncmp(message, word, n) == 0;
  };
  if (begins("ERROR")) return user + 3;
  if (begins("WARNING")) return user + 4;
  return PriorityOf(level);
}

unsigned ParseThreshold(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  unsigned long long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 1;
    if (value <= UINT_MAX) value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  // 0 would silence even a failed run's errors; like the ini's level, it
  // asks for the default.
  if (value == 0) return 1;
  return value > UINT_MAX ? UINT_MAX : static_cast<unsigned>(value);
}

namespace {

// Appends to a bounded buffer; formatting by hand because a record is
// meant to cost little more than its send, and printf is a large share of
// that otherwise.
class Out {
 public:
  Out(char* buf, size_t size) : buf_(buf), size_(size) {}
  void Put(char c) {
    if (n_ + 1 < size_) buf_[n_] = c;
    ++n_;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  void Dec(unsigned long v) {
    char tmp[24];
    int i = 0;
    do {
      tmp[i++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    while (i) Put(tmp[--i]);
  }
  void Two(int v, char pad) {  // 0..99 in two columns
    Put(v >= 10 ? static_cast<char>('0' + v / 10 % 10) : pad);
    Put(static_cast<char>('0' + v % 10));
  }
  // The length, or -1 when it did not fit; the text is terminated either way.
  int End() {
    if (size_ == 0) return -1;
    buf_[n_ < size_ ? n_ : size_ - 1] = '\0';
    return n_ < size_ ? static_cast<int>(n_) : -1;
  }

 private:
  char* buf_;
  size_t size_;
  size_t n_ = 0;
};

}  // namespace

int FormatHead(char* buf, size_t size, unsigned level, const std::tm& when,
               const char* name, long pid, int channelCode, int priority) {
  // The month names must not follow the locale: syslog readers expect these.
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = when.tm_mon;
  if (month < 0 || month > 11) month = 0;
  Out o(buf, size);
  o.Put('<');
  if (priority < 0) priority = PriorityOf(level);
  o.Dec(static_cast<unsigned long>(priority));
  o.Put('>');
  o.Put(kMonths[month]);
  o.Put(' ');
  o.Two(when.tm_mday, ' ');
  o.Put(' ');
  o.Two(when.tm_hour, '0');
  o.Put(':');
  o.Two(when.tm_min, '0');
  o.Put(':');
  o.Two(when.tm_sec, '0');
  o.Put(' ');
  o.Put(name);
  o.Put('[');
  o.Dec(static_cast<unsigned long>(pid));
  o.Put("]: ");
  o.Put(static_cast<char>(channelCode));
  o.Put(' ');
  o.Dec(level);
  o.Put(' ');
  return o.End();
}

int FormatLineTag(char* buf, size_t size, unsigned line) {
  Out o(buf, size);
  o.Put('(');
  o.Dec(line);
  o.Put("): ");
  return o.End();
}

size_t MessageLength(const char* message, unsigned length) {
  size_t n = strnlen(message, length);
  while (n > 0 && (message[n - 1] == '\r' || message[n - 1] == '\n')) --n;
  return n;
}

bool BlankLineBreaks(char* text, size_t length) {
  bool any = false;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      text[i] = ' ';
      any = true;
    }
  }
  return any;
}

}  // namespace vttrc
