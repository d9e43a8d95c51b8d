#include "roster/vtroster.h"

#include "nmutil/nmreg.h"
#include "nmutil/nmregexplain.h"
#include "roster/vtrosterprogress.h"
#include "platform/initorder.h"
#include "platform/oneline.h"
#include "trace/nmtrcorder.h"
#include "platform/pendingfile.h"
#include "platform/runcontext.h"
#include "platform/runend.h"
#include "platform/wintypes.h"
#include "platform/writeall.h"
#include "trace/nmtrc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <execinfo.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#define VT_TRC_FILE ".\\vtroster"
#define VT_TRC_CH 4

// Built before the trace module's objects and destroyed after them: the
// session it ends when main has returned still finds tracing's state, which
// then writes nothing.
CVtRosterFw g_VtRosterFw VT_INIT_PRIORITY(VT_INIT_BEFORE_TRACE)(VT_TRC_CH);

namespace {

const char kValidSwitches[] = "f";

const char kLineCompleted[] = "vtroster: Completed.\n";
const char kLineUsage[] = "USAGE: vtroster -f filename\n";
const char kLineFrameworkError[] =
    "vtroster: ERROR: The framework error occurred.\n";
const char kLineSystemError[] = "vtroster: ERROR: The system error occurred.\n";
const char kLineCanceled[] = "vtroster: Canceled.\n";

// What a cancel says on standard error, by signal: built before any
// signal can come, so the handler only writes.
const char kCauseTerm[] = "vtroster: error: canceled by SIGTERM.\n";
const char kCauseInt[] = "vtroster: error: canceled by SIGINT.\n";
const char kCauseHup[] = "vtroster: error: canceled by SIGHUP.\n";
const char kCauseSignal[] = "vtroster: error: canceled by a signal.\n";
const char kCauseOutOfMemory[] = "vtroster: error: out of memory.\n";

// The signals that cancel a run, as one set for the signal mask.
sigset_t CancelSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
  return set;
}

// n bytes of p to standard error. A terminal whose output is stopped
// (^S) is not waited for: the line is dropped there rather than hold up
// the end of a run that is decided, as the progress line is. Only
// isatty(3), poll(2) and write(2): async-signal-safe.
void WriteErrorLine(const char* p, size_t n) {
  if (isatty(STDERR_FILENO) == 1) {
    pollfd pfd = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&pfd, 1, 0) <= 0 || (pfd.revents & POLLOUT) == 0) return;
  }
  vtplat::WriteAll(STDERR_FILENO, p, n);
}

void WriteLine(const std::string& line) {
  WriteErrorLine(line.data(), line.size());
}

const char* ConsoleLine(int rc) {
  switch (rc) {
    case VTROSTER_EXIT_COMPLETED: return kLineCompleted;
    case VTROSTER_EXIT_USAGE: return kLineUsage;
    case VTROSTER_EXIT_FRAMEWORK_ERROR: return kLineFrameworkError;
    default: return kLineSystemError;
  }
}

// The run's one console line, unless a cancel already owns the end (then
// this waits for the handler to end the process). A report that was
// committed makes the run completed, whatever came after. stdout may be a
// file or a pipe (cron, a script), where stdio buffers fully: flush here
// so the line is out before the static objects are torn down. A closed
// pipe or a full disk must not turn the run's result into a death by
// SIGPIPE, so errors are dropped. Returns the exit code.
int PrintConsoleLine(int rc) {
  vtplat::EndClaim claim = vtplat::ClaimEnd();
  if (claim == vtplat::EndClaim::kTaken) vtplat::AwaitProcessEnd();
  if (claim == vtplat::EndClaim::kCommitted) rc = VTROSTER_EXIT_COMPLETED;
  signal(SIGPIPE, SIG_IGN);
  printf("%s", ConsoleLine(rc));
  fflush(stdout);
  return rc;
}

bool IsOutOfMemory(const std::exception_ptr& failure) {
  if (!failure) {
    return false;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const CVtMemoryException&) {
    return true;
  } catch (...) {
  }
  return false;
}

// Out of memory that the run cannot catch ends here: omniORB releases a
// connection in destructors that allocate, so a failed allocation there
// (on a query window's worker, or on the main thread while the exception
// of a first failure unwinds) reaches std::terminate. Such a run still ends
// as any out of memory does: the new report dropped, the system error line
// and exit 4; the process's end frees the lists. No trace record: the trace
// belongs to the main thread, which may be inside it. Anything else keeps
// the runtime's own report and abort.
[[noreturn]] void EndOnUncaughtOutOfMemory() {
  if (IsOutOfMemory(std::current_exception())) {
    // The first to claim the end (this thread, another one, the main
    // thread's line or a cancel) ends the process; the others wait for
    // that, so that the line is printed once.
    vtplat::EndClaim claim = vtplat::ClaimEnd();
    if (claim == vtplat::EndClaim::kTaken) vtplat::AwaitProcessEnd();
    CVtRosterProgress::WipeTerminalLine();
    if (claim == vtplat::EndClaim::kCommitted) {
      vtplat::WriteAll(STDOUT_FILENO, kLineCompleted,
                       sizeof(kLineCompleted) - 1);
      _exit(VTROSTER_EXIT_COMPLETED);
    }
    vtplat::RemovePendingFiles();
    vtplat::WriteAll(STDOUT_FILENO, kLineSystemError,
                     sizeof(kLineSystemError) - 1);
    WriteErrorLine(kCauseOutOfMemory, sizeof(kCauseOutOfMemory) - 1);
    _exit(VTROSTER_EXIT_SYSTEM_ERROR);
  }
  __gnu_cxx::__verbose_terminate_handler();
  std::abort();
}

// The level-1 record of a run ended by out of memory: the foundation
// classes' exception tells size and place, the C++ library's only its
// name. The trace itself may be out of memory too: then the run ends
// without the record.
void TraceOutOfMemory(int line, const CVtMemoryException* e) {
  try {
    if (e != nullptr) {
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, line,
                 "ERROR: out of memory (%u bytes, %s(%d)).",
                 static_cast<unsigned>(e->m_nSize),
                 static_cast<const char*>(e->m_strFile),
                 static_cast<int>(e->m_nLine));
    } else {
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, line,
                 "ERROR: out of memory (std::bad_alloc).");
    }
  } catch (const CVtMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
}

// The nodes of a written report: how many the framework listed and how
// many of them the report leaves out.
struct NodeCounts {
  int nListed = 0;
  int nSkipped = 0;
};

// A report that leaves nodes out still exits 0; cron and the service
// manager see only that and standard error, so the gap is said there,
// with the first nodes left out and why, one to a line.
void WarnOfSkippedNodes(const NodeCounts& counts,
                        const VtRosterSkipped& skipped) {
  if (counts.nSkipped == 0) return;
  char line[128];
  int n = snprintf(line, sizeof(line),
                   "vtroster: warning: %d of %d nodes were skipped (see the "
                   "trace)\n",
                   counts.nSkipped, counts.nListed);
  if (n > 0) WriteErrorLine(line, static_cast<size_t>(n));
  for (const auto& node : skipped.first) {
    WriteLine("vtroster:   " + vtplat::OneLine(node.first) + ": " +
              vtplat::OneLine(node.second) + "\n");
  }
  int more = counts.nSkipped - static_cast<int>(skipped.first.size());
  if (more > 0) {
    WriteLine("vtroster:   and " + std::to_string(more) + " more\n");
  }
}

// The one level-1 record of the settings the node queries run with.
void TraceSessionSettings(const CVtRosterFw& fw) {
  const std::string& reference = fw.GetQueryReference();
  size_t threads = fw.GetQueryThreads();
  char how[64];
  if (threads == 0) {
    snprintf(how, sizeof how, "no query threads, one node after the other");
  } else {
    snprintf(how, sizeof how, "%u query threads started",
             static_cast<unsigned>(threads));
  }
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
             "session settings: QueryService=%s CallTimeout=%u ms "
             "MaxMessageSize=%u bytes QueryWindow=%u (%s).",
             reference.empty() ? "(none)" : reference.c_str(),
             fw.GetCallTimeout(), fw.GetMaxMessageSize(), fw.GetQueryWindow(),
             how);
}

// The whole run: tracing set up, the arguments checked, the session
// opened, the node list and each node fetched, the report written; returns
// the exit code. The caller owns the file name and both lists, so that it
// can still free them when an out-of-memory exception leaves this function
// half way. counts is set when the report was written.
int RunSequence(CVtRosterFw& fw, int argc, char** argv, CString& strFile,
                CStringList& oidList, CVtRosterList& nodeList,
                NodeCounts& counts, VtRosterSkipped& skipped,
                std::string& cause) {
  NMtrcInit(1, nullptr);
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
             "****[START]:vtroster called.****");
  // Which build wrote the trace, in a record of its own: the start record
  // keeps the suite's text.
  NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__, "vtroster version %s",
             VT_VERSION);
  strFile = "";

  if (!_VtRosterParamCheck(argc, argv, strFile)) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: _VtRosterParamCheck failed.");
    return VTROSTER_EXIT_USAGE;
  }
  signal(SIGTERM, _VtRosterCancelHandler);
  signal(SIGINT, _VtRosterCancelHandler);
  // A dropped terminal or ssh session ends the run the same way, rather
  // than by the default death that would leave a new file behind.
  signal(SIGHUP, _VtRosterCancelHandler);
  // Held since the process started (vtroster_main.cpp): one that came
  // meanwhile is taken by the handler now.
  const sigset_t cancels = CancelSignals();
  pthread_sigmask(SIG_UNBLOCK, &cancels, nullptr);
  std::set_terminate(EndOnUncaughtOutOfMemory);
  // glibc loads its unwinder (libgcc_s) when a thread first unwinds, as
  // omniORB's threads do when they end; a load that runs out of memory
  // then aborts the process. One backtrace now loads it while there is
  // memory.
  void* frame = nullptr;
  backtrace(&frame, 1);

  char szDomain[256];
  memset(szDomain, 0, sizeof(szDomain));
  if (!NMregGetDomainName(szDomain, sizeof(szDomain), "FW1")) {
    // The registry file's path and what is wrong with it, then the
    // record the run has always ended with.
    char szCause[768];
    cause = "NMregGetDomainName failed.";
    if (NMregExplainValue(NMREG_PRODUCT_KEY, "DomainName", sizeof(szDomain),
                          szCause, sizeof(szCause))) {
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
                 "ERROR: no domain name: %s.", szCause);
      cause = std::string("no domain name: ") + szCause + ".";
    }
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: NMregGetDomainName failed.");
    return VTROSTER_EXIT_SYSTEM_ERROR;
  }
  NMtrcPrint(VT_TRC_CH, 2, VT_TRC_FILE, __LINE__, "  Get Domain name : [%s]",
             szDomain);

  if (!fw.Initialize(argc, argv, szDomain, nullptr, nullptr)) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: CVtRosterFw::Initialize failed.");
    cause = fw.GetFailureCause().empty() ? "CVtRosterFw::Initialize failed."
                                         : fw.GetFailureCause();
    return VTROSTER_EXIT_FRAMEWORK_ERROR;
  }
  if (!fw.GetAllNodeOidList(&oidList)) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: GetAllNodeOidList.");
    cause = fw.GetFailureCause().empty() ? "GetAllNodeOidList."
                                         : fw.GetFailureCause();
    return VTROSTER_EXIT_FRAMEWORK_ERROR;
  }
  // The report's place is tried before the first node query: a report
  // that cannot be written would otherwise show only after every node
  // was asked, which on a large framework takes hours.
  CVtRosterFileInfo report;
  if (!report.Open(strFile)) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR:_VtRosterWriteNodeInfo() failed to write. filename=[%s]",
               static_cast<const char*>(strFile));
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: _VtRosterWriteNodeInfo failed.");
    cause = report.GetFailureCause();
    _VtRosterFreeLists(oidList, nodeList);
    return VTROSTER_EXIT_SYSTEM_ERROR;
  }
  if (!_VtRosterGetNodeInfo(fw, oidList, nodeList, &skipped)) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: _VtRosterGetNodeInfo failed.");
    if (fw.IsSessionLost() && !fw.GetFailureCause().empty()) {
      cause = fw.GetFailureCause();
    } else {
      cause = "none of the " + std::to_string(oidList.GetCount()) +
              " nodes answered.";
      if (!skipped.first.empty()) {
        cause += " The first, " + skipped.first.front().first + ": " +
                 skipped.first.front().second + ".";
      }
    }
    _VtRosterFreeLists(oidList, nodeList);
    return VTROSTER_EXIT_FRAMEWORK_ERROR;
  }
  NodeCounts written;
  written.nListed = oidList.GetCount();
  written.nSkipped = written.nListed - nodeList.GetCount();
  // The identifiers are done with (the records share their text): their
  // list nodes make room for the report lines.
  oidList.RemoveAll();
  if (!_VtRosterWriteNodeInfo(report, strFile, nodeList)) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: _VtRosterWriteNodeInfo failed.");
    cause = report.GetFailureCause();
    _VtRosterFreeLists(oidList, nodeList);
    return VTROSTER_EXIT_SYSTEM_ERROR;
  }
  if (written.nSkipped > 0) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "%d of %d nodes were skipped", written.nSkipped,
               written.nListed);
  }
  counts = written;
  _VtRosterFreeLists(oidList, nodeList);
  return VTROSTER_EXIT_COMPLETED;
}

}  // namespace

int VtRosterMain(int argc, char** argv) {
  return VtRosterMain(VtRunContext::Real(), g_VtRosterFw, argc, argv);
}

int VtRosterMain(VtRunContext& context, CVtRosterFw& fw, int argc,
                 char** argv) {
  vtplat::RunScope bound(context);
  // Under an address-space limit, one malloc arena for every thread, set
  // before the ORB starts any: an arena of its own per query-window
  // worker reserves 64 MiB of address space each, and the arenas that
  // cannot be made leave their threads one mapping per block, which makes
  // the window fail or crawl where one node after the other completes.
  // Without a limit, four: one for all is one lock that every worker
  // takes for every answer (slow at window 16), one per worker was slow
  // at window 64, where the main thread frees into 64 arenas; four
  // measured best at both (bench/README.md).
  struct rlimit space;
  const bool bLimited = getrlimit(RLIMIT_AS, &space) != 0 ||
                        space.rlim_cur != RLIM_INFINITY;
  mallopt(M_ARENA_MAX, bLimited ? 1 : 4);
  CString strFile;
  CStringList oidList(10);
  CVtRosterList nodeList(10);
  NodeCounts counts;
  VtRosterSkipped skipped;
  std::string cause;

  int rc;
  try {
    rc = RunSequence(fw, argc, argv, strFile, oidList, nodeList, counts,
                     skipped, cause);
  } catch (const CVtMemoryException& e) {
    // Nothing below the run catches it; ending here (rather than in
    // std::terminate) gives the caller a defined result and frees the
    // records.
    _VtRosterFreeLists(oidList, nodeList);
    cause.clear();
    TraceOutOfMemory(__LINE__, &e);
    rc = VTROSTER_EXIT_SYSTEM_ERROR;
  } catch (const std::bad_alloc&) {
    // The same from the C++ library or the ORB.
    _VtRosterFreeLists(oidList, nodeList);
    cause.clear();
    TraceOutOfMemory(__LINE__, nullptr);
    rc = VTROSTER_EXIT_SYSTEM_ERROR;
  }

  rc = PrintConsoleLine(rc);
  // The line is printed: nothing may throw past here, or the end would be
  // claimed twice.
  try {
    if (rc != VTROSTER_EXIT_COMPLETED && rc != VTROSTER_EXIT_USAGE) {
      // cron mails what the run printed, and the trace may reach nobody:
      // the cause goes with the run's own output.
      if (cause.empty()) {
        WriteErrorLine(kCauseOutOfMemory, sizeof(kCauseOutOfMemory) - 1);
      } else {
        WriteLine("vtroster: error: " + vtplat::OneLine(cause) + "\n");
      }
    }
    if (rc == VTROSTER_EXIT_COMPLETED) WarnOfSkippedNodes(counts, skipped);
  } catch (const CVtMemoryException&) {
  } catch (const std::bad_alloc&) {
  }
  if (rc == VTROSTER_EXIT_COMPLETED) {
    try {
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
                 "****[End]:vtroster (return:%d) ****", rc);
    } catch (const CVtMemoryException&) {
      // The report is written and the line printed: the run stands.
    }
  }
  return rc;
}

int _VtRosterParamCheck(int argc, char** argv, CString& strFile) {
  NMtrcPrint(VT_TRC_CH, 2, VT_TRC_FILE, __LINE__,
             "_VtRosterParamCheck() called");
  if (argc != 3) {
    return FALSE;
  }
  const char* pszSwitch = argv[1];
  if (pszSwitch[0] != '-' || pszSwitch[1] == '\0' || strlen(pszSwitch) != 2 ||
      strchr(kValidSwitches, pszSwitch[1]) == nullptr) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "invalid switch character was specified. %s", pszSwitch);
    return FALSE;
  }
  switch (pszSwitch[1]) {
    case 'f': strFile = argv[2]; break;
  }
  NMtrcPrint(VT_TRC_CH, 2, VT_TRC_FILE, __LINE__, "_VtRosterParamCheck() end");
  return TRUE;
}

void _VtRosterCancelHandler(int sig) {
  // Once the report is committed, or another end is being printed, the
  // run stands as it is: the signal is dropped.
  if (!vtplat::ClaimCancel(sig)) return;
  // Only unlink(2), tcgetattr(3), write(2) and _exit(2): the signal may
  // land inside stdio or malloc. A report being written is dropped, so the
  // old one stays.
  vtplat::RemovePendingFiles();
  CVtRosterProgress::WipeTerminalLine();  // the console line starts afresh
  vtplat::WriteAll(STDOUT_FILENO, kLineCanceled, sizeof(kLineCanceled) - 1);
  const char* why = sig == SIGTERM  ? kCauseTerm
                    : sig == SIGINT ? kCauseInt
                    : sig == SIGHUP ? kCauseHup
                                    : kCauseSignal;
  WriteErrorLine(why, strlen(why));
  _exit(VTROSTER_EXIT_CANCELED);
}

void VtRosterBlockCancelSignals() {
  const sigset_t cancels = CancelSignals();
  pthread_sigmask(SIG_BLOCK, &cancels, nullptr);
}

int _VtRosterGetNodeInfo(CVtRosterFw& fw, CStringList& oidList,
                         CVtRosterList& nodeList, VtRosterSkipped* skipped) {
  NMtrcPrint(VT_TRC_CH, 3, VT_TRC_FILE, __LINE__,
             "_VtRosterGetNodeInfo() called");
  if (oidList.IsEmpty()) {
    TraceSessionSettings(fw);
    return TRUE;
  }
  // With a query window the next answers are already on their way; they
  // are still taken, traced and decoded below one by one in list order.
  // Whatever way the loop ends, the queries still in flight end with it.
  struct NodeQueries {
    NodeQueries(CVtRosterFw& client, CStringList& list) : fw(client) {
      fw.BeginNodeQueries(list);
    }
    ~NodeQueries() { fw.EndNodeQueries(); }
    NodeQueries(const NodeQueries&) = delete;
    NodeQueries& operator=(const NodeQueries&) = delete;
    CVtRosterFw& fw;
  } queries(fw, oidList);
  TraceSessionSettings(fw);
  // Shown only on a terminal; wiped when the loop is left, whichever way.
  CVtRosterProgress progress(static_cast<size_t>(oidList.GetCount()));
  size_t nDone = 0;
  const int nRecordsBefore = nodeList.GetCount();
  for (ListPosition pos = oidList.GetHeadPosition(); pos != nullptr;) {
    progress.Update(nDone++);
    CString strOid = oidList.GetNext(pos);
    CString strAttr1 = "";
    CString strAttr2 = "";
    CString strAttr3 = "";
    if (fw.GetNodeInfo(strOid, strAttr1, strAttr2, strAttr3) != 0) {
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
                 "_VtRosterGetNodeInfo() %s is not exist.",
                 static_cast<const char*>(strOid));
      // The record above is a notice to a syslog reader; the one that
      // names the node at err says why.
      const std::string& why = fw.GetNodeFailure().empty()
                                   ? std::string("not read")
                                   : fw.GetNodeFailure();
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
                 "ERROR: node %s skipped: %s.",
                 static_cast<const char*>(strOid), why.c_str());
      if (skipped != nullptr) {
        ++skipped->nCount;
        if (skipped->first.size() < VtRosterSkipped::kListed) {
          skipped->first.emplace_back(static_cast<const char*>(strOid), why);
        }
      }
      // Every further query would wait out the call timeout for nothing,
      // and a report without the rest of the nodes would look complete.
      if (fw.IsSessionLost()) {
        fw.TraceServiceLost();
        return FALSE;
      }
      continue;
    }
    // The record takes the strings over: the trace below reads them there.
    CVtRoster* pRoster = new (std::nothrow)
        CVtRoster(CVtRoster::TakeOver(), strOid, strAttr1, strAttr2, strAttr3);
    if (pRoster == nullptr) {
      NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
                 "_VtRosterGetNodeInfo() %s --> CVtRoster is null.",
                 static_cast<const char*>(strOid));
      // Out of memory: a report without this node would pass for complete.
      throw CVtMemoryException(sizeof(CVtRoster), "vtroster.cpp", __LINE__);
    }
    try {
      nodeList.AddTail(pRoster);
    } catch (...) {
      delete pRoster;  // not in the list yet, so nobody else frees it
      throw;
    }
    NMtrcPrint(VT_TRC_CH, 3, VT_TRC_FILE, __LINE__,
               "_VtRosterGetNodeInfo() %s -> %s : %s : %s",
               static_cast<const char*>(pRoster->GetOid()),
               static_cast<const char*>(pRoster->GetAttr1()),
               static_cast<const char*>(pRoster->GetAttr3()),
               static_cast<const char*>(pRoster->GetAttr2()));
  }
  // Not one node answered: an empty report would pass for a framework
  // without nodes, so the run ends as one that lost its framework.
  if (nodeList.GetCount() == nRecordsBefore) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR: none of the %d nodes answered.", oidList.GetCount());
    return FALSE;
  }
  return TRUE;
}

int _VtRosterWriteNodeInfo(const CString& strFile,
                           const CVtRosterList& nodeList) {
  CVtRosterFileInfo fileInfo;
  return _VtRosterWriteNodeInfo(fileInfo, strFile, nodeList);
}

int _VtRosterWriteNodeInfo(CVtRosterFileInfo& fileInfo, const CString& strFile,
                           const CVtRosterList& nodeList) {
  NMtrcPrint(VT_TRC_CH, 3, VT_TRC_FILE, __LINE__,
             "_VtRosterWriteNodeInfo() called");
  if (!fileInfo.Write(strFile, nodeList)) {
    NMtrcPrint(VT_TRC_CH, 1, VT_TRC_FILE, __LINE__,
               "ERROR:_VtRosterWriteNodeInfo() failed to write. filename=[%s]",
               static_cast<const char*>(strFile));
    return FALSE;
  }
  return TRUE;
}

void _VtRosterFreeLists(CStringList& oidList, CVtRosterList& nodeList) {
  oidList.RemoveAll();
  for (ListPosition pos = nodeList.GetHeadPosition(); pos != nullptr;) {
    CVtRoster* pRoster = nodeList.GetNext(pos);
    delete pRoster;  // a null record deletes nothing
  }
  nodeList.RemoveAll();
}
