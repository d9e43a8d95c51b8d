#include "qsd/server.h"

#include <omniORB4/CORBA.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "fwlib/vtorbinit.h"
#include "fwlib/vtorbport.h"
#include "fwlib/vtorbservecodeset.h"
#include "qsd/request_limit.h"
#include "qsd/servant.h"

namespace {

constexpr time_t kQsLetGoSeconds = 1;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// The ORB of a service built on plain omniORB at another native char code
// set: omniORB's own code set name, nothing of the system's (no GIOP 1.0
// pass-through, ISO-8859-1 where nothing was negotiated), the same shut
// out environment.
CORBA::ORB_ptr StartAtCodeSet(const char* const options[][2],
                              const std::string& codeSet) {
  VtOrbShutOutEnvironment();
  size_t given = 0;
  while (options[given][0] != nullptr) ++given;
  // given rows, the code set, the end.
  std::unique_ptr<const char*[][2]> rows(new const char*[given + 2][2]());
  for (size_t i = 0; i < given; ++i) {
    rows[i][0] = options[i][0];
    rows[i][1] = options[i][1];
  }
  rows[given][0] = "nativeCharCodeSet";
  rows[given][1] = codeSet.c_str();
  char name[] = "vtqsd";
  char* argv[] = {name, nullptr};
  int argc = 1;
  return CORBA::ORB_init(argc, argv, "omniORB4", rows.get());
}

// The object's IOR and a newline into path, made afresh. False, with the
// reason on stderr, when it cannot be written whole.
bool WriteIor(CORBA::ORB_ptr orb, CORBA::Object_ptr ref,
              const std::string& path) {
  CORBA::String_var ior = orb->object_to_string(ref);
  FILE* f = std::fopen(path.c_str(), "w");
  bool ok = f != nullptr && std::fprintf(f, "%s\n", ior.in()) > 0;
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "vtqsd: ERROR: cannot write the IOR to %s: %s\n",
                 path.c_str(), std::strerror(errno));
  }
  return ok;
}

}  // namespace

void QsBlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int QsServe(QsStore* store, const QsOptions& opt, FILE* ready) {
  const std::string host = QsUriHost(opt.host);
  const std::string endpoint = "giop:tcp:" + host + ":" +
                               std::to_string(opt.port);
  const std::string maxMsg = std::to_string(kQsMaxMessageSize);
  const std::string parallel = std::to_string(kQsMaxParallelCalls);
  // Only our own settings reach the ORB: nothing from the command line,
  // the environment or omniORB's configuration file (vtorbinit.h). An
  // endPoint from there would open listeners beyond --listen, on every
  // interface even, and an endPointNoListen would put another port into
  // the reference the readiness line is read from.
  // One thread per connection (omniORB's default) answers clients that
  // open a connection per call in flight; the per-connection limits let
  // interleaved calls on one connection be answered side by side too.
  const char* const options[][2] = {
      {"endPoint", endpoint.c_str()},
      {"giopMaxMsgSize", maxMsg.c_str()},
      {"maxServerThreadPerConnection", parallel.c_str()},
      {"maxInterleavedCallsPerConnection", parallel.c_str()},
      {"maxServerThreadPoolSize", parallel.c_str()},
      {nullptr, nullptr}};

  CORBA::ORB_var orb;
  PortableServer::Servant_var<QsServant> servant;
  int code = 0;
  try {
    if (opt.nativeCodeSet.empty()) {
      orb = VtOrbStart("vtqsd", options);
      VtOrbServeCodeSets();
    } else {
      orb = StartAtCodeSet(options, opt.nativeCodeSet);
    }
    QsBoundRequests();
    CORBA::Object_var poaObj = orb->resolve_initial_references("omniINSPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObj);
    servant = new QsServant(store, opt.latencyMs);
    PortableServer::ObjectId_var oid = PortableServer::string_to_ObjectId(
        "VtQS");
    poa->activate_object_with_id(oid, servant.in());
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    CORBA::Object_var ref = poa->id_to_reference(oid);
    const unsigned bound = VtOrbListeningPort(ref);
    if (!opt.iorFile.empty() && !WriteIor(orb, ref, opt.iorFile)) {
      code = 3;
    } else if (bound == 0) {
      std::fprintf(stderr,
                   "vtqsd: ERROR: no listening port in the object reference\n");
      code = 3;
    } else {
      std::fprintf(ready, "vtqsd: ready corbaloc::1.2@%s:%u/VtQS\n",
                   host.c_str(), bound);
      std::fflush(ready);
    }
  } catch (const CORBA::SystemException& e) {
    std::fprintf(stderr, "vtqsd: ERROR: ORB start failed: %s (minor %#lx)\n",
                 e._name(), static_cast<unsigned long>(e.minor()));
    code = 3;
  } catch (const CORBA::Exception& e) {
    std::fprintf(stderr, "vtqsd: ERROR: ORB start failed: %s\n", e._name());
    code = 3;
  }

  if (code == 0) {
    const sigset_t set = StopSignals();
    for (;;) {
      // Readers keep their snapshots from call to call; once a second the
      // idle ones let go of theirs, so that a store edited by another
      // process while the service waits can be checkpointed.
      timespec tick{kQsLetGoSeconds, 0};
      if (sigtimedwait(&set, nullptr, &tick) > 0) break;
      if (errno == EAGAIN) store->LetGoOfIdleReads();
    }
  }
  if (servant.in() != nullptr) servant->Stop();
  if (!CORBA::is_nil(orb)) {
    try {
      orb->shutdown(true);
      orb->destroy();
    } catch (const CORBA::Exception& e) {
      std::fprintf(stderr, "vtqsd: ERROR: ORB stop failed: %s\n", e._name());
      if (code == 0) code = 3;
    }
  }
  return code;
}
