// The framework the in-process fault runs see: a scripted query service
// with four nodes, one of which fails, and the report a complete run
// writes from them. Tests only.
#ifndef VT_TESTS_FAULTS_FAULTNODES_H
#define VT_TESTS_FAULTS_FAULTNODES_H

#include "fwlib/fakevtqs.h"
#include "fwlib/vtnmorb_testing.h"

// n1 and n3 answer, n2 fails with a framework error, n4 answers "no hit"
// and still carries its name.
void ScriptFourNodes(FakeVtqs* fake);

// The whole report of a run over ScriptFourNodes.
extern const char kFourNodeReport[];

// Binds fake as the framework of the command's client while the object
// lives, with that query window.
class ScopedFramework {
 public:
  explicit ScopedFramework(FakeVtqs* fake, unsigned int window = 1);

 private:
  ScopedFakeSession session_;
};

#endif  // VT_TESTS_FAULTS_FAULTNODES_H
