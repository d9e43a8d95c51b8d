// Fuzz target: VtFile::Read of any bytes. The file is read through the
// text-mode stream layer (CR LF becomes LF, also across the layer's
// buffer boundaries) in pieces of at most 511 characters; the lines must
// be exactly those of a plain model of that rule. The first input byte
// decides whether a log sink listens (each message at most 511 characters,
// levels 1 and 2 only).
#include "fuzz/fuzzcheck.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/memenv.h"
#include "linefile/vtfile.h"
#include "platform/runcontext.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kPath[] = "/vtfuzz/lines.txt";
constexpr size_t kPiece = 511;

class CheckingSink : public CVtLogSink {
 public:
  void Write(int level, const char* sourceFile, int /*line*/, int code,
             const char* text) override {
    FUZZ_CHECK(level == 1 || level == 2, "log level %d", level);
    FUZZ_CHECK(code == 100, "log code %d", code);
    FUZZ_CHECK(std::strcmp(sourceFile, ".\\VtFile") == 0, "source %s",
               sourceFile);
    FUZZ_CHECK(std::strlen(text) <= 511, "log text of %zu characters",
               std::strlen(text));
  }
};

// What a Windows text-mode stream hands to fgets: each CR LF as LF.
std::string TextMode(const std::string& raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    out += raw[i];
  }
  return out;
}

std::vector<std::string> Model(const std::string& raw) {
  std::string text = TextMode(raw);
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    // One fgets: up to and including a LF, at most 511 characters.
    size_t end = pos;
    while (end < text.size() && end - pos < kPiece) {
      if (text[end++] == '\n') break;
    }
    std::string piece = text.substr(pos, end - pos);
    pos = end;
    piece = piece.substr(0, std::strlen(piece.c_str()));
    size_t n = piece.size();
    if (n >= 2 && piece[n - 2] == '\r' && piece[n - 1] == '\n')
      piece.resize(n - 2);
    size_t lf = piece.find('\n');
    if (lf != std::string::npos) piece.resize(lf);
    if (!piece.empty()) lines.push_back(piece);
  }
  return lines;
}

MemoryFileEnv* Files() {
  static MemoryFileEnv* env = new MemoryFileEnv();
  return env;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  bool logged = in.Bool();
  std::string raw = in.Rest();
  Files()->Set(kPath, raw);
  vtplat::ScopedRun<vtplat::RunContext> scoped(Files());

  CheckingSink sink;
  VtFile file(CString(kPath), logged ? &sink : nullptr);
  int rc = file.Read();
  FUZZ_CHECK(rc == 0, "Read gave %d", rc);

  std::vector<std::string> want = Model(raw);
  FUZZ_CHECK(file.GetLineCount() == static_cast<int>(want.size()),
             "%d lines, want %zu", file.GetLineCount(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    CString line = file.GetLine(static_cast<int>(i));
    FUZZ_CHECK(std::string(static_cast<const char*>(line), line.GetLength()) ==
                   want[i],
               "line %zu differs", i);
  }
  int count = file.GetLineCount();
  for (int index : {-1, count, count + 1}) {
    FUZZ_CHECK(file.GetLine(index).IsEmpty(), "line %d of %d not empty", index,
               count);
  }
  return 0;
}
