// CNMTrcService: the binding of the trace module to the trace service
// library. It either opens the service itself under a name (own handle,
// mode 0) or writes through a handle area copied in from a binding that
// another part of the process opened (borrowed handle, mode 1). Every call
// is guarded by the mode and the open flag, so records written while no
// service is bound never reach the library.
#ifndef VT_TRACE_NMTRCSVC_H
#define VT_TRACE_NMTRCSVC_H

#include "tracesvc/vttrcsvc.h"

// The calls of the trace service library, as the binding makes them. Each
// returns -1 on failure.
struct NMtrcLibrary {
  int (*open)(void* handle96, int zero, const char* serviceName);
  int (*write)(void* handle96, int zero, unsigned level, const char* sourceFile,
               unsigned line, int two, unsigned length, int channelCode,
               int reserved, const char* message);
  int (*close)(void* handle96, int zero);
  // The service's own threshold (VtTrcGetThreshold). Optional: a library
  // without it is taken to send every record it is handed.
  int (*threshold)(const void* handle96, int zero,
                   unsigned* threshold) = nullptr;
};

// VtTrcOpen, VtTrcWrite, VtTrcClose and VtTrcGetThreshold.
extern const NMtrcLibrary kNMtrcServiceLibrary;

class CNMTrcService {
 public:
  // Fresh: own-handle mode, not open, all-zero handle area. library must
  // outlive the object; the default is the real trace service library.
  // constexpr so that the module's static instance exists before any
  // dynamic initialisation can trace.
  constexpr explicit CNMTrcService(
      const NMtrcLibrary* library = &kNMtrcServiceLibrary)
      : m_nMode(0),
        m_bOpen(0),
        m_handle{},
        m_pLibrary(library),
        m_bSends(0),
        m_nSendLevel(0) {}
  // Closes an own open service, then returns to the fresh state so that
  // trace calls made after the teardown are dropped.
  ~CNMTrcService();
  CNMTrcService(const CNMTrcService&) = delete;
  CNMTrcService& operator=(const CNMTrcService&) = delete;

  // 0 or 1 sets the mode and returns 1; any other value returns 0.
  int SetMode(unsigned short mode);
  // Copies 96 bytes from handle96 into the handle area: 1, or 0 (nothing
  // copied) when an own service is open or handle96 is null.
  int AttachHandle(const void* handle96);
  // Copies the handle area into handle96 (96 bytes): 1, or 0 when no own
  // service is open or handle96 is null.
  int CopyHandle(void* handle96) const;
  // Opens the service under name: 1, or 0 when already open, in borrowed
  // mode (the library is not called then) or the library failed.
  int OpenService(const char* name);
  // Hands one record to the library: 1, or 0 when no service is bound (the
  // library is not called then) or the library failed. message may be null
  // (sent as empty).
  int WriteRecord(unsigned level, const char* sourceFile, unsigned line,
                  int channelCode, int reserved, const char* message);
  // Closes an own open service: 1, or 0 when none was open or the library
  // failed. The object counts as closed afterwards in either case.
  int CloseService();
  // True when a record of level handed to WriteRecord would be sent by the
  // library; false when it would be dropped: no service bound, the handle
  // not open in the library's eyes, or level above the service's own
  // threshold. A caller may leave a record it is false for unbuilt: nothing
  // outside tells the difference. Costs no library call: the answer is
  // kept from the last change of mode, open flag or handle area.
  bool WantsRecord(unsigned level) const {
    return m_bSends && level <= m_nSendLevel;
  }
  // The records WantsRecord is true for are those of a level below this.
  unsigned long long SentLevels() const {
    return m_bSends ? static_cast<unsigned long long>(m_nSendLevel) + 1 : 0;
  }

  unsigned short GetMode() const { return m_nMode; }
  int IsOpen() const { return m_bOpen; }
  const unsigned char* GetHandleArea() const { return m_handle; }

 private:
  unsigned short m_nMode;
  int m_bOpen;
  unsigned char m_handle[VTTRC_HANDLE_SIZE];
  const NMtrcLibrary* m_pLibrary;
  // What WantsRecord answers; set by Refresh.
  int m_bSends;
  unsigned m_nSendLevel;

  // Asks the library again after the binding changed (Ask) and, for the
  // module's own binding, refreshes the level gate.
  void Refresh();
  void Ask();
};

#endif
