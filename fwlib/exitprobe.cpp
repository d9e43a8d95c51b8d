// vt_fwlib_exitprobe DOMAIN MOID: a program shaped like the command, with
// one global framework client that opens a session in main, makes one
// query and leaves the session to the global's destructor at exit. The
// framework tests check that such a process ends cleanly.
#include <cstdio>

#include "trace/nmtrc_recorder.h"
#include "fwlib/vtnmorb.h"

namespace {

class ProbeClient : public CVtNMOrb {
 public:
  explicit ProbeClient(unsigned long channel) : CVtNMOrb(channel) {}
  long Query(const char* moid) {
    VtFwqs::VtPropertyList props;
    props.length(1);
    props[0].lFlag = -1;
    props[0].lPropId = 1500053;
    props[0].strValue = "";
    VtFwqs::VtObjectList* objects = nullptr;
    VtFwqs::VtErrorInfoList* errors = nullptr;
    long rc = m_pVTQS->GetMo_Moid("", moid, props, objects, errors, m_pEnv);
    om_delete(objects);
    om_delete(errors);
    return rc;
  }
};

ProbeClient g_client(4);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 64;
  TrcRecorderSetSilent(true);
  int init = g_client.InitORB(argc, argv, 2, argv[1], nullptr, nullptr,
                              "vtroster", "vtroster", 2, 3);
  long rc = init ? g_client.Query(argv[2]) : -100;
  std::printf("PROBE init=%d rc=%ld\n", init, rc);
  std::fflush(stdout);
  return 0;
}
