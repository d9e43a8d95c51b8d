// What one answer of vtqsd costs: the store and fault lookup per call,
// against the ORB round trip of the same node query over loopback.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omniORB4/CORBA.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VtFwqs.hh"
#include "qsd/service.h"
#include "qsd/store.h"

namespace {

const char kNode[] = "Vt_O:Vt_Mo:Vt_Node";
constexpr uint32_t kNodes = 100000;

// Builds the store on the first call and keeps it until the process ends. The answer benchmarks
// call this ahead of their timed loops, so generating the nodes stays out of their figures.
QsStore* Store() {
  static QsStore* store = [] {
    QsStore* s = new QsStore;
    if (s->Open("") != SQLITE_OK || s->Generate(kNodes) != SQLITE_OK) {
      std::fprintf(stderr, "store: %s\n", s->LastError().c_str());
      std::abort();
    }
    return s;
  }();
  return store;
}

// Maps any number onto the 1-based nodes: 0 and 100000 both give vtnode-000001, 99999 gives
// vtnode-100000.
std::string Moid(uint32_t i) { return QsSampleNode(i % kNodes + 1).moid; }

// Each turn covers opening, filling and closing an in-memory store; items are nodes.
void BM_Generate(benchmark::State& state) {
  for (auto _ : state) {
    QsStore s;
    s.Open("");
    s.Generate(static_cast<uint32_t>(state.range(0)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Generate)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_GenerateFile(benchmark::State& state) {
  char path[] = "/tmp/qsd_bench_XXXXXX";
  const int fd = mkstemp(path);
  close(fd);
  for (auto _ : state) {
    // Every turn opens the same file, so from the second on Generate first deletes the nodes left
    // by the turn before.
    QsStore s;
    s.Open(path);
    s.Generate(static_cast<uint32_t>(state.range(0)));
  }
  unlink(path);
}
BENCHMARK(BM_GenerateFile)->Arg(100000)->Unit(benchmark::kMillisecond);

// Everything a GetMo_Moid call does apart from the ORB: fault rows,
// lookup, the three properties.
void BM_NodeAnswer(benchmark::State& state) {
  QsService service(Store());
  QsRequest req;
  req.props = {1500053, 100020003, -1500055};
  uint32_t i = 0;
  std::string why;
  for (auto _ : state) {
    // 7919 shares no factor with 100000, so the first 100000 turns visit each node once, in jumps
    // instead of row by row: nodes 1, 7920, 15839 and so on. Building the identifier is timed as
    // well.
    req.key = Moid(i++ * 7919);
    QsAnswer a = service.Answer(req, service.Faults(req, &why).edits);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_NodeAnswer)->Unit(benchmark::kMicrosecond);

void BM_EnumerationAnswer(benchmark::State& state) {
  QsService service(Store());
  QsRequest req;
  req.enumerate = true;
  req.key = kNode;
  // Without properties a class lookup reads the objects table alone; argument 1 makes it join the
  // property rows.
  if (state.range(0) != 0) req.props = {1500053, 100020003, -1500055};
  for (auto _ : state) {
    QsAnswer a = service.Answer(req, {});
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_EnumerationAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A vtqsd child serving the generated store, for the round trip.
struct Child {
  pid_t pid = -1;
  // The text after the ready prefix. It stays empty when the pipe, the fork or the start fails,
  // and the benchmark then skips itself.
  std::string ref;
  Child() {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(VT_QSD_BIN, VT_QSD_BIN, "--generate", "100000", "--listen",
            "127.0.0.1:0", static_cast<char*>(nullptr));
      // Reached only if execl fails; _exit leaves out the exit handlers and buffered output
      // inherited from the parent.
      _exit(127);
    }
    // The parent's copy of the write end has to go, or read would never report end of file if the
    // child exits early.
    close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // The 20 seconds apply to each byte, so they bound a silence and not the whole line.
    while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    close(out[0]);
    const std::string prefix = "vtqsd: ready ";
    if (line.compare(0, prefix.size(), prefix) == 0)
      ref = line.substr(prefix.size());
  }
  ~Child() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    // 500 tries 10 ms apart give the child about five seconds to end on SIGTERM before it is
    // killed.
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
};

void BM_OrbNodeQuery(benchmark::State& state) {
  Child child;
  if (child.ref.empty()) {
    state.SkipWithError("vtqsd did not start");
    return;
  }
  const char* options[][2] = {{"giopMaxMsgSize", "268435456"},
                              {nullptr, nullptr}};
  int argc = 1;
  char name[] = "vt_qsd_bench";
  char* argv[] = {name, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv, "omniORB4", options);
  {
    // The enclosing block releases these references before the ORB is destroyed.
    CORBA::Object_var obj = orb->string_to_object(child.ref.c_str());
    VtFwqs::VTQS_var qs = VtFwqs::VTQS::_narrow(obj);
    VtFwqs::VtPropertyList props;
    props.length(3);
    const CORBA::Long ids[] = {1500053, 100020003, -1500055};
    for (CORBA::ULong k = 0; k < 3; ++k) {
      props[k].lFlag = -1;
      props[k].lPropId = ids[k];
      props[k].strValue = "";
    }
    uint32_t i = 0;
    for (auto _ : state) {
      const std::string moid = Moid(i++ * 7919);
      VtFwqs::VtObjectList_var objects;
      VtFwqs::VtErrorInfoList_var errors;
      qs->GetMo_Moid("", moid.c_str(), props, objects.out(), errors.out());
    }
  }
  orb->destroy();
}
// Real time, because this process waits while the child works and its own CPU time would leave
// that out.
BENCHMARK(BM_OrbNodeQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
