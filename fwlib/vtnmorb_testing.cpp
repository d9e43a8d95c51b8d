#include "fwlib/vtnmorb_testing.h"

#include <new>
#include <stdexcept>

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
      throw CORBA::TRANSIENT(0x54410001, CORBA::COMPLETED_NO);
    case VtNMOrbInitMode::kThrowUser:
      throw VtFwqs::VtQSRefused(1, "refused");
    case VtNMOrbInitMode::kThrowOther:
      throw std::runtime_error("raised by the test seam");
    case VtNMOrbInitMode::kThrowOutOfMemory:
      throw std::bad_alloc();
  }
  return 0;
}
