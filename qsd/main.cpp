// vtqsd: the reference query service. See qsd/README.md and vtqsd(1).
#include <signal.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "qsd/options.h"
#include "qsd/server.h"
#include "qsd/store.h"

namespace {

// Returns a SQLite result code, which main compares with SQLITE_OK. A kind that matches no case
// falls out of the switch and ends as SQLITE_MISUSE, so it counts as a failed change.
int Apply(QsStore* store, const QsAction& a) {
  switch (a.kind) {
    case QsAction::kGenerate: return store->Generate(a.count);
    case QsAction::kAddNode:
      return store->AddNode(a.node.moid, a.node.cls, a.node.props);
    case QsAction::kSetFault:
      return store->AddFault(a.target, a.faultKind, a.faultValue);
    case QsAction::kClearFaults: return store->ClearFaults();
  }
  return SQLITE_MISUSE;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the store and the server exist, because a new thread inherits the signal mask of
  // the thread that creates it.
  QsBlockStopSignals();
  // A reader that goes away must not kill the server mid-answer.
  signal(SIGPIPE, SIG_IGN);

  QsOptions opt;
  std::string why;
  if (!QsParseOptions(argc, argv, &opt, &why)) {
    std::fprintf(stderr, "vtqsd: ERROR: %s\n%s", why.c_str(), QsUsage());
    return 1;
  }
  if (opt.help) {
    std::fputs(QsUsage(), stdout);
    return 0;
  }
  if (opt.version) {
    std::fputs(QsVersionLine(), stdout);
    return 0;
  }

  QsTuneSqlite();
  QsStore store;
  if (store.Open(opt.db) != SQLITE_OK) {
    std::fprintf(stderr, "vtqsd: ERROR: cannot open store %s: %s\n",
                 opt.db.empty() ? ":memory:" : opt.db.c_str(),
                 store.LastError().c_str());
    return 2;
  }
  // Stops at the first change that fails. The changes before it have already been applied, and
  // nothing here takes them back.
  for (const QsAction& a : opt.actions) {
    if (Apply(&store, a) != SQLITE_OK) {
      std::fprintf(stderr, "vtqsd: ERROR: store change failed: %s\n",
                   store.LastError().c_str());
      return 2;
    }
  }
  // Exit status 1 means a bad command line and 2 a store failure.
  if (!opt.serve) return 0;
  return QsServe(&store, opt, stdout);
}
