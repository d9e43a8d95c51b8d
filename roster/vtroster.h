// The vtroster command: its run sequence and the steps main drives.
//
// Exit codes: 0 report written, 1 invalid arguments, 2 framework error,
// 4 system error (also an out-of-memory exception), 5 cancelled by
// SIGTERM/SIGINT/SIGHUP before the report was committed (from the cancel
// handler). Exactly one console line is printed on every path.
#ifndef VT_ROSTER_VTROSTER_H
#define VT_ROSTER_VTROSTER_H

#include <string>
#include <utility>
#include <vector>

#include "mx/mxplex.h"
#include "mx/mxstr.h"
#include "roster/vtrosterfileinfo.h"
#include "rosterfw/vtrosterfw.h"
#include "trace/vtruncontext.h"
#include "roster/vtrosterrec.h"

// The process-wide framework client, trace channel 4, the one VtRosterMain
// runs with. Built before and destroyed after the trace module's statics.
extern CVtRosterFw g_VtRosterFw;

// The whole run of `vtroster -f filename` through the framework client fw
// in the run context context (bound for the run; trace/vtruncontext.h):
// prints the one console line (flushed before the return) and returns the
// exit code. Tests drive a run in-process with a context of their fakes.
int VtRosterMain(VtRunContext& context, CVtRosterFw& fw, int argc, char** argv);
// The run as main performs it: the real context and g_VtRosterFw.
int VtRosterMain(int argc, char** argv);

// The exit codes of the command; no other is produced.
#define VTROSTER_EXIT_COMPLETED 0
#define VTROSTER_EXIT_USAGE 1
#define VTROSTER_EXIT_FRAMEWORK_ERROR 2
#define VTROSTER_EXIT_SYSTEM_ERROR 4
#define VTROSTER_EXIT_CANCELED 5  // by the cancel handler

// Blocks SIGTERM, SIGINT and SIGHUP for the calling thread. For the start
// of the process, before anything else runs: a cancel signal then waits
// until the run has put its handler in place, instead of ending the
// process by its default effect with no console line. The run unblocks
// them once its handlers are in place.
void VtRosterBlockCancelSignals();

// The nodes a run left out: how many, and the first of them (at most
// kListed) with the cause of each, for the warning on standard error.
struct VtRosterSkipped {
  static constexpr size_t kListed = 10;
  int nCount = 0;
  std::vector<std::pair<std::string, std::string>> first;  // oid, cause
};

// TRUE when argv is exactly {name, "-f", value}; strFile then holds value
// (taken unchanged, even when empty or starting with '-'). FALSE otherwise,
// with strFile untouched.
int _VtRosterParamCheck(int argc, char** argv, CString& strFile);

// Signal handler for SIGTERM, SIGINT and SIGHUP. Before the report is
// committed: removes the new file of a report being written (the previous
// report stays as it was), writes "vtroster: Canceled.\n" to fd 1 and ends
// the process with status 5. Once the report is committed (renamed into
// place, or written in place), or while the run's end is being printed
// otherwise, it returns and changes nothing: the run ends as it would have.
// Async-signal-safe.
void _VtRosterCancelHandler(int sig);

// Queries every identifier of oidList in order through fw (whose session
// is open) and appends one record per node that answered to nodeList; a
// node that fails is traced (the system's record, then one level-1 record
// "ERROR: node OID skipped: CAUSE.") and skipped, and counted in skipped
// when it is given. Before the first query one level-1 record says the
// session's settings (reference, CallTimeout, MaxMessageSize, QueryWindow
// and the threads started). Returns TRUE, or FALSE when the
// framework session was lost (querying stops; the records made so far stay
// in nodeList) or when the list was not empty and not one of its nodes
// answered (traced).
// Throws CVtMemoryException or std::bad_alloc when memory runs out, also
// for a record that cannot be made (traced first).
int _VtRosterGetNodeInfo(CVtRosterFw& fw, CStringList& oidList,
                         CVtRosterList& nodeList,
                         VtRosterSkipped* skipped = nullptr);

// TRUE when the report file strFile was written from nodeList, FALSE
// otherwise (traced). Neither argument is changed.
int _VtRosterWriteNodeInfo(const CString& strFile,
                           const CVtRosterList& nodeList);
// The same through fileInfo, which may have opened strFile already
// (CVtRosterFileInfo::Open).
int _VtRosterWriteNodeInfo(CVtRosterFileInfo& fileInfo, const CString& strFile,
                           const CVtRosterList& nodeList);

// Empties oidList and deletes every record of nodeList before emptying it.
void _VtRosterFreeLists(CStringList& oidList, CVtRosterList& nodeList);

#endif  // VT_ROSTER_VTROSTER_H
