/*
 * Stands in for the socket by keeping each call's arguments in vectors. The faulting variant
 * checks its flags first and passes on only calls that succeed, so failed ones leave no record.
 */
#include "tracesvc/trctransport_testing.h"

namespace vttrc {

int RecordingTransport::Connect(const char* path) {
  connectPaths.push_back(path);
  return next_++;
}

int RecordingTransport::Send(int channel, const struct iovec* parts, int count,
                             bool /*wait*/) {
  // Joins the pieces, since a listener would receive them as one datagram.
  std::string d;
  for (int i = 0; i < count; ++i)
    d.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
  datagrams.push_back(d);
  sendChannels.push_back(channel);
  return 0;
}

void RecordingTransport::Disconnect(int channel) {
  disconnects.push_back(channel);
}

int FaultingTransport::Connect(const char* path) {
  if (failConnect) return -1;
  return RecordingTransport::Connect(path);
}

int FaultingTransport::Send(int channel, const struct iovec* parts, int count,
                            bool wait) {
  // Counted before the flags are checked, so failed attempts count too.
  ++sendAttempts;
  if (wait) ++waitingSends;
  if (failSend) return -1;
  if (full) return kSendFull;
  return RecordingTransport::Send(channel, parts, count, wait);
}

}  // namespace vttrc
