#include "fwlib/vtnmorb_testing.h"

#include "fwlib/fakevtqs.h"

ScopedFakeSession::ScopedFakeSession(CVtNMOrb* orb, VTQS* service,
                                     VtNMOrbInitMode mode, unsigned int window)
    : orb_(orb), previous_(orb->SetSessionSource(this)), service_(service),
      mode_(mode), window_(window) {}

ScopedFakeSession::~ScopedFakeSession() { orb_->SetSessionSource(previous_); }

void ScopedFakeSession::Use(VTQS* service, VtNMOrbInitMode mode,
                            unsigned int window) {
  service_ = service;
  mode_ = mode;
  window_ = window;
}

int ScopedFakeSession::OpenSession(const char* /*domain*/, VTQS** service,
                                   unsigned int* window) {
  switch (mode_) {
    case VtNMOrbInitMode::kSucceed:
      *service = service_;
      *window = window_;
      return service_ != nullptr ? 1 : 0;
    case VtNMOrbInitMode::kFail:
      return 0;
    case VtNMOrbInitMode::kThrowSystem:
      FakeVtqs::RaiseNow(FakeVtqs::Raise::kTransient, 0x54410001);
      break;
    case VtNMOrbInitMode::kThrowUser:
      FakeVtqs::RaiseNow(FakeVtqs::Raise::kRefused, 0);
      break;
    case VtNMOrbInitMode::kThrowOther:
      FakeVtqs::RaiseNow(FakeVtqs::Raise::kOther, 0);
      break;
    case VtNMOrbInitMode::kThrowOutOfMemory:
      FakeVtqs::RaiseNow(FakeVtqs::Raise::kOutOfMemory, 0);
      break;
  }
  return 0;
}
