/*
 * Picks status events out of the event stream, finds their members by plain text search and keeps
 * the newest status per sink id. OutputLost judges that map, so a later status replaces an earlier
 * "failed".
 */
#include "tools/castctl/run_watcher.h"

#include <string_view>

#include "winbase/text.h"

namespace castctl {
namespace {

constexpr wchar_t kStatusEventType[] = L"11";

// The text of the JSON string member `name` as the control writes it
// ("name" : "text", escapes kept); empty when there is none.
std::string Member(const std::string& json, std::string_view name) {
  const std::string opening = "\"" + std::string(name) + "\" : \"";
  std::size_t at = json.find(opening);
  if (at == std::string::npos) return {};
  at += opening.size();
  // An escape counts as two characters, so \" does not end the text; a trailing backslash can step
  // past the end, hence the min.
  std::size_t end = at;
  while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
  return json.substr(at, std::min(end, json.size()) - at);
}

}  // namespace

RunWatcher::RunWatcher(bool keepGoing, std::function<void()> endRun)
    : HostEventSink(L"castctl run watcher"), keepGoing_(keepGoing), endRun_(std::move(endRun)) {}

HRESULT RunWatcher::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (!params) return E_POINTER;
  if (id == engine::kDispidOnEvent && EventArgument(*params, 0) == kStatusEventType) {
    OnStatus(winbase::ToNarrow(EventArgument(*params, 1)));
  }
  return S_OK;
}

void RunWatcher::OnStatus(const std::string& json) {
  const std::string status = Member(json, "connectionStatus");
  if (status.empty()) return;
  // Recorded before the early return, so OutputLost also knows of failures that did not end the
  // run.
  statuses_[Member(json, "sinkId")] = status;
  if (status != "failed" || keepGoing_ || endedRun_) return;
  // Set before the callback, so that it runs at most once however many outputs fail.
  endedRun_ = true;
  if (endRun_) endRun_();
}

bool RunWatcher::OutputLost() const {
  for (const auto& [sink, status] : statuses_) {
    if (status == "failed" || status == "disconnected") return true;
  }
  return false;
}

}  // namespace castctl
