#include "trace/nmtrcstate.h"

#include "platform/initorder.h"
#include "trace/nmtrc.h"
#include "trace/nmtrcorder.h"
#include "trace/vtruncontext.h"

namespace {
// Constant-initialised, so it reads false before the constructor and is
// set false again by the destructor.
bool g_dirAlive = false;
}  // namespace

NMtrcState g_nmtrcState = {0, 0, kNMtrcDefaultLevel, kNMtrcDefaultSize, 0};

// Every record passes until the first refresh: constant-initialised, so
// that static objects that trace before it are checked in full.
std::atomic<unsigned long long> g_nmtrcLevelGate{~0ULL};

NMtrcTraceDir g_nmtrcTraceDir VT_INIT_PRIORITY(VT_INIT_TRACEDIR);
CNMTrcService g_nmtrcService VT_INIT_PRIORITY(VT_INIT_TRACESVC);

NMtrcTraceDir::NMtrcTraceDir() { g_dirAlive = true; }

NMtrcTraceDir::~NMtrcTraceDir() {
  g_nmtrcState.dirReady = 0;
  g_dirAlive = false;
  m_strDir.Empty();
}

const char* NMtrcTraceDir::Text() const {
  return g_dirAlive ? static_cast<const char*>(m_strDir) : "";
}

bool NMtrcTraceDir::Alive() { return g_dirAlive; }

namespace {

NMtrcOwnState* OwnState() {
  VtRunContext* run = vtplat::RunScope::Find<VtRunContext>(
      [](VtRunContext& c) { return c.traceState() != nullptr; });
  return run ? run->traceState() : nullptr;
}

}  // namespace

NMtrcState& NMtrcCurrentState() {
  NMtrcOwnState* own = OwnState();
  return own ? own->state : g_nmtrcState;
}

CNMTrcService& NMtrcCurrentService() {
  NMtrcOwnState* own = OwnState();
  return own ? own->service : g_nmtrcService;
}

CString& NMtrcCurrentDir() {
  NMtrcOwnState* own = OwnState();
  return own ? own->dir : g_nmtrcTraceDir.Get();
}

const char* NMtrcCurrentDirText() {
  NMtrcOwnState* own = OwnState();
  return own ? static_cast<const char*>(own->dir) : g_nmtrcTraceDir.Text();
}

int NMtrcGetHandle(void* handle96) {
  return NMtrcCurrentService().CopyHandle(handle96);
}

int NMtrcTerm() { return NMtrcCurrentService().CloseService(); }
