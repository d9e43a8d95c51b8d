// CVtRosterFw: the command's client of the management framework. One
// process-wide instance exists (built before main with trace channel 4,
// destroyed after main returns, which ends the framework session).
#ifndef VT_ROSTER_VTROSTERFW_H
#define VT_ROSTER_VTROSTERFW_H

#include <memory>
#include <string>

#include "fwlib/vtnmorb.h"
#include "mx/mxplex.h"
#include "mx/mxstr.h"

class CVtRosterQueryWindow;

class CVtRosterFw : public CVtNMOrb {
 public:
  explicit CVtRosterFw(unsigned long traceChannel);
  ~CVtRosterFw() override;

  // 1 when the framework session for domain is open, 0 on any failure
  // (already traced). env and orb are null in the command. Out of memory
  // (CVtMemoryException, std::bad_alloc) passes to the caller.
  int Initialize(int argc, char** argv, const char* domain,
                 CORBA::Environment* env, CORBA::ORB* orb);

  // 1 when the identifiers of every node were appended to list, 0 on
  // failure (the list then holds what it held before, unless an exception
  // interrupted the append loop).
  int GetAllNodeOidList(CStringList* list);

  // 0: the node was read and prop1..prop3 hold its values; 1: framework
  // error, no object list, or an identifier without text; 2: no such
  // object, or an exception occurred. After COMM_FAILURE, TRANSIENT,
  // TIMEOUT or OBJECT_NOT_EXIST the service is asked whether it still
  // answers; when it does not, the session is lost (IsSessionLost). When
  // it does after COMM_FAILURE, TRANSIENT or TIMEOUT, the service rather
  // than the node may have paused: the node is queried once more, under
  // the same bound, and only the second failure counts. After ten nodes in
  // a row (since BeginNodeQueries) whose every query timed out while the
  // service still answered, the session is lost as well: the service
  // takes calls but answers none. Out of memory (CVtMemoryException,
  // std::bad_alloc) passes to the caller.
  int GetNodeInfo(CString& oid, CString& prop1, CString& prop2, CString& prop3);

  // IsSessionLost() (from CVtNMOrb) turns true once a query failed because
  // the framework could no longer be reached; the caller stops querying.
  // TraceServiceLost writes the level-1 record of that end: the reference
  // and the host and port that no longer answer, or that answer but let
  // the node queries of that many nodes in a row time out.
  void TraceServiceLost();

  // Why the last GetNodeInfo that did not return 0 failed, in one line for
  // the node's record: the exception and its minor code ("TIMEOUT (minor
  // 0)"), "refused by the service (CODE, REASON)", the framework's result
  // code, or "no such object". "" after a GetNodeInfo that returned 0.
  const std::string& GetNodeFailure() const { return m_strNodeFailure; }

  // How many query threads the window of BeginNodeQueries started (0
  // without a window).
  size_t GetQueryThreads() const;

  // With a QueryWindow above 1 (GetQueryWindow), keeps that many node
  // queries for the identifiers of list in flight, in list order, so that
  // the GetNodeInfo calls that follow for the same identifiers in the same
  // order take answers already under way. GetNodeInfo's records, results
  // and outputs stay exactly those of one call after the other, and only
  // the calling thread traces. Second attempts are made by the window
  // too. A GetNodeInfo for another identifier ends the window's part: it
  // and every later call ask the service themselves, as does a node whose
  // query ran out of memory on its worker (a NO_MEMORY that the service
  // sent is the node's failure); one level-1 "WARNING" record says so and
  // why. list must stay unchanged until EndNodeQueries. Nothing happens
  // at window 1 or without a session. When fewer threads than
  // min(QueryWindow, identifiers) can be started, one level-1 record says
  // how many did; the window works with those, and with none the queries
  // are made one after the other. Never throws.
  void BeginNodeQueries(CStringList& list);
  // Ends what BeginNodeQueries started: waits for the queries still in
  // flight (each within CallTimeout), or, once the session is lost, ends
  // them at once; drops their answers untraced and joins the threads.
  // Safe to call when nothing was begun.
  void EndNodeQueries();

 private:
  int _Initialize(int argc, char** argv, const char* domain,
                  CORBA::Environment* env, CORBA::ORB* orb);
  long _GetAllNodeOidList(CStringList* list);
  // The level-1 record of a session that failed with e once the reference
  // was read: the reference, the host and port it names, and whether the
  // service was not reached or failed otherwise.
  void TraceSessionFailure(const CORBA::Exception& e);
  // The level-1 record "<who> query service REF at HOST:PORT <what>",
  // with e's repository id when e is given; none before a reference was
  // read.
  void TraceServiceProblem(const char* who, const char* what,
                           const CORBA::Exception* e);
  // One attempt of GetNodeInfo: its result; *pbReturned true when
  // _GetNodeInfo returned rather than threw, *pbStalled true when a first
  // attempt failed in a way that a paused service explains while the
  // service answers again, *pbTimedOut true when the attempt failed with
  // TIMEOUT while the service answers again.
  int _TryNodeInfo(CString& oid, CString& prop1, CString& prop2, CString& prop3,
                   bool bFirstAttempt, bool* pbReturned, bool* pbStalled,
                   bool* pbTimedOut);
  // bFirstAttempt: the node's first attempt, whose answer may come from
  // the window; a second attempt may come from it too (its worker made it
  // at once).
  int _GetNodeInfo(CString& oid, CString& prop1, CString& prop2, CString& prop3,
                   bool bFirstAttempt);
  // The level-1 record that the window stopped and why, once per node
  // loop; moid is the node the caller asked for.
  void TraceWindowFallback(const char* moid);

  // The window's queries, between BeginNodeQueries and EndNodeQueries.
  std::unique_ptr<CVtRosterQueryWindow> m_pWindow;
  // Nodes in a row, up to the last one queried, whose every attempt timed
  // out while the service answered the liveness call.
  int m_nTimedOutInRow = 0;
  std::string m_strNodeFailure;
  // The attempt last made came from the window (its answer or exception).
  bool m_bFromWindow = false;
  bool m_bFallbackTraced = false;
};

#endif  // VT_ROSTER_VTROSTERFW_H
