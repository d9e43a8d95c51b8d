/*
 * Registers a scripted session source with one client for as long as the object lives, then puts
 * back the source it replaced; nested sources must therefore end in reverse order. Each
 * OpenSession call follows the settings last stored by the constructor or Use.
 */
#include "fwlib/vtnmorb_testing.h"

#include "fwlib/fakevtqs.h"

ScopedFakeSession::ScopedFakeSession(CVtNMOrb* orb, VTQS* service,
                                     VtNMOrbInitMode mode, unsigned int window)
    : orb_(orb),
      previous_(orb->SetSessionSource(this)),
      service_(service),
      mode_(mode),
      window_(window) {}

ScopedFakeSession::~ScopedFakeSession() { orb_->SetSessionSource(previous_); }

void ScopedFakeSession::Use(VTQS* service, VtNMOrbInitMode mode,
                            unsigned int window) {
  service_ = service;
  mode_ = mode;
  window_ = window;
}

namespace {

// The fake's exception for each throwing mode.
FakeVtqs::Raise RaiseOf(VtNMOrbInitMode mode) {
  switch (mode) {
    case VtNMOrbInitMode::kThrowSystem: return FakeVtqs::Raise::kTransient;
    case VtNMOrbInitMode::kThrowUser: return FakeVtqs::Raise::kRefused;
    case VtNMOrbInitMode::kThrowOther: return FakeVtqs::Raise::kOther;
    case VtNMOrbInitMode::kThrowOutOfMemory:
      return FakeVtqs::Raise::kOutOfMemory;
    default: return FakeVtqs::Raise::kNone;
  }
}

}  // namespace

int ScopedFakeSession::OpenSession(const char* /*domain*/, VTQS** service,
                                   unsigned int* window) {
  if (mode_ == VtNMOrbInitMode::kFail) return 0;
  // kSucceed maps to kNone and goes on to the binding below. A throwing mode leaves here, before
  // service and window are written.
  FakeVtqs::RaiseNow(RaiseOf(mode_), 0x54410001);
  *service = service_;
  *window = window_;
  return service_ != nullptr ? 1 : 0;
}
