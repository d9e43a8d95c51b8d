// Runs the query service over omniORB until SIGTERM or SIGINT.
#ifndef QSD_SERVER_H
#define QSD_SERVER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "qsd/options.h"
#include "qsd/store.h"

// Largest GIOP message accepted and sent: the enumeration answer of a big
// domain does not fit omniORB's 2 MiB default.
constexpr unsigned long kQsMaxMessageSize = 268435456;

// Most calls served at once. A client with a window of W calls in flight
// (up to 128) gets all of them answered side by side, whether it opens a
// connection per call or interleaves them on fewer connections.
constexpr unsigned kQsMaxParallelCalls = 128;

// Blocks SIGTERM and SIGINT in the calling thread, so that every thread
// started afterwards (the ORB's included) inherits the mask and only the
// sigwait of QsServe takes them. Call before anything starts a thread.
void QsBlockStopSignals();

// Serves store at corbaloc::1.2@HOST:PORT/VtQS with opt's host and port (port
// 0: a free one) and latency, writes the readiness line to ready once
// listening, and returns after SIGTERM or SIGINT with 0 and the ORB
// destroyed; 3 when the ORB cannot start, the reason on stderr. While it
// waits for them, it calls store->LetGoOfIdleReads() once a second.
// The ORB takes no setting from the environment or from omniORB's
// configuration file (the process's ORB... variables are removed and
// OMNIORB_CONFIG is set to /dev/null), so it listens at opt's address only;
// its text is UTF-8 (fwlib/vtorbinit.h).
// Call from the main thread before any other thread is started;
// QsBlockStopSignals must have run. store must stay open until the call
// returns.
int QsServe(QsStore* store, const QsOptions& opt, FILE* ready);

#endif  // QSD_SERVER_H
