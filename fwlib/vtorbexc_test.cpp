/*
 * Checks how a CORBA exception becomes a trace id, a connection-loss verdict and a one-line cause.
 * The exceptions are built in place and never thrown, so no service is called. Each is passed
 * through a base-class reference, so the answers must come from its dynamic type.
 */
#include "fwlib/vtorbexc.h"

#include <gtest/gtest.h>

#include "VtFwqs.hh"

namespace {

TEST(VtOrbExcTest, ConnectionLossIsExactlyTheFourUnreachableKinds) {
  struct Case {
    // Binds to a temporary that lives as long as cases, because brace initialization of an
    // aggregate extends it; a constructor in Case would leave the reference dangling.
    const CORBA::SystemException& e;
    const char* id;
    bool lost;
  } cases[] = {
      {CORBA::COMM_FAILURE(), "IDL:omg.org/CORBA/COMM_FAILURE:1.0", true},
      {CORBA::TRANSIENT(), "IDL:omg.org/CORBA/TRANSIENT:1.0", true},
      {CORBA::TIMEOUT(), "IDL:omg.org/CORBA/TIMEOUT:1.0", true},
      {CORBA::OBJECT_NOT_EXIST(), "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0",
       true},
      {CORBA::BAD_PARAM(), "IDL:omg.org/CORBA/BAD_PARAM:1.0", false},
      {CORBA::MARSHAL(), "IDL:omg.org/CORBA/MARSHAL:1.0", false},
      {CORBA::NO_MEMORY(), "IDL:omg.org/CORBA/NO_MEMORY:1.0", false},
      {CORBA::UNKNOWN(), "IDL:omg.org/CORBA/UNKNOWN:1.0", false},
      {CORBA::INV_OBJREF(), "IDL:omg.org/CORBA/INV_OBJREF:1.0", false},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.id, VtOrbExceptionId(c.e));
    EXPECT_EQ(c.lost, VtOrbIsConnectionLoss(c.e)) << c.id;
  }
}

TEST(VtOrbExcTest, UserExceptionIdIsItsRepositoryId) {
  VtFwqs::VtQSRefused refused(1, "x");
  const CORBA::Exception& e = refused;
  EXPECT_STREQ("IDL:VtFwqs/VtQSRefused:1.0", VtOrbExceptionId(e));
}

TEST(VtOrbExcTest, CauseNamesTheRefusalsCodeAndReasonOrTheMinorCode) {
  struct Case {
    const CORBA::Exception& e;
    // Minor 0 is expected without 0x, since %#x prefixes only nonzero values; the line feed in the
    // reason becomes the four characters \x0a.
    const char* cause;
  } cases[] = {
      {VtFwqs::VtQSRefused(9, "no-rights-for-node"),
       "refused by the service (9, no-rights-for-node)"},
      {VtFwqs::VtQSRefused(-7, "two\nlines"),
       "refused by the service (-7, two\\x0alines)"},
      {VtFwqs::VtQSRefused(0, ""), "refused by the service (0, )"},
      {CORBA::NO_PERMISSION(0, CORBA::COMPLETED_NO), "NO_PERMISSION (minor 0)"},
      {CORBA::TIMEOUT(0x41540002, CORBA::COMPLETED_NO),
       "TIMEOUT (minor 0x41540002)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cause, VtOrbExceptionCause(c.e));
  }
}

}  // namespace
