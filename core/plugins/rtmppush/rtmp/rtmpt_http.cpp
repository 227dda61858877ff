/*
 * Writes the request headers of an RTMP-over-HTTP tunnel and turns the answering bytes back into
 * responses. The reader keeps one byte buffer: Put appends what arrived, Next takes one complete
 * response off its front, and bytes of a following response stay for the next call. An incomplete
 * response stays buffered and is parsed again from its first byte. An error sets failed_, after
 * which Put and Next refuse until Reset.
 */
#include "core/plugins/rtmppush/rtmp/rtmpt_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "core/plugins/rtmppush/rtmp/url_text.h"

namespace {

constexpr const char* kUserAgent = "Shockwave Flash";
constexpr const char* kContentType = "application/x-fcs";
constexpr const char* kConnection = "Keep-Alive";
constexpr const char* kPragma = "no-cache";
constexpr std::size_t kMaxSessionIdScan = 1024;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// The sequence number is the last segment: "open" without a session and with sequence 1 gives
// /open/1, "send" with session ab and sequence 5 gives /send/ab/5.
std::string RequestPath(const std::string& command, const std::string& sessionId, int sequence) {
  std::string path = "/" + command;
  if (!sessionId.empty()) path += "/" + sessionId;
  return path + "/" + std::to_string(sequence);
}

// The whole text must be a number once blanks and carriage returns are trimmed: " 42" gives 42,
// while "42x" and empty text fail.
bool ParseNumber(std::string_view text, long long* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

void AppendLowerCase(std::string_view value, std::string* joined) {
  if (!joined->empty()) joined->push_back(',');
  for (const char c : value) joined->push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
}

bool ParseHex(std::string_view text, std::size_t* value) {
  // A chunk size may be followed by an extension, which is cut off here: "1a;x=y" gives 26.
  const std::size_t end = text.find_first_of("; \t");
  text = text.substr(0, end);
  const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
  return error == std::errc() && last == text.data() + text.size() && !text.empty();
}

// Status, version, connection values and content length of a response
// header (-1 for a chunked body, 0 for a refusal without either); false when
// it has no status, or a 200 answer has neither a content length nor chunks.
bool ReadHeader(std::string_view header, RtmptResponse* response, long long* contentLength) {
  const std::size_t lineEnd = header.find("\r\n");
  const std::string_view statusLine = header.substr(0, lineEnd);
  if (!statusLine.starts_with("HTTP/1.1 ") && !statusLine.starts_with("HTTP/1.0 ")) return false;
  long long code = 0;
  if (!ParseNumber(statusLine.substr(9, 3), &code)) return false;
  response->status = static_cast<int>(code);
  response->http10 = statusLine.starts_with("HTTP/1.0 ");
  // The values are appended below, so a response object used again must lose the old ones first.
  response->connection.clear();
  *contentLength = -1;
  std::string transferEncoding;
  // Each round starts at the line break before a header line. The header comes without its closing
  // blank line, so the last line has no break after it, end is npos, and the loop stops.
  for (std::size_t at = lineEnd; at != std::string_view::npos && at < header.size();) {
    const std::size_t start = at + 2;
    const std::size_t end = header.find("\r\n", start);
    const std::string_view line =
        header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (StartsWithNoCase(line, "Content-Length:") && !ParseNumber(line.substr(15), contentLength)) return false;
    if (StartsWithNoCase(line, "Transfer-Encoding:")) AppendLowerCase(line.substr(18), &transferEncoding);
    for (const std::string_view name : {"Connection:", "Proxy-Connection:"}) {
      if (StartsWithNoCase(line, name)) AppendLowerCase(line.substr(name.size()), &response->connection);
    }
    at = end;
  }
  // Chunks take precedence over a length (RFC 9112, 6.3).
  if (transferEncoding.find("chunked") != std::string::npos) {
    *contentLength = -1;
    return true;
  }
  // A refusal ends the session whatever its body (a proxy's 407 page may come
  // without a length): its status is what counts.
  if (*contentLength < 0 && response->status != 200) *contentLength = 0;
  return *contentLength >= 0;
}

}  // namespace

std::string BuildRtmptRequestHeader(const RtmptTarget& target, const std::string& command, const std::string& sessionId,
                                    int sequence, std::size_t contentLength) {
  const std::string path = RequestPath(command, sessionId, sequence);
  const std::string host = target.port == kHttpPort ? target.host : target.host + ":" + std::to_string(target.port);
  const std::string common = std::string(" HTTP/1.1\r\nUser-Agent: ") + kUserAgent + "\r\nHost: " + host +
                             "\r\nContent-Type: " + kContentType +
                             "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n";
  if (target.viaProxy) {
    const std::string credentials =
        target.proxyAuthorization.empty() ? "" : "Proxy-Authorization: " + target.proxyAuthorization + "\r\n";
    // The absolute URI names the port even when it is 80, unlike the Host line.
    return "POST http://" + target.host + ":" + std::to_string(target.port) + path + common + credentials +
           "Proxy-Connection: " + kConnection + "\r\nPragma: " + kPragma + "\r\n\r\n";
  }
  return "POST " + path + common + "Connection: " + kConnection + "\r\nCache-Control: " + kPragma + "\r\n\r\n";
}

std::string RtmptSessionId(const std::vector<BYTE>& body) {
  std::string id;
  const std::size_t scanned = std::min(body.size(), kMaxSessionIdScan);
  for (std::size_t index = 0; index < scanned; ++index) {
    // Keeps printable ASCII without the blank, so a line break after the id is dropped: "ab12\n"
    // gives ab12.
    if (body[index] >= '!' && body[index] < 0x7F) id.push_back(static_cast<char>(body[index]));
  }
  return id;
}

bool ReusesConnection(const RtmptResponse& response, bool viaProxy) {
  // Tested first, so "close" wins when the joined values hold both words.
  if (response.connection.find("close") != std::string::npos) return false;
  if (response.connection.find("keep-alive") != std::string::npos) return true;
  return !response.http10 && !viaProxy;
}

bool RtmptResponseReader::Put(const BYTE* data, std::size_t length) {
  if (failed_) return false;
  // The bound covers everything still buffered, including responses not yet taken by Next. On a
  // breach the old bytes go too.
  if (buffer_.size() + length > kMaxBuffered) {
    failed_ = true;
    buffer_.clear();
    return false;
  }
  buffer_.insert(buffer_.end(), data, data + length);
  return true;
}

bool RtmptResponseReader::Next(RtmptResponse* response) {
  if (failed_) return false;
  const std::string_view text(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
  const std::size_t headerEnd = text.find(kHeaderEnd);
  if (headerEnd == std::string_view::npos) return false;
  long long contentLength = 0;
  // Fills status and connection even while the body is incomplete, so the response is to be used
  // only after Next returns true.
  if (!ReadHeader(text.substr(0, headerEnd), response, &contentLength)) {
    failed_ = true;
    return false;
  }
  const std::size_t bodyStart = headerEnd + kHeaderEnd.size();
  if (contentLength < 0) {
    std::size_t end = 0;
    if (!ReadChunkedBody(bodyStart, &response->body, &end)) return false;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end));
    return true;
  }
  // Put could never buffer a body this long, so it fails now instead of waiting for bytes that
  // cannot fit.
  if (static_cast<unsigned long long>(contentLength) > kMaxBuffered) {
    failed_ = true;
    return false;
  }
  if (buffer_.size() - bodyStart < static_cast<std::size_t>(contentLength)) return false;
  const auto body = buffer_.begin() + static_cast<std::ptrdiff_t>(bodyStart);
  // Copied out before the erase, which shifts the remaining bytes and invalidates the iterators.
  response->body.assign(body, body + static_cast<std::ptrdiff_t>(contentLength));
  buffer_.erase(buffer_.begin(), body + static_cast<std::ptrdiff_t>(contentLength));
  return true;
}

// Walks the chunks from the first one on each call and collects into a local vector, so an
// incomplete body leaves *body untouched. For "5\r\nhello\r\n0\r\n\r\n" from 0, the data starts at
// 3, the next size line at 10, and the end is 15.
bool RtmptResponseReader::ReadChunkedBody(std::size_t start, std::vector<BYTE>* body, std::size_t* end) {
  const std::string_view text(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
  std::vector<BYTE> collected;
  for (std::size_t at = start;;) {
    const std::size_t lineEnd = text.find("\r\n", at);
    if (lineEnd == std::string_view::npos) return false;
    std::size_t size = 0;
    // The size bound also keeps the sums of at and size below from overflowing.
    if (!ParseHex(text.substr(at, lineEnd - at), &size) || size > kMaxBuffered) {
      failed_ = true;
      return false;
    }
    at = lineEnd + 2;
    // Without trailer lines the empty line follows at once and takes 2 bytes; after trailers, the
    // last one's line break and the empty line take 4.
    if (size == 0) {
      // Trailer lines, if any, up to the empty line.
      const std::size_t last = text.substr(at, 2) == "\r\n" ? at : text.find(kHeaderEnd, at);
      if (last == std::string_view::npos) return false;
      *end = last + (last == at ? 2 : kHeaderEnd.size());
      body->swap(collected);
      return true;
    }
    if (text.size() < at + size + 2) return false;
    if (text.substr(at + size, 2) != "\r\n") {
      failed_ = true;
      return false;
    }
    collected.insert(collected.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at),
                     buffer_.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size + 2;
  }
}

// Needed before the bytes of a new connection: leftovers of the old one would be read as the start
// of its first response.
void RtmptResponseReader::Reset() {
  buffer_.clear();
  failed_ = false;
}
