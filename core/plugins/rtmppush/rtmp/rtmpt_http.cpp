#include "core/plugins/rtmppush/rtmp/rtmpt_http.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include <cctype>

namespace {

constexpr const char* kUserAgent = "Shockwave Flash";
constexpr const char* kConnection = "Keep-Alive";
constexpr const char* kPragma = "no-cache";
constexpr std::size_t kMaxSessionIdScan = 1024;
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

std::string RequestPath(const std::string& command, const std::string& sessionId, int sequence) {
  std::string path = "/" + command;
  if (!sessionId.empty()) path += "/" + sessionId;
  return path + "/" + std::to_string(sequence);
}

bool ParseNumber(std::string_view text, long long* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
}

// Status and content length of a response header; false when it has neither.
bool ReadHeader(std::string_view header, int* status, long long* contentLength) {
  const std::size_t lineEnd = header.find("\r\n");
  const std::string_view statusLine = header.substr(0, lineEnd);
  if (!statusLine.starts_with("HTTP/1.1 ") && !statusLine.starts_with("HTTP/1.0 ")) return false;
  long long code = 0;
  if (!ParseNumber(statusLine.substr(9, 3), &code)) return false;
  *status = static_cast<int>(code);
  *contentLength = -1;
  for (std::size_t at = lineEnd; at != std::string_view::npos && at < header.size();) {
    const std::size_t start = at + 2;
    const std::size_t end = header.find("\r\n", start);
    const std::string_view line = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (StartsWithNoCase(line, "Content-Length:") && !ParseNumber(line.substr(15), contentLength)) return false;
    at = end;
  }
  return *contentLength >= 0;
}

}  // namespace

std::string BuildRtmptRequestHeader(const RtmptTarget& target, const std::string& command,
                                    const std::string& sessionId, int sequence, std::size_t contentLength) {
  const std::string path = RequestPath(command, sessionId, sequence);
  const std::string length = std::to_string(contentLength);
  if (target.viaProxy) {
    return "POST http://" + target.host + ":" + std::to_string(target.port) + path + " HTTP/1.1\r\nUser-Agent: " +
           kUserAgent + "\r\nHost: " + target.host + "\r\nContent-Length: " + length + "\r\nProxy-Connection: " +
           kConnection + "\r\nPragma: " + kPragma + "\r\n\r\n";
  }
  return "POST " + path + " HTTP/1.1\r\nUser-Agent: " + kUserAgent + "\r\nHost: " + target.host +
         "\r\nContent-Length: " + length + "\r\nConnection: " + kConnection + "\r\nCache-Control: " + kPragma +
         "\r\n\r\n";
}

std::string RtmptSessionId(const std::vector<BYTE>& body) {
  std::string id;
  const std::size_t scanned = std::min(body.size(), kMaxSessionIdScan);
  for (std::size_t index = 0; index < scanned; ++index) {
    if (body[index] >= '!' && body[index] < 0x7F) id.push_back(static_cast<char>(body[index]));
  }
  return id;
}

bool RtmptResponseReader::Put(const BYTE* data, std::size_t length) {
  if (failed_) return false;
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
  if (!ReadHeader(text.substr(0, headerEnd), &response->status, &contentLength)) {
    failed_ = true;
    return false;
  }
  const std::size_t bodyStart = headerEnd + kHeaderEnd.size();
  if (static_cast<unsigned long long>(contentLength) > kMaxBuffered) {
    failed_ = true;
    return false;
  }
  if (buffer_.size() - bodyStart < static_cast<std::size_t>(contentLength)) return false;
  const auto body = buffer_.begin() + static_cast<std::ptrdiff_t>(bodyStart);
  response->body.assign(body, body + static_cast<std::ptrdiff_t>(contentLength));
  buffer_.erase(buffer_.begin(), body + static_cast<std::ptrdiff_t>(contentLength));
  return true;
}

void RtmptResponseReader::Reset() {
  buffer_.clear();
  failed_ = false;
}
