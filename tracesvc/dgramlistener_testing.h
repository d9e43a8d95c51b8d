// A real Unix datagram listener in a private temporary directory, for tests
// and benchmarks of the trace service path.
#ifndef VT_TRACESVC_DGRAMLISTENER_TESTING_H
#define VT_TRACESVC_DGRAMLISTENER_TESTING_H

#include <string>

namespace vttrc {

class DatagramListener {
 public:
  // Binds a socket at <fresh temp dir>/log. ok() tells whether it worked.
  DatagramListener();
  // Closes the socket and removes the socket file and its directory.
  ~DatagramListener();
  DatagramListener(const DatagramListener&) = delete;
  DatagramListener& operator=(const DatagramListener&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  // Waits up to timeoutMs for one datagram; true and its bytes in *out, or
  // false when none came.
  bool Receive(std::string* out, int timeoutMs);
  // Stops listening early (the socket file goes too), as a listener that
  // went away.
  void Shut();

 private:
  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

}  // namespace vttrc

#endif
