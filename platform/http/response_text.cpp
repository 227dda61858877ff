#include "http/response_text.h"

#include <iconv.h>

#include <cerrno>

#include "http/header_text.h"
#include "winbase/text.h"

namespace http {
namespace {

bool IsUtf8Charset(const std::string& charset) { return charset.empty() || charset == "utf-8" || charset == "utf8"; }

// A charset name as the registry of names spells them; anything else (a
// server's text goes to iconv's module lookup) is not looked up.
bool IsCharsetName(const std::string& charset) {
  return charset.size() <= 40 && std::all_of(charset.begin(), charset.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
         });
}

// The body through iconv into wchar_t (UTF-32); false when iconv does not know the charset.
bool ConvertWithIconv(std::string_view body, const std::string& charset, std::wstring& text) {
  const iconv_t converter = iconv_open("WCHAR_T", charset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = const_cast<char*>(body.data());
  std::size_t inLeft = body.size();
  wchar_t buffer[1024];
  while (inLeft > 0) {
    char* out = reinterpret_cast<char*>(buffer);
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
    text.append(buffer, (sizeof buffer - outLeft) / sizeof(wchar_t));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    text.push_back(winbase::kReplacementChar);  // an invalid or cut-off sequence: skip one byte
    ++in;
    --inLeft;
  }
  char* out = reinterpret_cast<char*>(buffer);
  std::size_t outLeft = sizeof buffer;
  iconv(converter, nullptr, nullptr, &out, &outLeft);  // a stateful charset's closing sequence
  text.append(buffer, (sizeof buffer - outLeft) / sizeof(wchar_t));
  iconv_close(converter);
  return true;
}

}  // namespace

std::string CharsetOf(std::string_view contentType) {
  std::size_t at = contentType.find(';');
  while (at != std::string_view::npos) {
    const std::size_t end = contentType.find(';', at + 1);
    const std::string_view parameter = contentType.substr(at + 1, end == std::string_view::npos ? end : end - at - 1);
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && EqualNoCase(Trimmed(parameter.substr(0, equals)), "charset")) {
      return std::string(Trimmed(parameter.substr(equals + 1), " \t\""));
    }
    at = end;
  }
  return {};
}

std::wstring DecodeResponseText(std::string_view body, std::string_view contentType) {
  const std::string charset = LowerAscii(CharsetOf(contentType));
  std::wstring text;
  if (!IsUtf8Charset(charset) && IsCharsetName(charset) && ConvertWithIconv(body, charset, text)) return text;
  return winbase::ToWide(body);
}

}  // namespace http
