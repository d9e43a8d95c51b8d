// A raw GIOP 1.2 client of the query service for tests: it writes its
// requests byte by byte, so it can leave out what an ORB would always
// send (the code set context), and reads the replies it gets back.
#ifndef VT_TESTS_GIOP_GIOPCLIENT_H
#define VT_TESTS_GIOP_GIOPCLIENT_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct RawObject {
  std::string moid;
  std::vector<std::pair<int32_t, std::string>> props;  // id, value bytes
};

struct RawReply {
  // 1 Reply, 6 MessageError, any other GIOP message type; -1 when the
  // connection closed (or did not open) before a whole message came, -2
  // for a Reply that does not decode.
  int messageType = -1;
  uint32_t replyStatus = 0;  // 0 NO_EXCEPTION, 2 SYSTEM_EXCEPTION, ...
  std::string exceptionId;   // the repository id of an exception
  int32_t result = 0;        // of a NO_EXCEPTION reply
  std::vector<RawObject> objects;
};

// Well-known char code set ids.
constexpr uint32_t kCodeSetLatin1 = 0x00010001;
constexpr uint32_t kCodeSetUtf8 = 0x05010001;

class RawGiopClient {
 public:
  // Connects to 127.0.0.1:port (object key "VtQS"); a failed connect
  // makes every call answer messageType -1.
  explicit RawGiopClient(int port);
  ~RawGiopClient();
  RawGiopClient(const RawGiopClient&) = delete;
  RawGiopClient& operator=(const RawGiopClient&) = delete;

  // GetMo_Moid of oid for the three node properties, and GetMo_Mo of the
  // node class without properties. codeSet 0 sends no service context at
  // all; another value sends a code set context with that char code set
  // (and UTF-16 for wchar). Each waits up to 30 s for the answer.
  RawReply QueryNode(const std::string& oid, uint32_t codeSet);
  RawReply Enumerate(uint32_t codeSet);

 private:
  class Writer;
  RawReply Call(const std::string& operation, uint32_t codeSet,
                const std::function<void(Writer&)>& arguments);

  int fd_ = -1;
  uint32_t requestId_ = 0;
};

}  // namespace e2e

#endif  // VT_TESTS_GIOP_GIOPCLIENT_H
