// The bound on what one request may make vtqsd read.
#ifndef QSD_REQUEST_LIMIT_H
#define QSD_REQUEST_LIMIT_H

#include <cstddef>

// Largest request body accepted, in bytes. The largest request vtroster
// sends (an identifier of up to 4096 bytes and three property entries)
// is under 5 KiB; 5000 property entries, enough to be told that more than
// 4096 are too many, still fit.
constexpr size_t kQsMaxRequestBytes = size_t{128} * 1024;

// Makes the ORB refuse, before their arguments are read, requests whose
// body is larger than kQsMaxRequestBytes or whose size is not known yet
// because more fragments are to come: the client gets MARSHAL (omniORB's
// minor code for a message over the server's limit, COMPLETED_NO) and the
// rest of the request is read and dropped without being kept. Call once,
// after ORB_init and before the POA manager is activated.
void QsBoundRequests();

#endif  // QSD_REQUEST_LIMIT_H
