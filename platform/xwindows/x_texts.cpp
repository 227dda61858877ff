// Window titles, read with their bounded length.
#include <xcb/xcb.h>

#include "winbase/text.h"
#include "xwindows/x_display.h"

namespace xwindows {
namespace {

// The most bytes a character takes in UTF-8.
constexpr std::size_t kMaxUtf8CharBytes = 4;

// A sequence cut off by the read's bound is no character of the text.
std::wstring Utf8Text(std::string bytes, std::size_t maxLength) {
  bytes.resize(winbase::CompleteUtf8Length(bytes));
  std::wstring text;
  for (std::size_t pos = 0; pos < bytes.size() && text.size() < maxLength;) {
    text.push_back(winbase::DecodeUtf8(bytes, pos));
  }
  return text;
}

std::wstring Latin1Text(const std::string& bytes, std::size_t maxLength) {
  std::wstring text;
  for (std::size_t i = 0; i < bytes.size() && text.size() < maxLength; ++i) {
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
  }
  return text;
}

// A property text ends at its first NUL.
std::string FirstString(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

}  // namespace

std::wstring XDisplay::Title(WindowId window, std::size_t maxLength) {
  const auto name = ReadProperty(window, Atom("_NET_WM_NAME"), maxLength * kMaxUtf8CharBytes);
  if (!name) return {};
  return Utf8Text(FirstString(name->bytes), maxLength);
}

std::wstring XDisplay::InternalTitle(WindowId window, std::size_t maxLength) {
  const auto name = ReadProperty(window, XCB_ATOM_WM_NAME, maxLength * kMaxUtf8CharBytes);
  if (!name) return {};
  const std::string bytes = FirstString(name->bytes);
  return name->type == Atom("UTF8_STRING") ? Utf8Text(bytes, maxLength) : Latin1Text(bytes, maxLength);
}

}  // namespace xwindows
