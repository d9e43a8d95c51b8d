// The log sink a VtFile may report its progress and errors to.
#ifndef VT_LINEFILE_VTLOGSINK_H
#define VT_LINEFILE_VTLOGSINK_H

class CVtLogSink {
 public:
  // One finished message (never a format): level 1 for entry, exit, warnings
  // and errors, 2 for per-line detail; sourceFile names the reporting source
  // (".\VtFile"), line its source line; code is the reporter's message
  // number (100 for VtFile). text is at most 511 characters and is only
  // valid during the call.
  virtual void Write(int level, const char* sourceFile, int line, int code,
                     const char* text) = 0;

 protected:
  // Sinks are owned by whoever made them, never deleted through this type.
  ~CVtLogSink() = default;
};

#endif  // VT_LINEFILE_VTLOGSINK_H
