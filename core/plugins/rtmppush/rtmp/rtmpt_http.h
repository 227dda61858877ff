// RTMPT: RTMP carried in HTTP/1.1 POST requests on one TCP connection. The
// request headers (direct, or in the absolute-URI form through a proxy) and a
// reader of the server's responses. Pure code: bytes in, records out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "winbase/types.h"

// Where the requests go: the RTMP server's host and port (also through a proxy).
struct RtmptTarget {
  std::string host;
  int port = 80;
  bool viaProxy = false;
};

// The header of a POST request of `command` ("open", "send", "idle") with the
// session id (none when empty) and sequence number, for a body of
// `contentLength` bytes.
std::string BuildRtmptRequestHeader(const RtmptTarget& target, const std::string& command,
                                    const std::string& sessionId, int sequence, std::size_t contentLength);

// The session id in the answer to "open": its bytes from '!' upward among the first 1024.
std::string RtmptSessionId(const std::vector<BYTE>& body);

struct RtmptResponse {
  int status = 0;
  std::vector<BYTE> body;
};

// Collects the bytes of the responses and hands out each complete one. A
// status line of HTTP/1.0 or HTTP/1.1 counts. A response without a readable
// status line or Content-Length, or one larger than kMaxBuffered bytes with
// its header, is an error: nothing after it can be read.
class RtmptResponseReader {
 public:
  static constexpr std::size_t kMaxBuffered = 1 << 20;

  // False (an error) when the buffered bytes exceed the bound.
  bool Put(const BYTE* data, std::size_t length);
  // One complete response; false when none is complete or on an error (Failed()).
  bool Next(RtmptResponse* response);
  bool Failed() const { return failed_; }
  void Reset();

 private:
  std::vector<BYTE> buffer_;
  bool failed_ = false;
};
