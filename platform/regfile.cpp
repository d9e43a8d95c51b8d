#include "platform/regfile.h"

#include <cstdint>
#include <cstring>

#include "platform/asciicase.h"

namespace vtplat {

namespace {

typedef std::string::size_type Pos;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string TrimBlanks(const std::string& s) {
  Pos b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string StripTrailingBackslashes(std::string s) {
  while (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16LE code units as UTF-8, one for one: a zero unit is a zero byte,
// so terminators carry over. An unpaired surrogate, and an odd last byte,
// become U+FFFD; the text after it is still converted.
std::string Utf16LeToUtf8(const unsigned char* u, size_t len) {
  std::string out;
  out.reserve(len / 2);
  size_t i = 0;
  while (i + 1 < len) {
    uint32_t w = u[i] | (u[i + 1] << 8);
    i += 2;
    if (w >= 0xD800 && w <= 0xDBFF && i + 1 < len) {
      uint32_t w2 = u[i] | (u[i + 1] << 8);
      if (w2 >= 0xDC00 && w2 <= 0xDFFF) {
        i += 2;
        AppendUtf8(&out, 0x10000 + ((w - 0xD800) << 10) + (w2 - 0xDC00));
        continue;
      }
    }
    AppendUtf8(&out, (w >= 0xD800 && w <= 0xDFFF) ? 0xFFFD : w);
  }
  if (i < len) AppendUtf8(&out, 0xFFFD);
  return out;
}

// The text as bytes: UTF-16LE (with its mark) becomes UTF-8, a UTF-8 mark
// is dropped.
std::string Decode(const char* text, size_t len) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(text);
  if (len >= 2 && u[0] == 0xFF && u[1] == 0xFE)
    return Utf16LeToUtf8(u + 2, len - 2);
  if (len >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
    return std::string(text + 3, len - 3);
  }
  return std::string(text, len);
}

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> lines;
  Pos start = 0;
  while (start < s.size()) {
    Pos nl = s.find('\n', start);
    Pos end = nl == std::string::npos ? s.size() : nl;
    Pos e = end;
    if (e > start && s[e - 1] == '\r') --e;
    lines.push_back(s.substr(start, e - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Reads a quoted string at s[*i] == '"' with the escapes \\ and \". On
// success *i is past the closing quote.
bool ParseQuoted(const std::string& s, Pos* i, std::string* out) {
  Pos p = *i + 1;
  out->clear();
  while (p < s.size()) {
    char c = s[p];
    if (c == '"') {
      *i = p + 1;
      return true;
    }
    if (c == '\\') {
      if (p + 1 >= s.size()) return false;
      char n = s[p + 1];
      if (n != '\\' && n != '"') return false;
      out->push_back(n);
      p += 2;
      continue;
    }
    out->push_back(c);
    ++p;
  }
  return false;  // no closing quote
}

bool RestIsBlank(const std::string& s, Pos i) {
  for (; i < s.size(); ++i) {
    if (!IsBlank(s[i])) return false;
  }
  return true;
}

// "01,ab, 7" -> bytes. An empty list is zero bytes; one trailing comma is
// allowed (it is what a continued line leaves).
bool ParseHexList(const std::string& list, std::string* out) {
  out->clear();
  std::string s = TrimBlanks(list);
  if (s.empty()) return true;
  if (s.back() == ',') s.pop_back();
  Pos start = 0;
  for (;;) {
    Pos comma = s.find(',', start);
    std::string tok = TrimBlanks(s.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start));
    if (tok.empty() || tok.size() > 2) return false;
    int v = 0;
    for (char c : tok) {
      int d = HexDigit(c);
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<char>(v));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// The data part after '=': fills type and data, or returns false.
// wideStrings: the file is a Version 5.00 export, whose hex string types
// hold UTF-16LE.
bool ParseData(const std::string& d, bool wideStrings, DWORD* type,
               std::string* data) {
  if (!d.empty() && d[0] == '"') {
    Pos i = 0;
    std::string text;
    if (!ParseQuoted(d, &i, &text) || !RestIsBlank(d, i)) return false;
    *type = REG_SZ;
    *data = text;
    data->push_back('\0');
    return true;
  }
  if (AsciiIStartsWith(d, "dword:")) {
    std::string digits = TrimBlanks(d.substr(6));
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (char c : digits) {
      int h = HexDigit(c);
      if (h < 0) return false;
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    *type = REG_DWORD;
    data->assign(4, '\0');
    for (int k = 0; k < 4; ++k)
      (*data)[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    return true;
  }
  if (AsciiIStartsWith(d, "hex:")) {
    *type = REG_BINARY;
    return ParseHexList(d.substr(4), data);
  }
  if (AsciiIStartsWith(d, "hex(")) {
    Pos close = d.find(')', 4);
    if (close == std::string::npos || close == 4 || close - 4 > 8) return false;
    if (close + 1 >= d.size() || d[close + 1] != ':') return false;
    uint32_t t = 0;
    for (Pos k = 4; k < close; ++k) {
      int h = HexDigit(d[k]);
      if (h < 0) return false;
      t = (t << 4) | static_cast<uint32_t>(h);
    }
    *type = t;
    if (!ParseHexList(d.substr(close + 2), data)) return false;
    // regedit writes the string types of a Version 5.00 file as UTF-16LE;
    // they are handed over as the same text would be in quotes.
    if (wideStrings &&
        (t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ)) {
      *data = Utf16LeToUtf8(
          reinterpret_cast<const unsigned char*>(data->data()), data->size());
    }
    return true;
  }
  return false;  // includes "-" (deletion)
}

bool IsHexData(const std::string& d) {
  return AsciiIStartsWith(d, "hex:") || AsciiIStartsWith(d, "hex(");
}

// Splits a value line into its name and data text. False if the line is no
// value line.
bool SplitValueLine(const std::string& line, std::string* name,
                    std::string* data) {
  Pos i = 0;
  if (line[0] == '@') {
    name->clear();
    i = 1;
  } else if (line[0] == '"') {
    if (!ParseQuoted(line, &i, name)) return false;
  } else {
    return false;
  }
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  *data = line.substr(i);
  return true;
}

void Store(std::vector<RegValue>* values, RegValue v) {
  for (RegValue& old : *values) {
    if (AsciiIEquals(old.name, v.name)) {
      old = std::move(v);
      return;
    }
  }
  values->push_back(std::move(v));
}

}  // namespace

namespace {

const char kHeader5[] = "Windows Registry Editor Version 5.00";
const char kHeader4[] = "REGEDIT4";

}  // namespace

bool IsRegExport(const char* text, size_t len) {
  if (text == nullptr || len == 0) return false;
  std::vector<std::string> lines = SplitLines(Decode(text, len));
  if (lines.empty()) return false;
  std::string header = TrimBlanks(lines[0]);
  return header == kHeader5 || header == kHeader4;
}

RegKeyData ReadRegKey(const char* text, size_t len,
                      const std::string& keyPath) {
  RegKeyData result;
  if (text == nullptr || len == 0) return result;
  std::vector<std::string> lines = SplitLines(Decode(text, len));
  if (lines.empty()) return result;
  std::string header = TrimBlanks(lines[0]);
  const bool wideStrings = header == kHeader5;
  if (!wideStrings && header != kHeader4) return result;

  const std::string want = StripTrailingBackslashes(keyPath);
  const std::string below = want + "\\";
  bool inKey = false;
  for (size_t n = 1; n < lines.size(); ++n) {
    std::string line = TrimBlanks(lines[n]);
    if (line.empty() || line[0] == ';') continue;
    // An export is text; a NUL byte means damage, not a name or a value.
    if (line.find('\0') != std::string::npos) continue;
    if (line[0] == '[') {
      inKey = false;
      Pos close = line.rfind(']');
      if (close == std::string::npos || close == 1 ||
          !RestIsBlank(line, close + 1)) {
        continue;
      }
      std::string name = line.substr(1, close - 1);
      if (name[0] == '-') continue;
      name = StripTrailingBackslashes(name);
      if (AsciiIEquals(name, want)) {
        result.exists = true;
        inKey = true;
      } else if (AsciiIStartsWith(name, below)) {
        result.exists = true;
      }
      continue;
    }

    std::string name, data;
    if (!SplitValueLine(line, &name, &data)) continue;
    // A hex list may go on over several lines, each but the last ending in
    // a backslash. A list cut short by the end of the file is malformed.
    bool complete = true;
    if (IsHexData(data)) {
      while (!data.empty() && data.back() == '\\') {
        data.pop_back();
        if (n + 1 >= lines.size()) {
          complete = false;
          break;
        }
        data += TrimBlanks(lines[++n]);
      }
    }
    if (!inKey || !complete) continue;
    RegValue v;
    v.name = name;
    if (!ParseData(data, wideStrings, &v.type, &v.data)) continue;
    Store(&result.values, std::move(v));
  }
  return result;
}

}  // namespace vtplat
