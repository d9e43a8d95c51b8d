// Cost of CVtRosterFw::GetNodeInfo per node over loopback, next to a bare
// omniORB client making the same GetMo_Moid call (same ORB, same
// connection, same request). Tracing is silent: the trace entry point
// returns at once. The ratio GetNodeInfo / bare is the client's overhead.
// The bare client runs with and without the 30 s call timeout that the
// framework client always sets: a bounded call waits in poll() with a
// deadline, an unbounded one blocks in recv(), and that difference is the
// ORB's, not the client's.
#include <benchmark/benchmark.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/omniORB.h>

#include <cstdio>
#include <string>

#include "fwlib/fwtestinstall.h"
#include "trace/nmtrc_recorder.h"
#include "fwlib/testqsdprocess.h"
#include "rosterfw/vtrosterfw.h"

namespace {

TestQsdProcess* g_qsd = nullptr;
CVtRosterFw* g_fw = nullptr;

void BM_BareGetMoMoid(benchmark::State& state) {
  const bool bounded = state.range(0) != 0;
  int argc = 1;
  char name[] = "fwlib_bench";
  char* argv[] = {name, nullptr};
  // The ORB the client already created; ORB_init hands it out again.
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4");
  CORBA::Object_var object = orb->string_to_object(g_qsd->Corbaloc().c_str());
  VtFwqs::VTQS_var qs = VtFwqs::VTQS::_narrow(object);
  if (bounded) omniORB::setClientCallTimeout(qs, 30000);
  for (auto _ : state) {
    VtFwqs::VtPropertyList props(3);
    props.length(3);
    const CORBA::Long ids[] = {1500053, 100020003, -1500055};
    for (CORBA::ULong i = 0; i < 3; ++i) {
      props[i].lFlag = -1;
      props[i].lPropId = ids[i];
      props[i].strValue = static_cast<const char*>("");
    }
    VtFwqs::VtObjectList_var objects;
    VtFwqs::VtErrorInfoList_var errors;
    CORBA::Long rc = qs->GetMo_Moid("", "node-000001", props, objects.out(),
                                    errors.out());
    benchmark::DoNotOptimize(rc);
  }
}
BENCHMARK(BM_BareGetMoMoid)->ArgName("bounded")->Arg(1)->Arg(0)->UseRealTime();

void BM_GetNodeInfo(benchmark::State& state) {
  CString oid("node-000001");
  CString p1, p2, p3;
  for (auto _ : state) {
    int rc = g_fw->GetNodeInfo(oid, p1, p2, p3);
    benchmark::DoNotOptimize(rc);
  }
  if (std::string(p1) != "name:node-000001") state.SkipWithError("bad answer");
}
BENCHMARK(BM_GetNodeInfo)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TrcRecorderSetSilent(true);
  FwTestInstall install;
  TestQsdProcess qsd;
  if (!qsd.Start(VT_QSD, ScriptedQsdArgs())) {
    std::fprintf(stderr, "fwlib_bench: the test service did not start\n");
    return 1;
  }
  install.WriteFwIni(FwTestInstall::Section("FW1", qsd.Corbaloc()));
  CVtRosterFw fw(4);
  if (!fw.Initialize(0, nullptr, "FW1", nullptr, nullptr)) {
    std::fprintf(stderr, "fwlib_bench: no framework session\n");
    return 1;
  }
  g_qsd = &qsd;
  g_fw = &fw;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
