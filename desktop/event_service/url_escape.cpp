/*
 * Escapes and decodes query values in one pass each, building a new string that replaces the
 * caller's. Both directions share one character table, so a change to it alters what is escaped
 * and what is decoded together.
 */
#include "desktop/event_service/url_escape.h"

#include <string_view>

namespace tavoran {
namespace {

constexpr std::wstring_view kEscapedCharacters = L" \"#$%&+,/:;<=>?@[\\]^`{|}~";

int HexDigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

}  // namespace

void UrlEncodeQueryValue(std::wstring& text) {
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring encoded;
  encoded.reserve(text.size());
  for (const wchar_t c : text) {
    if (kEscapedCharacters.find(c) == std::wstring_view::npos) {
      encoded += c;
    } else {
      // Two digits are enough because the table is all ASCII: "&" is 0x26, giving 2 and 6, so
      // "%26".
      encoded += {L'%', kHex[(c >> 4) & 15], kHex[c & 15]};
    }
  }
  text = std::move(encoded);
}

void UrlDecodeText(std::wstring& text) {
  std::wstring decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 && HexDigitValue(text[i + 2]) >= 0) {
      const auto c = static_cast<wchar_t>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
      // An escape of a character outside the table, such as "%41" or "%00", is copied unchanged.
      if (kEscapedCharacters.find(c) != std::wstring_view::npos) {
        decoded += c;
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  text = std::move(decoded);
}

}  // namespace tavoran
