/*
 * Binds a handle area, an open flag and a mode to the trace library's calls and turns the
 * library's -1 into 0. A method that changes one of the three successfully ends in Refresh, which
 * asks the library for its threshold and keeps the answer, so WantsRecord needs no library call.
 * When the changed object is the binding in force, the level gate is refreshed too.
 */
#include "trace/nmtrcsvc.h"

#include "trace/nmtrcstate.h"

#include <climits>
#include <cstring>

const NMtrcLibrary kNMtrcServiceLibrary = {VtTrcOpen, VtTrcWrite, VtTrcClose,
                                           VtTrcGetThreshold};

CNMTrcService::~CNMTrcService() {
  if (m_bOpen) CloseService();
  // The module's static instance is still called by destructors that run
  // after this one; it must then drop records. The compiler may discard
  // plain stores to an object whose lifetime ends, so these are volatile.
  *static_cast<volatile unsigned short*>(&m_nMode) = 0;
  *static_cast<volatile int*>(&m_bOpen) = 0;
  *static_cast<volatile int*>(&m_bSends) = 0;
  volatile unsigned char* handle = m_handle;
  for (size_t i = 0; i < sizeof m_handle; ++i) handle[i] = 0;
}

int CNMTrcService::SetMode(unsigned short mode) {
  if (mode != 0 && mode != 1) return 0;
  m_nMode = mode;
  Refresh();
  return 1;
}

int CNMTrcService::AttachHandle(const void* handle96) {
  if (m_bOpen || handle96 == nullptr) return 0;
  std::memcpy(m_handle, handle96, sizeof m_handle);
  Refresh();
  return 1;
}

int CNMTrcService::CopyHandle(void* handle96) const {
  if (!m_bOpen || handle96 == nullptr) return 0;
  std::memcpy(handle96, m_handle, sizeof m_handle);
  return 1;
}

int CNMTrcService::OpenService(const char* name) {
  if (m_bOpen || m_nMode == 1) return 0;
  // The library fills m_handle even before the flag is set; on failure m_bOpen stays 0, so
  // WriteRecord ignores whatever the area then holds.
  if (m_pLibrary->open(m_handle, 0, name) == -1) return 0;
  m_bOpen = 1;
  Refresh();
  return 1;
}

int CNMTrcService::WriteRecord(unsigned level, const char* sourceFile,
                               unsigned line, int channelCode, int reserved,
                               const char* message) {
  if (!m_bOpen && m_nMode != 1) return 0;
  unsigned length = message ? static_cast<unsigned>(std::strlen(message)) : 0;
  int rc = m_pLibrary->write(m_handle, 0, level, sourceFile, line, 2, length,
                             channelCode, reserved, message);
  return rc == -1 ? 0 : 1;
}

int CNMTrcService::CloseService() {
  if (!m_bOpen) return 0;
  // Cleared before the result is known, so a failed close is not tried again and Refresh sees a
  // closed binding.
  m_bOpen = 0;
  int rc = m_pLibrary->close(m_handle, 0);
  Refresh();
  return rc == -1 ? 0 : 1;
}

void CNMTrcService::Refresh() {
  Ask();
  if (this == &NMtrcCurrentService()) NMtrcRefreshLevelGate();
}

void CNMTrcService::Ask() {
  m_bSends = 0;
  m_nSendLevel = 0;
  if (!m_bOpen && m_nMode != 1) return;  // WriteRecord drops everything
  if (m_pLibrary->threshold == nullptr) {
    m_bSends = 1;
    m_nSendLevel = UINT_MAX;
    return;
  }
  unsigned threshold = 0;
  // On failure both fields keep the zeros set above, so SentLevels is 0 and no level passes.
  if (m_pLibrary->threshold(m_handle, 0, &threshold) == -1) return;
  m_bSends = 1;
  m_nSendLevel = threshold;
}
