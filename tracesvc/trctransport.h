// The way the trace service library reaches its listener. The three C calls
// of vttrcsvc.h go through the transport in force, which is the Unix
// datagram transport unless a test installed another.
#ifndef VT_TRACESVC_TRCTRANSPORT_H
#define VT_TRACESVC_TRCTRANSPORT_H

#include <sys/uio.h>

namespace vttrc {

class Transport {
 public:
  virtual ~Transport();

  // Connects to the listener at path. Returns a channel number >= 0 that
  // the other calls take, or -1 when no listener can be reached.
  virtual int Connect(const char* path) = 0;
  // Sends the count pieces as one datagram. With wait, waits a short, fixed
  // time at most for room in a full listener's queue; without it, not at
  // all. Returns 0 when it was handed over, kSendFull when it was dropped
  // because the queue stayed full, -1 when it was dropped for any other
  // reason (no listener, bad channel).
  virtual int Send(int channel, const struct iovec* parts, int count,
                   bool wait) = 0;
  // Releases the channel; it must not be used again.
  virtual void Disconnect(int channel) = 0;
};

// The real transport: a Unix datagram socket connected to path; the
// channel is its descriptor. A waiting send waits at most kSendTimeoutMs
// for room in the listener's queue, then drops the record. Lives for the
// process.
Transport* UnixDatagramTransport();
constexpr int kSendTimeoutMs = 50;

// What Transport::Send returns for a datagram dropped because the
// listener's queue was full.
constexpr int kSendFull = -2;

// The transport in force: the one of the innermost bound run context that
// sets one (trcruncontext.h), else UnixDatagramTransport().
Transport* CurrentTransport();

}  // namespace vttrc

#endif
