/*
 * Activates the servant and its POA manager before printing the line, so a reader of it can call
 * at once, then blocks in run.
 */
#include "fwlib/vtorbtestserve.h"

#include <cstdio>

#include "fwlib/vtorbport.h"

int VtOrbServeTestQs(CORBA::ORB_ptr orb, PortableServer::ServantBase* servant) {
  CORBA::Object_var poaObject = orb->resolve_initial_references("omniINSPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject);
  PortableServer::ObjectId_var oid = PortableServer::string_to_ObjectId("VtQS");
  poa->activate_object_with_id(oid, servant);
  servant->_remove_ref();
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  CORBA::Object_var ref = poa->id_to_reference(oid);
  CORBA::String_var ior = orb->object_to_string(ref);
  std::printf("READY %u %s\n", static_cast<unsigned>(VtOrbListeningPort(ref)),
              static_cast<const char*>(ior));
  // Piped output is buffered; unflushed, the line could stay unseen while run blocks.
  std::fflush(stdout);
  orb->run();
  return 0;
}
