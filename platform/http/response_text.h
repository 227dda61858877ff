// The text of an HTTP answer: its body decoded into wide text by the charset
// its Content-Type names.
#pragma once

#include <string>
#include <string_view>

namespace http {

// The charset parameter of a Content-Type value ("text/plain; charset=ISO-8859-1"),
// without quotes; empty when there is none.
std::string CharsetOf(std::string_view contentType);

// UTF-8 when the Content-Type names no charset, or one the system does not
// know (or a text that is no charset name); any other charset through iconv. Bytes that are invalid in the
// charset become U+FFFD.
std::wstring DecodeResponseText(std::string_view body, std::string_view contentType);

}  // namespace http
