/*
 * Scripts a fake service with four nodes, holds the report that matches them, and opens a session
 * of the global framework object on a fake.
 */
#include "tests/faults/faultnodes.h"

#include "roster/vtroster.h"

// n2, whose query fails, has no line; n3's empty third value becomes 0; n4, answered with rc 1,
// keeps its host name with an empty address and -1.
const char kFourNodeReport[] =
    "\"host-1\",\"10.0.0.1\",1\r\n"
    "\"host-3\",\"10.0.0.3\",0\r\n"
    "\"host-4\",\"\",-1\r\n";

void ScriptFourNodes(FakeVtqs* fake) {
  fake->SetEnumAnswer(FakeVtqs::Nodes({"n1", "n2", "n3", "n4"}));
  fake->SetNodeAnswer("n1", FakeVtqs::Found("n1", "host-1", "1", "10.0.0.1"));
  fake->SetNodeAnswer("n2", FakeVtqs::Failed(-1, 7, 8, 9));
  fake->SetNodeAnswer("n3", FakeVtqs::Found("n3", "host-3", "", "10.0.0.3"));
  FakeVtqs::Answer noHit;
  noHit.rc = 1;
  noHit.objects.push_back({"n4", {{1500053, "host-4"}}, "", ""});
  fake->SetNodeAnswer("n4", noHit);
}

ScopedFramework::ScopedFramework(FakeVtqs* fake, unsigned int window)
    : session_(&g_VtRosterFw, fake, VtNMOrbInitMode::kSucceed, window) {}
