// Transports for tests and benchmarks: one that records every datagram in
// memory and one that fails on demand. Bind one in a run context
// (trcruncontext.h): vtplat::ScopedRun<vttrc::RunContext> run(&transport).
#ifndef VT_TRACESVC_TRCTRANSPORT_TESTING_H
#define VT_TRACESVC_TRCTRANSPORT_TESTING_H

#include "tracesvc/trctransport.h"

#include <string>
#include <vector>

namespace vttrc {

// Accepts every connection and keeps each datagram as one string.
class RecordingTransport : public Transport {
 public:
  int Connect(const char* path) override;
  int Send(int channel, const struct iovec* parts, int count,
           bool wait) override;
  void Disconnect(int channel) override;

  std::vector<std::string> datagrams;
  std::vector<int> sendChannels;  // channel of each datagram
  std::vector<std::string> connectPaths;
  std::vector<int> disconnects;  // channels released, in order

 private:
  int next_ = 7;  // deliberately not 0, so a zero channel shows a fault
};

// Fails the calls its flags name; otherwise behaves like RecordingTransport.
class FaultingTransport : public RecordingTransport {
 public:
  int Connect(const char* path) override;
  int Send(int channel, const struct iovec* parts, int count,
           bool wait) override;

  bool failConnect = false;
  bool failSend = false;
  bool full = false;  // every send finds the listener's queue full
  int sendAttempts = 0;
  int waitingSends = 0;  // attempts that were allowed to wait
};

}  // namespace vttrc

#endif
