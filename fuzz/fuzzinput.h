// FuzzInput: takes typed values off the front of a fuzzer's byte string.
// Every taker is total: once the bytes run out it gives zeros and empty
// strings, so a target never needs to test for the end itself.
#ifndef VT_FUZZ_FUZZINPUT_H
#define VT_FUZZ_FUZZINPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : p_(data), left_(size) {}

  bool empty() const { return left_ == 0; }
  size_t left() const { return left_; }

  uint8_t Byte() {
    if (left_ == 0) return 0;
    --left_;
    return *p_++;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint64_t U64() { return (static_cast<uint64_t>(U32()) << 32) | U32(); }
  // A value in [0, n) (n > 0), from one byte when n fits in one.
  uint32_t Below(uint32_t n) {
    if (n <= 256) return Byte() % n;
    return U32() % n;
  }
  bool Bool() { return (Byte() & 1) != 0; }
  double Double() {
    uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A length byte (scaled by unit) followed by that many bytes.
  std::string Bytes(size_t unit = 1) {
    size_t n = static_cast<size_t>(Byte()) * unit;
    return Take(n);
  }
  // The same without NUL bytes (they become 'N'), for C strings.
  std::string Text(size_t unit = 1) {
    std::string s = Bytes(unit);
    for (char& c : s) {
      if (c == '\0') c = 'N';
    }
    return s;
  }
  std::string Take(size_t n) {
    if (n > left_) n = left_;
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return s;
  }
  std::string Rest() { return Take(left_); }

 private:
  const uint8_t* p_;
  size_t left_;
};

#endif  // VT_FUZZ_FUZZINPUT_H
