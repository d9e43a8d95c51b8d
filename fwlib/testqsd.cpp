// vt_fwlib_testqsd: a small scripted query service for the framework
// tests, run as a child process so that the client under test has an ORB
// of its own and its calls really cross loopback.
//
//   vt_fwlib_testqsd [--nodes N] [--hang-ms MS] [--max-msg BYTES]
//
// Listens on 127.0.0.1 with an ephemeral port, serves the object key
// "VtQS", prints "READY <port> <IOR>" on stdout and runs until killed.
// GetMo_Mo answers class "Vt_O:Vt_Mo:Vt_Node" with N objects
// "node-000001"...; any other class is a no hit. GetMo_Moid answers by the
// identifier's prefix:
//   hang...     sleeps MS, then answers as found
//   refuse...   raises VtQSRefused
//   nohit...    result 1, no objects
//   rc=<n>      result n with one error entry (11, 22, 33)
//   die...      the server exits in the middle of the call
//   badparam... raises CORBA::BAD_PARAM
//   empty...    found, with an empty 100020003 value
//   anything else: found, with every requested property:
//     1500053 "name:<id>", 100020003 "7", -1500055 "addr:<id>", other "?"
#include <omniORB4/CORBA.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "VtFwqs.hh"
#include "fwlib/vtorbtestserve.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

class TestQsServant : public POA_VtFwqs::VTQS {
 public:
  TestQsServant(unsigned long nodes, unsigned long hangMs)
      : m_nodes(nodes), m_hangMs(hangMs) {}

  CORBA::Long GetMo_Moid(const char* /*scope*/, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList_out objects,
                         VtFwqs::VtErrorInfoList_out errors) override {
    // Both out-parameters are always filled: omniORB's server side
    // cannot marshal a null one.
    objects = new VtFwqs::VtObjectList;
    errors = new VtFwqs::VtErrorInfoList;
    std::string id = moid;
    if (StartsWith(id, "hang")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(m_hangMs));
    } else if (StartsWith(id, "refuse")) {
      throw VtFwqs::VtQSRefused(9, "refused");
    } else if (StartsWith(id, "nohit")) {
      return 1;
    } else if (StartsWith(id, "rc=")) {
      errors->length(1);
      (*errors)[0].ulCode = 11;
      (*errors)[0].ulDetail = 22;
      (*errors)[0].ulExtra = 33;
      (*errors)[0].strText = "scripted failure";
      return std::atoi(id.c_str() + 3);
    } else if (StartsWith(id, "die")) {
      _exit(0);
    } else if (StartsWith(id, "badparam")) {
      throw CORBA::BAD_PARAM(0x41540099, CORBA::COMPLETED_NO);
    }
    objects->length(1);
    VtFwqs::VtObject& object = (*objects)[0];
    object.strMoid = moid;
    object.strParent = "";
    object.strClass = "Vt_O:Vt_Mo:Vt_Node";
    object.props.length(props.length());
    for (CORBA::ULong i = 0; i < props.length(); ++i) {
      VtFwqs::VtProperty& p = object.props[i];
      p.lFlag = 0;
      p.lPropId = props[i].lPropId;
      std::string value = "?";
      if (p.lPropId == 1500053) value = "name:" + id;
      if (p.lPropId == 100020003) value = StartsWith(id, "empty") ? "" : "7";
      if (p.lPropId == -1500055) value = "addr:" + id;
      p.strValue = value.c_str();
    }
    return 0;
  }

  CORBA::Long GetMo_Mo(const char* /*scope*/, CORBA::Long /*depth*/,
                       const VtFwqs::VtObject& tmpl,
                       const VtFwqs::VtPropertyList& /*props*/,
                       const char* /*op*/, VtFwqs::VtObjectList_out objects,
                       VtFwqs::VtErrorInfoList_out errors) override {
    objects = new VtFwqs::VtObjectList;
    errors = new VtFwqs::VtErrorInfoList;
    if (std::strcmp(tmpl.strClass, "Vt_O:Vt_Mo:Vt_Node") != 0) return 1;
    objects->length(static_cast<CORBA::ULong>(m_nodes));
    char id[32];
    for (CORBA::ULong i = 0; i < m_nodes; ++i) {
      std::snprintf(id, sizeof id, "node-%06lu",
                    static_cast<unsigned long>(i + 1));
      (*objects)[i].strMoid = static_cast<const char*>(id);  // copied
      (*objects)[i].strParent = "";
      (*objects)[i].strClass = "Vt_O:Vt_Mo:Vt_Node";
    }
    return 0;
  }

 private:
  unsigned long m_nodes;
  unsigned long m_hangMs;
};

}  // namespace

int main(int argc, char** argv) {
  unsigned long nodes = 3;
  unsigned long hangMs = 60000;
  std::string maxMsg = "268435456";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--nodes") nodes = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--hang-ms") hangMs = std::strtoul(argv[i + 1], nullptr, 10);
    if (option == "--max-msg") maxMsg = argv[i + 1];
  }
  const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"},
                              {"giopMaxMsgSize", maxMsg.c_str()},
                              {nullptr, nullptr}};
  char name[] = "vt_fwlib_testqsd";
  char* orbArgv[] = {name, nullptr};
  int orbArgc = 1;
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", options);
  return VtOrbServeTestQs(orb, new TestQsServant(nodes, hangMs));
}
