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
  // The Proxy-Authorization value ("Basic ..."), empty for none; never logged.
  std::string proxyAuthorization;
};

// The header of a POST request of `command` ("open", "send", "idle") with the
// session id (none when empty) and sequence number, for a body of
// `contentLength` bytes. It names the body's type (application/x-fcs, which
// servers commonly ask of a tunnel's requests) and the host with its port
// when that is not 80; through a proxy the request line carries the absolute
// URI, and the proxy's credentials go along when there are any.
std::string BuildRtmptRequestHeader(const RtmptTarget& target, const std::string& command,
                                    const std::string& sessionId, int sequence, std::size_t contentLength);

// The session id in the answer to "open": its bytes from '!' upward among the first 1024.
std::string RtmptSessionId(const std::vector<BYTE>& body);

struct RtmptResponse {
  int status = 0;
  bool http10 = false;
  // The values of "Connection:" and "Proxy-Connection:", lower case, comma-joined.
  std::string connection;
  std::vector<BYTE> body;
};

// Whether the connection that carried `response` takes the next request.
// "close" ends it and "keep-alive" keeps it; otherwise HTTP/1.1 keeps it and
// HTTP/1.0 ends it, except through a proxy: a proxy may end its client
// connection after any response without saying so (tinyproxy does), so only
// an explicit keep-alive keeps it.
bool ReusesConnection(const RtmptResponse& response, bool viaProxy);

// Collects the bytes of the responses and hands out each complete one. A
// status line of HTTP/1.0 or HTTP/1.1 counts; the body comes with a
// Content-Length or in chunks ("Transfer-Encoding: chunked"); an answer
// other than 200 without either is handed out with an empty body (it ends
// the session). A response without a readable status line, a 200 answer
// without either form of body, an unreadable chunk, or a response larger
// than kMaxBuffered bytes with its header, is an error: nothing after it can
// be read.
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
  // The body of a chunked response from `start`: false while it is not
  // whole (or on an error, failed_); `end` gets where the response ends.
  bool ReadChunkedBody(std::size_t start, std::vector<BYTE>* body, std::size_t* end);

  std::vector<BYTE> buffer_;
  bool failed_ = false;
};
