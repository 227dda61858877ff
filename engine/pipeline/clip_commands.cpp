// The clip commands of ControlCommand, the "Clip.Current" query and the
// bridge's segment message.
//
// Threads: the host's thread (commands, and the control window's messages,
// which that thread pumps); "Clip.CurPos" also from the host's clip-position
// thread. Locks: none of the engine's own; each call holds the bridge
// (ActiveSourceBridge) for its duration, and the bridge takes its own lock.
// A BridgeError is caught here, logged and answered as the command's number.
#include <cwchar>

#include "common/debuglog.h"
#include "engine/pipeline/engine_events.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/source_bridge.h"

namespace engine {
namespace {

constexpr LONGLONG kUnitsPerSecond = 10000000;

// The decimal value of the text's leading digits; 0 when there are none.
int LeadingNumber(const std::wstring& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

int Seconds(LONGLONG units) { return static_cast<int>(units / kUnitsPerSecond); }

int RunClipCommand(SourceBridge& bridge, const std::wstring& command, const std::wstring& argument) {
  const wchar_t* name = argument.c_str();
  if (command == L"Clip.Add") {
    orvaDbgLog(TRACE, 2, L"ControlCommand: Adding clip %s", name);
    SourceEntry* entry = nullptr;
    const HRESULT hr = bridge.AddClip(name, &entry);
    if (SUCCEEDED(hr) && entry) {
      orvaDbgLog(TRACE, 2, L"ControlCommand: Set clip to SourceBridge %s", name);
      return 0;
    }
    LogErrorW(0, L"ControlCommand: Failed to set clip to SourceBridge - hr: 0x%x", static_cast<unsigned>(hr));
    return hr;
  }
  if (command == L"Clip.Remove") {
    orvaDbgLog(TRACE, 2, L"ControlCommand: Removing clip %s", name);
    return bridge.RemoveClip(name) == 0 ? 0 : -1;
  }
  if (command == L"Clip.Start") {
    orvaDbgLog(TRACE, 2, L"ControlCommand: starting clip %s", name);
    SourceEntry* entry = bridge.FindEntry(name);
    if (!entry) {
      orvaDbgLog(TRACE, 2, L"ControlCommand: starting clip NOT FOUND");
      return 0;
    }
    orvaDbgLog(TRACE, 4, L"PlayNext");
    bridge.PlayNext(entry);
    orvaDbgLog(TRACE, 4, L"SetNext");
    bridge.OnSetNext(false);
    return Seconds(entry->GetGraphDuration());
  }
  if (command == L"Clip.Stop") {
    orvaDbgLog(TRACE, 2, L"ControlCommand: stoping current clip");
    if (SourceEntry* live = bridge.GetEntryAt(0)) {
      bridge.PlayNext(live);
      bridge.OnSetNext(LeadingNumber(argument) > 0);
    }
    return 0;
  }
  if (command == L"Clip.Duration") {
    SourceEntry* entry = bridge.FindEntry(name);
    return entry ? Seconds(entry->GetGraphDuration()) : -1;
  }
  if (command == L"Clip.CurPos") {
    // The graph is held while it is asked: the bridge may let the entry go meanwhile.
    const CComPtr<IGraphBuilder> graph = bridge.CurrentGraph();
    if (!graph) return 0;
    const int seconds = Seconds(GraphCurrentPosition(graph));
    orvaDbgLog(TRACE, 2, L"Clip.CurPos in seconds: %li", seconds);
    return seconds;
  }
  if (command == L"Clip.SetBehaviour") {
    // The behaviour follows the last comma: a clip's path may hold commas.
    const std::size_t comma = argument.rfind(L',');
    if (comma != std::wstring::npos) {
      bridge.SetBehaviour(argument.substr(0, comma).c_str(), LeadingNumber(argument.substr(comma + 1)));
    }
    return 0;
  }
  if (command == L"Clip.GetBehaviour") {
    SourceEntry* entry = bridge.FindEntry(name);
    return entry ? entry->m_behaviour : -1;
  }
  if (command == L"Clip.MoveUp") return bridge.MoveClipUp(name);
  if (command == L"Clip.MoveDown") return bridge.MoveClipDown(name);
  return 0;
}

bool IsClipCommand(const std::wstring& command) { return command.rfind(L"Clip.", 0) == 0; }

}  // namespace

int CGraphBuilder::ControlCommand(const std::wstring& command, const std::wstring& argument) {
  orvaDbgLog(TRACE, 2, L"ControlCommand: %s %s", command.c_str(), argument.c_str());
  if (command == L"OpenFileBrowserDialog") {
    orvaDbgLog(TRACE, 1, L"ControlCommand: OpenFileBrowserDialog: no file dialog on this platform");
    return S_FALSE;
  }
  if (!IsClipCommand(command)) return 0;
  const bool needsName = command == L"Clip.Add" || command == L"Clip.Remove" || command == L"Clip.Start";
  if (needsName && argument.empty()) return 0;
  std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
  if (!bridge) {
    if (command != L"Clip.Add") return 0;
    orvaDbgLog(TRACE, 1, L"ControlCommand: Source Bridge is not instantiated - skipped adding %s", argument.c_str());
    return E_NOTIMPL;
  }
  try {
    return RunClipCommand(*bridge, command, argument);
  } catch (const BridgeError& error) {
    LogErrorW(0, L"ControlCommand: %s failed with 0x%x", command.c_str(), static_cast<unsigned>(error.hr));
    return error.hr;
  }
}

int CGraphBuilder::GetCurrentStateInfo(const std::wstring& query, BSTR* answer) {
  if (query != L"Clip.Current") return -1;
  std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
  // A clip's name while one is on air; the live source is no clip.
  if (bridge && answer && !bridge->IsLiveSourceActive()) bridge->GetCurrentClipName(answer);
  return 0;
}

void CGraphBuilder::OnClipSegmentEnded(WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<SourceBridge> bridge = ActiveSourceBridge();
  if (!bridge) return;
  try {
    // The behaviour of the entry that ended, read before the bridge applies it.
    if (SourceEntry* entry = bridge->GetCurrentEntry()) m_lastClipId.store(entry->m_behaviour);
    bridge->OnEndOfSegment(wParam, lParam);
  } catch (const BridgeError& error) {
    LogErrorW(0, L"OnEndOfSegment: SourceBridge failed with 0x%x", static_cast<unsigned>(error.hr));
  }
  int ended = m_lastClipId.load();
  if (CComQIPtr<IMediaEventSink> sink(Graph().p); sink) {
    sink->Notify(SOURCE_BRIDGE_CLIP_ENDED, reinterpret_cast<LONG_PTR>(&ended), 0);
  }
}

}  // namespace engine
