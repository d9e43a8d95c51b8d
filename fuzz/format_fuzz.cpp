// Fuzz target: CString::Format. The input builds a format from the
// conversions the system uses (%s %d %i %u %x %X %o %c %f %e %g %ld with
// flags, widths and precisions; only combinations the C library defines)
// around literal text, and supplies the arguments. The result must be
// exactly what vsnprintf makes of the same format and arguments, the
// block must hold it (length, capacity, terminator), and a string that
// shared its old block with another must leave the other untouched.
// ASan watches that nothing is written past the block.
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "mx/mxformat_testing.h"
#include "mx/mxstr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum Kind { kInt, kUnsigned, kLong, kDouble, kText };

struct Arg {
  Kind kind;
  int i = 0;
  unsigned u = 0;
  long l = 0;
  double d = 0;
  std::string s;
};

struct Conversion {
  char letter;
  Kind kind;
  bool alternate;  // '#' defined for it
  bool zeroPad;    // '0' defined for it
  bool precision;  // a precision defined for it
};

const Conversion kConversions[] = {
    {'s', kText, false, false, true},   {'d', kInt, false, true, true},
    {'i', kInt, false, true, true},     {'u', kUnsigned, false, true, true},
    {'x', kUnsigned, true, true, true}, {'X', kUnsigned, true, true, true},
    {'o', kUnsigned, true, true, true}, {'c', kInt, false, false, false},
    {'f', kDouble, true, true, true},   {'e', kDouble, true, true, true},
    {'g', kDouble, true, true, true},   {'d', kLong, false, true, true},
};
constexpr int kConversionCount = sizeof kConversions / sizeof kConversions[0];
constexpr size_t kMaxArgs = 4;

void FormatInto(CString* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  s->FormatList(format, args);
  va_end(args);
}

// One formatting of a string that held text before (shared with another
// string or not), checked against the reference text. Kept out of the
// templates below: they are instantiated for every sequence of argument
// types, and only the two variadic calls need the types.
class Case {
 public:
  Case(const std::string& format, bool shared);
  const char* format() const { return format_; }
  CString* target() { return &s_; }
  void Verify(const std::string& expect) const;

 private:
  const char* format_;
  bool shared_;
  CString s_;
  CString other_;
};

Case::Case(const std::string& format, bool shared)
    : format_(format.c_str()),
      shared_(shared),
      s_("previous text"),
      other_(s_) {
  if (!shared) other_ = "independent";
}

void Case::Verify(const std::string& expect) const {
  const char* f = format_;
  const CStringHeader* h = s_.GetHeader();
  FUZZ_CHECK(std::string(static_cast<const char*>(s_)) == expect,
             "format \"%s\": got \"%s\", want \"%s\"", f,
             static_cast<const char*>(s_), expect.c_str());
  FUZZ_CHECK(h->nLength == static_cast<int>(expect.size()),
             "format \"%s\": length %d, want %zu", f, h->nLength,
             expect.size());
  FUZZ_CHECK(h->nLength <= h->nCapacity, "length %d above capacity %d",
             h->nLength, h->nCapacity);
  FUZZ_CHECK(static_cast<const char*>(s_)[h->nLength] == '\0', "no terminator");
  FUZZ_CHECK(!shared_ || other_ == "previous text", "the sharer changed");
}

template <typename... T>
void Check(const std::string& format, bool shared, T... values) {
  Case c(format, shared);
  std::string expect = ReferenceFormat(c.format(), values...);
  FormatInto(c.target(), c.format(), values...);
  c.Verify(expect);
}

template <typename... T>
void Dispatch(const std::string& format, bool shared,
              const std::vector<Arg>& args, size_t k, T... values) {
  if constexpr (sizeof...(T) == kMaxArgs) {
    Check(format, shared, values...);
  } else {
    if (k == args.size()) {
      Check(format, shared, values...);
      return;
    }
    const Arg& a = args[k];
    switch (a.kind) {
      case kInt: Dispatch(format, shared, args, k + 1, values..., a.i); break;
      case kUnsigned:
        Dispatch(format, shared, args, k + 1, values..., a.u);
        break;
      case kLong: Dispatch(format, shared, args, k + 1, values..., a.l); break;
      case kDouble:
        Dispatch(format, shared, args, k + 1, values..., a.d);
        break;
      case kText:
        Dispatch(format, shared, args, k + 1, values..., a.s.c_str());
        break;
    }
  }
}

// Literal text without '%' (a '%' would start a conversion of its own).
std::string Literal(FuzzInput& in) {
  std::string s = in.Text();
  for (char& c : s) {
    if (c == '%') c = '_';
  }
  return s;
}

int Number(FuzzInput& in) {
  uint8_t b = in.Byte();
  if (b < 200) return b % 40;
  if (b < 250) return in.Below(600);
  return in.Below(5000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  bool shared = in.Bool();
  std::string format;
  std::vector<Arg> args;
  int pieces = static_cast<int>(in.Below(10));
  for (int p = 0; p < pieces && !in.empty(); ++p) {
    uint8_t what = in.Byte() % 4;
    if (what == 0) {
      format += Literal(in);
      continue;
    }
    if (what == 1) {
      format += "%%";
      continue;
    }
    if (args.size() == kMaxArgs) continue;
    const Conversion& c = kConversions[in.Below(kConversionCount)];
    uint8_t flags = in.Byte();
    format += '%';
    if (flags & 1) format += '-';
    if ((flags & 2) && c.kind != kText && c.letter != 'c' &&
        c.kind != kUnsigned)
      format += '+';
    if ((flags & 4) && c.kind != kText && c.letter != 'c' &&
        c.kind != kUnsigned)
      format += ' ';
    if ((flags & 8) && c.alternate) format += '#';
    if ((flags & 16) && c.zeroPad) format += '0';
    if (flags & 32) format += std::to_string(1 + Number(in));
    if ((flags & 64) && c.precision) {
      format += '.';
      if (flags & 128) format += std::to_string(Number(in));
    }
    if (c.kind == kLong) format += 'l';
    format += c.letter;

    Arg a;
    a.kind = c.kind;
    switch (c.kind) {
      case kInt: a.i = c.letter == 'c' ? in.Byte() : in.I32(); break;
      case kUnsigned: a.u = in.U32(); break;
      case kLong: a.l = static_cast<long>(in.U64()); break;
      case kDouble: a.d = in.Double(); break;
      case kText: a.s = in.Text(in.Bool() ? 16 : 1); break;
    }
    args.push_back(a);
  }
  Dispatch(format, shared, args, 0);
  return 0;
}
