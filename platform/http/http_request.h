// HTTP requests over libcurl: one synchronous request on the caller's thread,
// http:// and https:// only (also after redirects; an https request is never
// redirected to http), certificates and host names always verified against
// the system's store (and a CA file the caller names beside it), bounded
// time-outs and body sizes, the proxy taken from the environment (http_proxy,
// https_proxy, no_proxy). Bytes of an address that may not stand in a URL
// (non-ASCII, controls, blanks) are sent percent-encoded, each once.
// Nothing here logs: addresses may carry credentials and headers cookies.
//
// Threads: any thread may send; each request has its own transfer handle.
// libcurl's process-wide set-up runs once (Initialize, under std::call_once).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "winbase/hresult.h"

namespace http {

enum class Method { kGet, kPut };

// The bounds of one request.
struct RequestLimits {
  std::chrono::milliseconds connectTimeout{10000};
  std::chrono::milliseconds timeout{30000};  // the whole request, redirects included
  std::size_t maxBodyBytes = 1 << 20;        // a longer answer fails the request
};

inline constexpr int kMaxRedirects = 5;

using Header = std::pair<std::string, std::string>;

struct Request {
  Method method = Method::kGet;
  std::string url;
  std::vector<Header> headers;  // each checked with CheckHeader
  RequestLimits limits;
  std::string caFile;  // a CA bundle trusted beside the system's store; empty: none
};

struct Response {
  // S_OK when an answer arrived (whatever its status), else the transport
  // failure (http_errors.h), E_FAIL for a refused address or too long a body.
  HRESULT result = E_FAIL;
  bool bodyTooLarge = false;
  int status = 0;
  std::string statusText;       // the reason phrase of the status line
  std::vector<Header> headers;  // of the final answer, in their order
  std::string body;

  // The first header of that name (compared without regard to case).
  std::optional<std::string> HeaderValue(std::string_view name) const;
  // The body decoded by the charset of its Content-Type (UTF-8 when none).
  std::wstring Text() const;
};

// libcurl's process-wide set-up: S_OK, or E_FAIL when it failed (every call
// answers the first call's result).
HRESULT Initialize();
// S_OK for an absolute http:// or https:// address, else E_FAIL.
HRESULT CheckAddress(std::string_view url);
// The address as it is sent: every byte above 0x7E, below 0x21 (controls,
// the blank) percent-encoded ("%C3%A9" for the UTF-8 of an accented letter);
// a '%' is left as it is, so an escape is never encoded twice.
std::string EncodedAddress(std::string_view url);
// S_OK for a header that can be sent as it is: a name of token characters and
// a value without line breaks or NUL (which would add headers of their own),
// else kInvalidHeader.
HRESULT CheckHeader(std::string_view name, std::string_view value);
// Sends the request and waits for the whole answer (or a failure).
Response Send(const Request& request);

}  // namespace http
