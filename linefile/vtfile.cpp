#include "linefile/vtfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/replacefile.h"
#include "platform/textio.h"

namespace {

const char kSourceFile[] = ".\\VtFile";
const int kMessageCode = 100;

// Longest message handed to the sink; longer texts are cut.
const int kMessageChars = 511;

// fgets reads at most this many characters per piece (size 512).
const int kPieceChars = 511;

// Closes a stream that an exception leaves open; the normal paths close it
// themselves to see the result.
class StreamGuard {
 public:
  explicit StreamGuard(FILE* stream) : m_stream(stream) {}
  ~StreamGuard() {
    if (m_stream != nullptr) std::fclose(m_stream);
  }
  StreamGuard(const StreamGuard&) = delete;
  StreamGuard& operator=(const StreamGuard&) = delete;
  // The result of fclose; the guard no longer owns the stream.
  int Close() {
    FILE* stream = m_stream;
    m_stream = nullptr;
    return std::fclose(stream);
  }

 private:
  FILE* m_stream;
};

// errno after a call that reported failure; never 0, so that a failure can
// never be mistaken for success.
int FailureErrno() { return errno != 0 ? errno : EIO; }

}  // namespace

VtFile::VtFile(CString path, CVtLogSink* log)
    : m_strPath(path), m_lines(10), m_pLog(log) {}

VtFile::~VtFile() { m_lines.RemoveAll(); }

int VtFile::Open(const char* mode) {
  Log(1, __LINE__, "[in] VtFile::%s( ) File=%s", "Open",
      static_cast<const char*>(m_strPath));
  if (m_strPath.GetLength() == 0) {
    Log(1, __LINE__, "[err] VtFile::%s( ) file name is empty.", "Open");
    return 2;
  }
  if (mode == nullptr || mode[0] != 'w' || m_pOpened != nullptr) {
    return EINVAL;
  }
  std::unique_ptr<vtplat::FileReplacement> replacement(
      new vtplat::FileReplacement());
  errno = 0;
  FILE* stream = replacement->Open(m_strPath, mode);
  if (stream == nullptr) {
    int error = FailureErrno();
    Log(1, __LINE__, "[err] VtFile::%s( ) fopen(%s,%s) errno=%d", "Open",
        static_cast<const char*>(m_strPath), mode, error);
    return error;
  }
  m_pOpened = std::move(replacement);
  return 0;
}

void VtFile::Log(int level, int line, const char* format, ...) const {
  if (m_pLog == nullptr) return;
  char text[kMessageChars + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  m_pLog->Write(level, kSourceFile, line, kMessageCode, text);
}

int VtFile::Read() {
  Log(1, __LINE__, "[in] VtFile::%s( ) File=%s", "Read",
      static_cast<const char*>(m_strPath));
  if (m_strPath.GetLength() == 0) {
    Log(1, __LINE__, "[warninig] VtFile::%s( ) file name is empty.", "Read");
    return 2;
  }
  ClearLines();

  errno = 0;
  FILE* stream = vt_fopen(m_strPath, "rt");
  if (stream == nullptr) {
    int error = FailureErrno();
    if (error == ENOENT) {
      Log(1, __LINE__, "[warning] VtFile::%s( ) fopen(%s,%s) errno=%d", "Read",
          static_cast<const char*>(m_strPath), "rt", error);
    } else {
      Log(1, __LINE__, "[err] VtFile::%s( ) fopen(%s,%s) errno=%d", "Read",
          static_cast<const char*>(m_strPath), "rt", error);
    }
    return error;
  }
  StreamGuard guard(stream);

  for (;;) {
    char buffer[kPieceChars + 2];
    std::memset(buffer, 0, sizeof buffer);
    if (std::fgets(buffer, kPieceChars + 1, stream) == nullptr) break;
    size_t length = std::strlen(buffer);
    // A CR LF that reached us unconverted ends the line at the CR. Only a
    // CR directly before the line feed counts: a CR as the next-to-last
    // character of a piece without a line feed is text, and so is the
    // character after it.
    if (length >= 2 && buffer[length - 2] == '\r' &&
        buffer[length - 1] == '\n') {
      buffer[length - 2] = '\n';
      buffer[length - 1] = '\0';
    }
    char* lineFeed = std::strchr(buffer, '\n');
    if (lineFeed != nullptr) *lineFeed = '\0';
    if (buffer[0] != '\0') m_lines.AddTail(buffer);
  }
  guard.Close();

  Log(1, __LINE__, "[out] VtFile::%s( ) return=0", "Read");
  LogLines("Read");
  return 0;
}

bool VtFile::PutLines(FILE* stream) const {
  // Whole lines, each with its line feed, are gathered into blocks and
  // handed to the stream a block at a time: two stream calls per line cost
  // more than the line itself. A line longer than a block goes on its own.
  char block[16384];
  size_t used = 0;
  auto flush = [&] {
    errno = 0;
    const bool ok = used == 0 || std::fwrite(block, 1, used, stream) == used;
    used = 0;
    return ok;
  };
  for (ListPosition pos = m_lines.GetHeadPosition(); pos != nullptr;) {
    const CString& line = m_lines.GetNext(pos);
    // The text up to its terminator, as fputs would write it.
    const size_t length = std::strlen(line);
    if (used + length + 1 > sizeof block) {
      if (!flush()) return false;
      if (length + 1 > sizeof block) {
        errno = 0;
        if (std::fwrite(static_cast<const char*>(line), 1, length, stream) !=
                length ||
            std::fputc('\n', stream) == EOF)
          return false;
        continue;
      }
    }
    std::memcpy(block + used, static_cast<const char*>(line), length);
    used += length;
    block[used++] = '\n';
  }
  return flush();
}

int VtFile::write(const char* mode) {
  Log(1, __LINE__, "[in] VtFile::%s( ) File=%s", "write",
      static_cast<const char*>(m_strPath));
  if (m_strPath.GetLength() == 0) {
    Log(1, __LINE__, "[err] VtFile::%s( ) file name is empty.", "write");
    return 2;
  }

  // A mode that truncates replaces the file whole: the lines go to a new
  // file that takes the old one's place only once all of it is on the disk,
  // so a failure, a second writer or a cancel never leaves a partial file
  // (replacefile.h). Appending adds to the file itself.
  const bool replace = mode != nullptr && mode[0] == 'w';
  // What Open opened is written now, whatever comes of it: it is this
  // write's, and goes (dropped unless committed) when the write ends.
  std::unique_ptr<vtplat::FileReplacement> opened;
  vtplat::FileReplacement local;
  FILE* stream = nullptr;
  if (replace && m_pOpened != nullptr) {
    opened = std::move(m_pOpened);
    stream = opened->stream();
  } else {
    errno = 0;
    stream = replace ? local.Open(m_strPath, mode) : vt_fopen(m_strPath, mode);
  }
  vtplat::FileReplacement& replacement = opened ? *opened : local;
  if (stream == nullptr) {
    int error = FailureErrno();
    Log(1, __LINE__, "[err] VtFile::%s( ) fopen(%s,%s) errno=%d", "write",
        static_cast<const char*>(m_strPath), mode, error);
    return error;
  }
  // The replacement owns its stream and removes the new file unless it is
  // committed; only an appended file is closed here.
  StreamGuard guard(replace ? nullptr : stream);

  if (!PutLines(stream)) {
    int error = FailureErrno();
    // The path, not the line: it says which file failed, and a line may be
    // long or hold text that does not belong in a log.
    Log(1, __LINE__, "[err] VtFile::%s( ) fputs(%s) errno=%d", "write",
        static_cast<const char*>(m_strPath), error);
    return error;  // the guard closes the file, or the replacement drops it
  }

  // Buffered lines reach the file only now: a full disk or a failing device
  // shows here, and the data must not be reported as written.
  errno = 0;
  int closed = replace ? replacement.Commit()
                       : (guard.Close() == 0 ? 0 : FailureErrno());
  if (closed != 0) {
    int error = closed;
    Log(1, __LINE__, "[err] VtFile::%s( ) fclose(%s) errno=%d", "write",
        static_cast<const char*>(m_strPath), error);
    return error;
  }

  LogLines("write");
  Log(1, __LINE__, "[out] VtFile::%s( ) return=0", "write");
  return 0;
}

int VtFile::Save() { return write("wt"); }

int VtFile::SaveAppend() { return write("at+"); }

CString VtFile::GetLine(int index) const {
  int count = m_lines.GetCount();
  // A negative index has no line either; the list is not walked for it.
  if (count == 0 || index > count || index < 0) return CString();
  if (index == count) {
    Log(1, __LINE__, "[err] VtFile::%s( ) index=%d", "GetLine", index);
    return CString();
  }
  ListPosition pos = m_lines.GetHeadPosition();
  for (int i = 0; i < index; ++i) m_lines.GetNext(pos);
  return m_lines.GetNext(pos);
}

void VtFile::SetLines(const CStringList& lines) {
  ClearLines();
  for (ListPosition pos = lines.GetHeadPosition(); pos != nullptr;) {
    // An empty node (no text block), then the line shared into it.
    ListPosition added = m_lines.AddTail(nullptr);
    m_lines.GetNext(added) = lines.GetNext(pos);
  }
}

void VtFile::TakeLines(CStringList& lines) { m_lines.TakeOver(lines); }

void VtFile::ClearLines() { m_lines.RemoveAll(); }

void VtFile::LogLines(const char* operation) const {
  if (m_pLog == nullptr) return;
  long number = 0;
  for (ListPosition pos = m_lines.GetHeadPosition(); pos != nullptr;) {
    CString line = m_lines.GetNext(pos);
    ++number;
    Log(2, __LINE__, "<log> VtFile::%s( ) %ldLine=%s", operation, number,
        static_cast<const char*>(line));
  }
  Log(1, __LINE__, "<log> line num=%ld", number);
}
