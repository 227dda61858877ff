/*
 * Cuts URLs at their separators by plain text search and hands the parts to hide to MaskSecret,
 * which alone decides how much stays visible. MaskUrl, MaskDestination and MaskSinkId mask the
 * user information first and look for their own separators in the result. MaskUrlsInText finds the
 * URLs in a longer text and passes each to MaskSinkId, while LoggedUrl removes the user
 * information instead of masking it. No state is shared between calls.
 */
#include "common/log_mask.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

constexpr std::size_t kShownCharacters = 4;
constexpr std::string_view kMask = "****";

// Where the part after the scheme begins: behind "://", or 0 without one.
std::size_t AfterScheme(std::string_view url) {
  const std::size_t scheme = url.find("://");
  return scheme == std::string_view::npos ? 0 : scheme + 3;
}

// The URL with the user information behind the scheme masked: the user name
// as a secret, the password left out. Nothing changes without a scheme or '@'.
std::string MaskUserInfo(std::string_view url) {
  const std::size_t start = AfterScheme(url);
  if (start == 0) return std::string(url);
  const std::size_t authorityEnd = url.find_first_of("/?#", start);
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  const std::string_view userInfo = url.substr(start, at - start);
  return std::string(url.substr(0, start)) + MaskSecret(userInfo.substr(0, userInfo.find(':'))) +
         std::string(url.substr(at));
}

std::string MaskQuery(std::string_view url) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::string(url);
  // A fragment behind the query is masked along with it, and an empty query still gains the mask:
  // "x?" becomes "x?****".
  return std::string(url.substr(0, question + 1)) + MaskSecret(url.substr(question + 1));
}

}  // namespace

std::string MaskSecret(std::string_view text) {
  if (text.size() <= kShownCharacters) return std::string(kMask);
  return std::string(text.substr(0, kShownCharacters)) + std::string(kMask);
}

std::string MaskUrl(std::string_view url) { return MaskQuery(MaskUserInfo(url)); }

std::string MaskDestination(std::string_view url) {
  const std::string masked = MaskUserInfo(url);
  const std::size_t question = masked.find('?');
  // The stream name is looked for before the query: a '/' in a token is no split.
  std::string path = masked.substr(0, question);
  const std::size_t split = path.find_last_of("/+");
  if (split != std::string::npos && split >= AfterScheme(path)) {
    path = path.substr(0, split + 1) + MaskSecret(std::string_view(path).substr(split + 1));
  }
  return question == std::string::npos ? path : path + "?" + MaskSecret(std::string_view(masked).substr(question + 1));
}

std::string MaskSinkId(std::string_view id) {
  const std::string masked = MaskUserInfo(id);
  const std::size_t secret = masked.find_first_of("+?", AfterScheme(masked));
  if (secret == std::string::npos) return masked;
  return masked.substr(0, secret + 1) + MaskSecret(std::string_view(masked).substr(secret + 1));
}

std::string MaskUrlsInText(std::string_view text) {
  std::string masked;
  std::size_t done = 0;
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos; scheme = text.find("://", done)) {
    // Walks back from "://" over letters and digits to the start of the scheme, but not past
    // `done`, so no text is copied twice.
    std::size_t start = scheme;
    while (start > done && std::isalnum(static_cast<unsigned char>(text[start - 1]))) --start;
    // The min turns "no end found" into the end of the text. The search starts on "://", which
    // holds no end character, so `end` lies behind it and the loop moves on each time.
    const std::size_t end = std::min(text.find_first_of(" \t\r\n\"',<>[]{}", scheme), text.size());
    masked.append(text.substr(done, start - done));
    masked += MaskSinkId(text.substr(start, end - start));
    done = end;
  }
  masked.append(text.substr(done));
  return masked;
}

std::string EscapeControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    // Compared as unsigned: where char is signed, the bytes of a UTF-8 character would be negative
    // and be escaped as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      escaped.push_back(c);
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else if (c == '\0') {
      escaped += "\\0";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      escaped += hex;
    }
  }
  return escaped;
}

std::string RemoveUrlUserInfo(std::string_view url) {
  // Unlike MaskUserInfo, this also works without a scheme: "user:pw@host/x" becomes "host/x".
  const std::size_t authority = AfterScheme(url);
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

std::string LoggedUrl(std::string_view url) { return MaskUrl(RemoveUrlUserInfo(url)); }
