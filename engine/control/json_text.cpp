#include "engine/control/json_text.h"

#include "winbase/format.h"

namespace engine {

std::wstring JsonStringContent(const char* text) {
  std::wstring out;
  for (const char* p = text ? text : ""; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += L'\\';
      out += static_cast<wchar_t>(c);
    } else if (c < 0x20) {
      out += winbase::FormatW(L"\\u%04x", c);
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

}  // namespace engine
