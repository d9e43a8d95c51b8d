// Runs the query service over omniORB until SIGTERM or SIGINT.
#ifndef QSD_SERVER_H
#define QSD_SERVER_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "qsd/store.h"

// Largest GIOP message accepted and sent: the enumeration answer of a big
// domain does not fit omniORB's 2 MiB default.
constexpr unsigned long kQsMaxMessageSize = 268435456;

// Blocks SIGTERM and SIGINT in the calling thread, so that every thread
// started afterwards (the ORB's included) inherits the mask and only the
// sigwait of QsServe takes them. Call before anything starts a thread.
void QsBlockStopSignals();

// Serves store at corbaloc::host:port/VtQS (port 0: a free one), writes the
// readiness line to ready once listening, and returns after SIGTERM or
// SIGINT with 0 and the ORB destroyed; 3 when the ORB cannot start, the
// reason on stderr. QsBlockStopSignals must have run. store must stay open
// until the call returns.
int QsServe(QsStore* store, const std::string& host, uint16_t port,
            FILE* ready);

#endif  // QSD_SERVER_H
