// The floor of the query service in the window benchmarks: a plain
// omniORB server that answers the two calls vtroster makes from nodes held
// in memory, with no store, no fault rules and no request bound, set up as
// vtqsd is (GIOP on a loopback port, UTF-8 native and default code sets,
// one thread per connection, 256 MiB messages).
//
//   vt_min_server N
//
// Serves the N sample nodes that `vtqsd --generate N` writes (vtqsd's own
// rule, QsSampleNode: identifier, class and three properties) and
// prints "min_server: ready corbaloc::1.2@127.0.0.1:PORT/VtQS" once it
// listens. Runs until a signal ends it.
#include <omniORB4/CORBA.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "VtFwqs.hh"
#include "fwlib/vtorbport.h"
#include "qsd/store.h"

namespace {

const char kNodeClass[] = "Vt_O:Vt_Mo:Vt_Node";

class MinServant : public POA_VtFwqs::VTQS {
 public:
  explicit MinServant(unsigned n) {
    m_nodes.reserve(n);
    for (unsigned i = 1; i <= n; ++i) m_nodes.push_back(QsSampleNode(i));
    for (size_t i = 0; i < m_nodes.size(); ++i)
      m_byMoid.emplace(m_nodes[i].moid, i);
  }

  CORBA::Long GetMo_Moid(const char*, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList_out objects,
                         VtFwqs::VtErrorInfoList_out errors) override {
    VtFwqs::VtObjectList_var list = new VtFwqs::VtObjectList;
    errors = new VtFwqs::VtErrorInfoList;
    auto it = m_byMoid.find(moid);
    if (it == m_byMoid.end()) {
      objects = list._retn();
      return 1;
    }
    list->length(1);
    Fill(m_nodes[it->second], props, &list[0]);
    objects = list._retn();
    return 0;
  }

  CORBA::Long GetMo_Mo(const char*, CORBA::Long, const VtFwqs::VtObject& tmpl,
                       const VtFwqs::VtPropertyList& props, const char*,
                       VtFwqs::VtObjectList_out objects,
                       VtFwqs::VtErrorInfoList_out errors) override {
    VtFwqs::VtObjectList_var list = new VtFwqs::VtObjectList;
    errors = new VtFwqs::VtErrorInfoList;
    const bool hit = std::strcmp(tmpl.strClass, kNodeClass) == 0;
    if (hit) {
      list->length(static_cast<CORBA::ULong>(m_nodes.size()));
      for (size_t i = 0; i < m_nodes.size(); ++i)
        Fill(m_nodes[i], props, &list[static_cast<CORBA::ULong>(i)]);
    }
    objects = list._retn();
    return hit && !m_nodes.empty() ? 0 : 1;
  }

 private:
  // The node with those of the requested properties it has, in request
  // order.
  static void Fill(const QsObject& node, const VtFwqs::VtPropertyList& wanted,
                   VtFwqs::VtObject* out) {
    out->strMoid = node.moid.c_str();
    out->strParent = "";
    out->strClass = node.cls.c_str();
    CORBA::ULong count = 0;
    out->props.length(wanted.length());
    for (CORBA::ULong w = 0; w < wanted.length(); ++w) {
      for (const QsProperty& p : node.props) {
        if (p.id != wanted[w].lPropId) continue;
        VtFwqs::VtProperty& dst = out->props[count++];
        dst.lFlag = 0;
        dst.lPropId = p.id;
        dst.strValue = p.value.c_str();
        break;
      }
    }
    out->props.length(count);
  }

  std::vector<QsObject> m_nodes;
  std::unordered_map<std::string, size_t> m_byMoid;
};

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long n = argc == 2 ? std::strtoul(argv[1], &end, 10) : 0;
  if (argc != 2 || *end != '\0' || n > 10000000) {
    std::fprintf(stderr, "usage: %s N (0 ... 10000000)\n", argv[0]);
    return 1;
  }
  setenv("OMNIORB_CONFIG", "/dev/null", 1);
  const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"},
                              {"giopMaxMsgSize", "268435456"},
                              {"nativeCharCodeSet", "UTF-8"},
                              {"defaultCharCodeSet", "UTF-8"},
                              {"maxServerThreadPerConnection", "128"},
                              {"maxInterleavedCallsPerConnection", "128"},
                              {"maxServerThreadPoolSize", "128"},
                              {nullptr, nullptr}};
  int orbArgc = 1;
  char* orbArgv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", options);
  CORBA::Object_var poaObj = orb->resolve_initial_references("omniINSPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObj);
  PortableServer::Servant_var<MinServant> servant = new MinServant(
      static_cast<unsigned>(n));
  PortableServer::ObjectId_var oid = PortableServer::string_to_ObjectId("VtQS");
  poa->activate_object_with_id(oid, servant.in());
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  CORBA::Object_var ref = poa->id_to_reference(oid);
  std::printf("min_server: ready corbaloc::1.2@127.0.0.1:%u/VtQS\n",
              VtOrbListeningPort(ref));
  std::fflush(stdout);
  orb->run();
  return 0;
}
