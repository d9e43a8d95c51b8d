// vt_codeset_peer: a query service of our own whose ORB runs at a chosen
// native char code set, standing in for the framework's services built on
// other ORBs and code sets.
//
//   vt_codeset_peer --code-set NAME --nodes FILE
//
// NAME is an omniORB code set name (UTF-8, ISO-8859-1). FILE holds one
// node a line, four fields separated by tabs: identifier, then the values
// of 1500053, 100020003 and -1500055, as bytes of NAME (served as they
// are, so a test can also hand it bytes that are not valid there). Listens
// on 127.0.0.1 with a free port, object key "VtQS", prints
// "READY <port> <IOR>" on stdout and runs until killed. GetMo_Mo answers
// the node class with every identifier in file order; GetMo_Moid answers
// a known identifier with its three values, any other with no hit.
#include <omniORB4/CORBA.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "VtFwqs.hh"
#include "fwlib/vtorbtestserve.h"

namespace {

const char kNodeClass[] = "Vt_O:Vt_Mo:Vt_Node";

struct Node {
  std::string moid;
  std::map<CORBA::Long, std::string> values;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

bool ReadNodes(const char* path, std::vector<Node>* nodes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Split(line);
    if (f.size() != 4) return false;
    Node node;
    node.moid = f[0];
    node.values[1500053] = f[1];
    node.values[100020003] = f[2];
    node.values[-1500055] = f[3];
    nodes->push_back(node);
  }
  return true;
}

class PeerServant : public POA_VtFwqs::VTQS {
 public:
  explicit PeerServant(std::vector<Node> nodes) : m_nodes(std::move(nodes)) {}

  CORBA::Long GetMo_Moid(const char* /*scope*/, const char* moid,
                         const VtFwqs::VtPropertyList& props,
                         VtFwqs::VtObjectList_out objects,
                         VtFwqs::VtErrorInfoList_out errors) override {
    objects = new VtFwqs::VtObjectList;
    errors = new VtFwqs::VtErrorInfoList;
    for (const Node& node : m_nodes) {
      if (node.moid != moid) continue;
      objects->length(1);
      VtFwqs::VtObject& object = (*objects)[0];
      object.strMoid = node.moid.c_str();
      object.strParent = "";
      object.strClass = kNodeClass;
      object.props.length(props.length());
      for (CORBA::ULong i = 0; i < props.length(); ++i) {
        VtFwqs::VtProperty& p = object.props[i];
        p.lFlag = 0;
        p.lPropId = props[i].lPropId;
        auto value = node.values.find(p.lPropId);
        p.strValue = value != node.values.end() ? value->second.c_str() : "";
      }
      return 0;
    }
    return 1;
  }

  CORBA::Long GetMo_Mo(const char* /*scope*/, CORBA::Long /*depth*/,
                       const VtFwqs::VtObject& tmpl,
                       const VtFwqs::VtPropertyList& /*props*/,
                       const char* /*op*/, VtFwqs::VtObjectList_out objects,
                       VtFwqs::VtErrorInfoList_out errors) override {
    objects = new VtFwqs::VtObjectList;
    errors = new VtFwqs::VtErrorInfoList;
    if (std::strcmp(tmpl.strClass, kNodeClass) != 0) return 1;
    objects->length(static_cast<CORBA::ULong>(m_nodes.size()));
    for (CORBA::ULong i = 0; i < m_nodes.size(); ++i) {
      (*objects)[i].strMoid = m_nodes[i].moid.c_str();
      (*objects)[i].strParent = "";
      (*objects)[i].strClass = kNodeClass;
    }
    return 0;
  }

 private:
  std::vector<Node> m_nodes;
};

}  // namespace

int main(int argc, char** argv) {
  std::string codeSet = "UTF-8";
  const char* nodesPath = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--code-set") codeSet = argv[i + 1];
    if (option == "--nodes") nodesPath = argv[i + 1];
  }
  std::vector<Node> nodes;
  if (nodesPath == nullptr || !ReadNodes(nodesPath, &nodes)) {
    std::fprintf(stderr, "vt_codeset_peer: cannot read the nodes file\n");
    return 2;
  }
  const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"},
                              {"giopMaxMsgSize", "268435456"},
                              {"nativeCharCodeSet", codeSet.c_str()},
                              {nullptr, nullptr}};
  char name[] = "vt_codeset_peer";
  char* orbArgv[] = {name, nullptr};
  int orbArgc = 1;
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", options);
  return VtOrbServeTestQs(orb, new PeerServant(std::move(nodes)));
}
