#include "platform/profile.h"

#include "platform/asciicase.h"
#include "platform/env.h"
#include "platform/fileapi.h"
#include "platform/winpath.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using std::string_view;

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

string_view Trim(string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

using vtplat::AsciiIEquals;

constexpr string_view kUtf8Bom("\xEF\xBB\xBF", 3);

// One ini file's text, read through the current Env.
class IniText {
 public:
  explicit IniText(LPCSTR fileName) {
    if (fileName == nullptr) return;
    std::string path = vtplat::MapPath(fileName);
    ok_ = vtplat::CurrentEnv()->ReadWholeFile(path.c_str(), &data_, &len_) == 0;
  }
  ~IniText() { std::free(data_); }
  IniText(const IniText&) = delete;
  IniText& operator=(const IniText&) = delete;

  bool ok() const { return ok_; }
  // The text behind a leading UTF-8 byte order mark: editors that add one
  // (older Notepad does by default) must not hide the first section.
  string_view text() const {
    string_view t(data_ ? data_ : "", len_);
    if (t.substr(0, 3) == kUtf8Bom) t.remove_prefix(3);
    return t;
  }

 private:
  bool ok_ = false;
  char* data_ = nullptr;
  size_t len_ = 0;
};

// Walks the lines of an ini text; lines end at LF, CR LF, a lone CR, or a
// NUL byte (which no text file holds, so it is taken as an end of line).
class LineReader {
 public:
  explicit LineReader(string_view text) : text_(text) {}
  bool Next(string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t start = pos_;
    size_t end = start;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r' &&
           text_[end] != '\0') {
      ++end;
    }
    pos_ = end;
    if (pos_ < text_.size()) {
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() &&
          text_[pos_ + 1] == '\n') {
        ++pos_;
      }
      ++pos_;
    }
    *line = text_.substr(start, end - start);
    return true;
  }

 private:
  string_view text_;
  size_t pos_ = 0;
};

enum class LineKind { kOther, kSection, kKey };

// Classifies one line; fills name (section or key) and value (key only).
LineKind Classify(string_view raw, string_view* name, string_view* value) {
  string_view line = Trim(raw);
  if (line.empty() || line[0] == ';') return LineKind::kOther;
  if (line[0] == '[') {
    size_t close = line.find(']');
    if (close == string_view::npos) return LineKind::kOther;
    *name = Trim(line.substr(1, close - 1));
    return LineKind::kSection;
  }
  size_t eq = line.find('=');
  if (eq == string_view::npos) return LineKind::kOther;
  *name = Trim(line.substr(0, eq));
  string_view v = Trim(line.substr(eq + 1));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
      v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  *value = v;
  return LineKind::kKey;
}

// Finds the value of key in the first section named section. Returns false
// when the section or the key is missing.
bool FindValue(string_view text, string_view section, string_view key,
               string_view* value) {
  LineReader lines(text);
  string_view line, name, v;
  bool seenSection = false;
  bool inSection = false;
  while (lines.Next(&line)) {
    switch (Classify(line, &name, &v)) {
      case LineKind::kSection:
        if (inSection) return false;  // only the first section of the name
        if (!seenSection && AsciiIEquals(name, section)) {
          seenSection = inSection = true;
        }
        break;
      case LineKind::kKey:
        if (inSection && AsciiIEquals(name, key)) {
          *value = v;
          return true;
        }
        break;
      case LineKind::kOther: break;
    }
  }
  return false;
}

// The names of every section (each once), or of every key in the first
// section named section, in file order. False when that section is missing.
bool ListNames(string_view text, const char* section,
               std::vector<string_view>* out) {
  LineReader lines(text);
  string_view line, name, v;
  bool inSection = false;
  bool seen = false;
  while (lines.Next(&line)) {
    LineKind kind = Classify(line, &name, &v);
    if (section == nullptr) {
      if (kind != LineKind::kSection) continue;
      bool dup = false;
      for (string_view s : *out) dup = dup || AsciiIEquals(s, name);
      if (!dup) out->push_back(name);
      continue;
    }
    if (kind == LineKind::kSection) {
      if (inSection) break;
      if (AsciiIEquals(name, section)) inSection = seen = true;
    } else if (kind == LineKind::kKey && inSection) {
      out->push_back(name);
    }
  }
  return section == nullptr || seen;
}

DWORD CopyString(string_view s, LPSTR buf, DWORD size) {
  size_t n = s.size() < size - 1 ? s.size() : size - 1;
  if (n) std::memcpy(buf, s.data(), n);
  buf[n] = '\0';
  return static_cast<DWORD>(n);
}

// Names each followed by a NUL, and one NUL more at the end. When they do
// not fit, the last one that does is cut and ends in two NULs.
DWORD CopyList(const std::vector<string_view>& names, LPSTR buf, DWORD size) {
  std::string all;
  for (string_view n : names) {
    all.append(n.data(), n.size());
    all.push_back('\0');
  }
  if (all.size() + 1 <= size) {
    std::memcpy(buf, all.data(), all.size());
    buf[all.size()] = '\0';
    return static_cast<DWORD>(all.size());
  }
  if (size < 2) {
    buf[0] = '\0';
    return 0;
  }
  std::memcpy(buf, all.data(), size - 2);
  buf[size - 2] = '\0';
  buf[size - 1] = '\0';
  return size - 2;
}

// The default with its trailing blanks dropped, as Windows does.
string_view DefaultOf(LPCSTR def) {
  string_view d(def ? def : "");
  while (!d.empty() && IsBlank(d.back())) d.remove_suffix(1);
  return d;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR def,
                               LPSTR buf, DWORD size, LPCSTR fileName) {
  if (buf == nullptr || size == 0) return 0;
  IniText ini(fileName);
  if (ini.ok()) {
    if (section == nullptr || key == nullptr) {
      std::vector<string_view> names;
      if (ListNames(ini.text(), section, &names))
        return CopyList(names, buf, size);
    } else {
      string_view value;
      if (FindValue(ini.text(), section, key, &value))
        return CopyString(value, buf, size);
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyString(DefaultOf(def), buf, size);
}

unsigned int GetPrivateProfileIntA(LPCSTR section, LPCSTR key, int def,
                                   LPCSTR fileName) {
  IniText ini(fileName);
  string_view value;
  if (!ini.ok() || section == nullptr || key == nullptr ||
      !FindValue(ini.text(), section, key, &value) || value.empty()) {
    return static_cast<unsigned int>(def);
  }
  size_t i = 0;
  bool negative = false;
  if (value[0] == '+' || value[0] == '-') {
    negative = value[0] == '-';
    i = 1;
  }
  uint32_t v = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    v = v * 10u + static_cast<uint32_t>(value[i] - '0');  // wraps at 32 bits
  }
  return negative ? 0u - v : v;
}

namespace vtplat {

int ProfileFileState(const char* fileName, std::string* opened) {
  std::string path = vtplat::MapPath(fileName ? fileName : "");
  if (opened != nullptr) *opened = path;
  char* data = nullptr;
  size_t len = 0;
  int rc = vtplat::CurrentEnv()->ReadWholeFile(path.c_str(), &data, &len);
  std::free(data);
  return rc;
}

}  // namespace vtplat
