// The yardstick of the end-to-end benchmarks: a plain omniORB client that
// makes the same N+1 calls as vtroster (one enumeration of the node class,
// then one three-property query per node) and writes the same report, with
// no framework library, no foundation classes and no tracing.
//
//   vt_bare_client REFERENCE REPORT [WINDOW [--no-handoff]]
//
// WINDOW (1 ... 128, default 1) node queries are kept in flight: WINDOW
// threads each make one call at a time into a slot of their own, and the
// main thread takes the answers in list order, so at most WINDOW answers
// are held at once. WINDOW 1 makes every call from the main thread.
// --no-handoff: the WINDOW threads take the next node from one atomic
// counter and keep each answer's line in its node's place until all are
// done; nothing passes between threads per node (the floor of any
// hand-off, at the price of every answer held).
#include <malloc.h>
#include <omniORB4/CORBA.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VtFwqs.hh"

namespace {

const CORBA::Long kProps[3] = {1500053, 100020003, -1500055};
constexpr unsigned long kMaxWindow = 128;

VtFwqs::VtPropertyList Request() {
  VtFwqs::VtPropertyList request(3);
  request.length(3);
  for (CORBA::ULong i = 0; i < 3; ++i) {
    request[i].lFlag = -1;
    request[i].lPropId = kProps[i];
    request[i].strValue = CORBA::string_dup("");
  }
  return request;
}

// One node query; true with the report line in *line, false when the node
// is skipped. System exceptions propagate.
bool Query(VtFwqs::VTQS_ptr qs, const char* moid,
           const VtFwqs::VtPropertyList& request, std::string* line) {
  VtFwqs::VtObjectList_var objs;
  VtFwqs::VtErrorInfoList_var errs;
  CORBA::Long r = qs->GetMo_Moid("", moid, request, objs.out(), errs.out());
  if ((r != 0 && r != 1) || objs->length() == 0) return false;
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
  *line = "\"" + p1 + "\",\"" + p3 + "\"," + p2 + "\r\n";
  return true;
}

// The answer of node k lives in slot k % window until the main thread has
// taken it; the worker of node k starts its call once node k - window has
// been taken, so a slot never serves two nodes at once.
// Each slot has its own condition: only the main thread and the worker of
// the slot's next node ever wait on it.
struct Slot {
  std::condition_variable changed;
  unsigned long node = 0;  // the node whose answer is (being) held
  bool ready = false;      // answer present
  bool ok = false;
  bool failed = false;  // a CORBA exception ended the call
  std::string line;
};

class Window {
 public:
  Window(VtFwqs::VTQS_ptr qs, const VtFwqs::VtObjectList& nodes,
         unsigned long window)
      : m_qs(qs), m_nodes(nodes), m_slots(window) {}

  // Collects every node's line in list order; false when a call failed.
  bool Run(std::vector<std::string>* lines) {
    std::vector<std::thread> workers;
    for (size_t i = 0; i < m_slots.size(); ++i)
      workers.emplace_back([this] { Work(); });
    bool ok = true;
    for (unsigned long n = 0; n < m_nodes.length() && ok; ++n) {
      std::unique_lock<std::mutex> hold(m_lock);
      Slot& s = m_slots[n % m_slots.size()];
      s.changed.wait(hold, [&] { return s.node == n && s.ready; });
      if (s.failed) ok = false;
      else if (s.ok) lines->push_back(std::move(s.line));
      s.ready = false;
      m_taken = n + 1;
      s.changed.notify_all();
    }
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stop = true;
      for (Slot& s : m_slots) s.changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
    return ok;
  }

 private:
  void Work() {
    const VtFwqs::VtPropertyList request = Request();
    for (;;) {
      unsigned long n;
      Slot* s;
      {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_stop || m_next >= m_nodes.length()) return;
        n = m_next++;
        s = &m_slots[n % m_slots.size()];
        s->changed.wait(hold,
                        [&] { return m_stop || n < m_taken + m_slots.size(); });
        if (m_stop) return;
        s->node = n;
      }
      std::string line;
      bool ok = false, failed = false;
      try {
        ok = Query(m_qs, m_nodes[n].strMoid, request, &line);
      } catch (const CORBA::Exception& e) {
        std::fprintf(stderr, "CORBA exception %s\n", e._name());
        failed = true;
      }
      std::lock_guard<std::mutex> hold(m_lock);
      s->line = std::move(line);
      s->ok = ok;
      s->failed = failed;
      s->ready = true;
      s->changed.notify_all();
    }
  }

  VtFwqs::VTQS_ptr m_qs;
  const VtFwqs::VtObjectList& m_nodes;
  std::mutex m_lock;
  std::vector<Slot> m_slots;
  unsigned long m_next = 0;   // the next node a worker takes
  unsigned long m_taken = 0;  // nodes whose answers the main thread took
  bool m_stop = false;
};

// Every node's line in its own place, no hand-off: false when a call
// failed.
bool RunNoHandoff(VtFwqs::VTQS_ptr qs, const VtFwqs::VtObjectList& nodes,
                  unsigned long window, std::vector<std::string>* lines) {
  const unsigned long count = nodes.length();
  std::vector<std::string> placed(count);
  std::vector<char> ok(count, 0);
  std::atomic<unsigned long> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> workers;
  for (unsigned long i = 0; i < window; ++i) {
    workers.emplace_back([&] {
      const VtFwqs::VtPropertyList request = Request();
      for (;;) {
        unsigned long n = next.fetch_add(1, std::memory_order_relaxed);
        if (n >= count || failed.load(std::memory_order_relaxed)) return;
        try {
          ok[n] = Query(qs, nodes[n].strMoid, request, &placed[n]);
        } catch (const CORBA::Exception& e) {
          std::fprintf(stderr, "CORBA exception %s\n", e._name());
          failed.store(true);
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (unsigned long n = 0; n < count; ++n)
    if (ok[n]) lines->push_back(std::move(placed[n]));
  return !failed.load();
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long window = 1;
  bool noHandoff = false;
  if (argc == 5 && std::strcmp(argv[4], "--no-handoff") == 0) {
    noHandoff = true;
    argc = 4;
  }
  if (argc == 4) {
    char* end = nullptr;
    window = std::strtoul(argv[3], &end, 10);
    if (*end != '\0' || window < 1 || window > kMaxWindow) argc = 0;
  }
  if (argc != 3 && argc != 4) {
    fprintf(stderr,
            "usage: %s REFERENCE REPORT [WINDOW 1..128 [--no-handoff]]\n",
            argv[0]);
    return 1;
  }
  // The heap set up as vtroster's is: four malloc arenas for every
  // thread, one under an address-space limit. With glibc's default (one
  // per thread up to eight per core) the floor ran 18 % slower at window
  // 64 (bench/README.md).
  struct rlimit space;
  const bool limited = getrlimit(RLIMIT_AS, &space) != 0 ||
                       space.rlim_cur != RLIM_INFINITY;
  mallopt(M_ARENA_MAX, limited ? 1 : 4);
  // Set up as vtroster's ORB is, so that only the clients' own work
  // differs: one connection per call in flight and one more (vtroster's
  // liveness call; omniORB's default of 5 per server would hold a larger
  // window back), UTF-8 as the native char code set and as the one
  // assumed where the reference negotiates none, no LocateRequest before
  // the first call. The reference (vtqsd's ready line) asks for GIOP 1.2.
  const std::string connections = std::to_string(window + 1);
  const char* options[][2] = {
      {"giopMaxMsgSize", "268435456"},
      {"clientCallTimeOutPeriod", "60000"},
      {"maxGIOPConnectionPerServer", connections.c_str()},
      {"verifyObjectExistsAndType", "0"},
      {"nativeCharCodeSet", "UTF-8"},
      {"defaultCharCodeSet", "UTF-8"},
      {nullptr, nullptr}};
  setenv("OMNIORB_CONFIG", "/dev/null", 1);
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
    if (qs->GetMo_Mo("", 1, tmpl, none, "AND", nodes.out(), errors.out()) !=
        0) {
      fprintf(stderr, "enumeration failed\n");
      return 2;
    }

    std::vector<std::string> lines;
    lines.reserve(nodes->length());
    if (window == 1) {
      const VtFwqs::VtPropertyList request = Request();
      std::string line;
      for (CORBA::ULong n = 0; n < nodes->length(); ++n)
        if (Query(qs, nodes[n].strMoid, request, &line)) lines.push_back(line);
    } else if (noHandoff) {
      if (!RunNoHandoff(qs, nodes.in(), window, &lines)) rc = 2;
    } else if (!Window(qs, nodes.in(), window).Run(&lines)) {
      rc = 2;
    }
    FILE* f = rc == 0 ? fopen(argv[2], "wb") : nullptr;
    if (rc != 0) {
    } else if (f == nullptr) {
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
