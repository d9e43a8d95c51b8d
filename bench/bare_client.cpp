// The yardstick of the end-to-end benchmark: a plain omniORB client that
// makes the same N+1 calls as vtroster (one enumeration of the node class,
// then one three-property query per node) and writes the same report, with
// no framework library, no foundation classes and no tracing.
//
//   vt_bare_client REFERENCE REPORT
#include <omniORB4/CORBA.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VtFwqs.hh"

namespace {

const CORBA::Long kProps[3] = {1500053, 100020003, -1500055};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s REFERENCE REPORT\n", argv[0]);
    return 1;
  }
  const char* options[][2] = {{"giopMaxMsgSize", "268435456"},
                              {"clientCallTimeOutPeriod", "60000"},
                              {nullptr, nullptr}};
  int orbArgc = 1;
  char* orbArgv[] = {argv[0], nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv, "omniORB4", options);
  int rc = 0;
  try {
    CORBA::Object_var obj = orb->string_to_object(argv[1]);
    VtFwqs::VTQS_var qs = VtFwqs::VTQS::_narrow(obj);
    if (CORBA::is_nil(qs)) {
      fprintf(stderr, "not a VTQS: %s\n", argv[1]);
      return 2;
    }

    VtFwqs::VtObject tmpl;
    tmpl.strMoid = CORBA::string_dup("");
    tmpl.strParent = CORBA::string_dup("");
    tmpl.strClass = CORBA::string_dup("Vt_O:Vt_Mo:Vt_Node");
    VtFwqs::VtPropertyList none;
    VtFwqs::VtObjectList_var nodes;
    VtFwqs::VtErrorInfoList_var errors;
    if (qs->GetMo_Mo("", 1, tmpl, none, "AND", nodes.out(), errors.out()) != 0) {
      fprintf(stderr, "enumeration failed\n");
      return 2;
    }

    VtFwqs::VtPropertyList request(3);
    request.length(3);
    for (CORBA::ULong i = 0; i < 3; ++i) {
      request[i].lFlag = -1;
      request[i].lPropId = kProps[i];
      request[i].strValue = CORBA::string_dup("");
    }
    std::vector<std::string> lines;
    lines.reserve(nodes->length());
    for (CORBA::ULong n = 0; n < nodes->length(); ++n) {
      VtFwqs::VtObjectList_var objs;
      VtFwqs::VtErrorInfoList_var errs;
      CORBA::Long r = qs->GetMo_Moid("", nodes[n].strMoid, request, objs.out(),
                                     errs.out());
      if ((r != 0 && r != 1) || objs->length() == 0) continue;
      std::string p1, p2, p3;
      for (CORBA::ULong o = 0; o < objs->length(); ++o) {
        const VtFwqs::VtPropertyList& props = objs[o].props;
        for (CORBA::ULong p = 0; p < props.length(); ++p) {
          const char* v = props[p].strValue;
          switch (props[p].lPropId) {
            case 1500053: p1 = v; break;
            case 100020003: p2 = *v ? v : "0"; break;
            case -1500055: p3 = v; break;
          }
        }
      }
      lines.push_back("\"" + p1 + "\",\"" + p3 + "\"," + p2 + "\r\n");
    }
    FILE* f = fopen(argv[2], "wb");
    if (f == nullptr) {
      perror(argv[2]);
      rc = 4;
    } else {
      for (const std::string& l : lines) fwrite(l.data(), 1, l.size(), f);
      if (fclose(f) != 0) rc = 4;
    }
  } catch (const CORBA::Exception& e) {
    fprintf(stderr, "CORBA exception %s\n", e._name());
    rc = 2;
  }
  orb->destroy();
  return rc;
}
