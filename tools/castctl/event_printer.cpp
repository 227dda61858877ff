#include "tools/castctl/event_printer.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/log_mask.h"
#include "winbase/text.h"

namespace castctl {
namespace {

constexpr std::string_view kSinkIdMember = "\"sinkId\" : \"";

// The inside of a JSON string as the control writes it (quote and backslash
// behind a backslash, control characters as \u00XX) back to its bytes, from
// `at` up to the closing quote; `at` ends behind it.
std::string JsonStringBytes(const std::string& json, std::size_t* at) {
  std::string bytes;
  while (*at < json.size() && json[*at] != '"') {
    if (json[*at] == '\\' && *at + 1 < json.size()) {
      unsigned code = 0;
      const char* digits = json.data() + *at + 2;
      if (json[*at + 1] == 'u' && *at + 6 <= json.size() &&
          std::from_chars(digits, digits + 4, code, 16).ptr == digits + 4) {
        bytes.push_back(static_cast<char>(code));
        *at += 6;
        continue;
      }
      ++*at;
    }
    bytes.push_back(json[(*at)++]);
  }
  return bytes;
}

std::string JsonStringContent(std::string_view bytes) {
  std::string json;
  for (const char c : bytes) {
    if (c == '"' || c == '\\') {
      json.push_back('\\');
      json.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      json += escape;
    } else {
      json.push_back(c);
    }
  }
  return json;
}

// The sink ids of a host event's JSON (the URL, '+' and the stream name,
// which is often the publishing key) masked as graphrun masks them.
std::string MaskSinkIds(std::string json) {
  for (std::size_t member = json.find(kSinkIdMember); member != std::string::npos;
       member = json.find(kSinkIdMember, member + 1)) {
    const std::size_t start = member + kSinkIdMember.size();
    std::size_t end = start;
    const std::string masked = JsonStringContent(MaskSinkId(JsonStringBytes(json, &end)));
    json.replace(start, end - start, masked);
  }
  return json;
}

std::string Text(const DISPPARAMS& params, UINT index) { return winbase::ToNarrow(EventArgument(params, index)); }

}  // namespace

EventPrinter::EventPrinter(std::ostream& out, std::function<void()> onStop)
    : HostEventSink(L"castctl events"), out_(out), onStop_(std::move(onStop)) {}

HRESULT EventPrinter::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (!params) return E_POINTER;
  switch (id) {
    case engine::kDispidOnStop:
      out_ << "stop " << Text(*params, 0) << std::endl;
      stopped_ = true;
      if (onStop_) onStop_();
      return S_OK;
    case engine::kDispidOnEvent:
      out_ << "event " << Text(*params, 0) << ' ' << MaskSinkIds(Text(*params, 1)) << std::endl;
      return S_OK;
    case engine::kDispidOnLMouseDown: return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace castctl
