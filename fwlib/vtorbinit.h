// Starting an ORB of the system, client or server: the one place where
// its settings are decided, so that both sides speak the same code set
// and neither takes settings from the environment.
#ifndef VT_FWLIB_VTORBINIT_H
#define VT_FWLIB_VTORBINIT_H

#include <omniORB4/CORBA.h>

// The code set of every text of the system (node identifiers, values,
// error texts): the ORB's native char code set (UTF-8 as
// vtorbcodeset.h makes it: GIOP 1.0 passes bytes unconverted), and the
// transmission code set it assumes for a GIOP 1.1 or 1.2 peer whose
// reference carries no code set information.
extern const char kVtOrbCharCodeSet[];

// Keeps omniORB's own sources of settings away from the next ORB_init:
// removes every variable whose name starts with "ORB" and
// OMNIORB_USEHOSTNAME from the environment, and points OMNIORB_CONFIG at
// /dev/null so that neither a file it named nor /etc/omniORB.cfg is read.
// Other variables are left alone. Changes the process environment: only
// one thread may run. Throws std::bad_alloc when no memory can be had.
void VtOrbShutOutEnvironment();

// Runs VtOrbShutOutEnvironment, then ORB_init with programName as the
// whole command line and options (pairs of name and value, ending in a
// pair of nulls; null: none) followed by the system's code sets
// (registered with omniORB first, VtOrbRegisterCodeSet). Returns
// the new ORB, owned by the caller (who destroys it). Whatever ORB_init
// throws (CORBA::INITIALIZE for a setting it refuses) and std::bad_alloc
// pass to the caller. Only one thread may run.
CORBA::ORB_ptr VtOrbStart(const char* programName,
                          const char* const options[][2]);

#endif  // VT_FWLIB_VTORBINIT_H
