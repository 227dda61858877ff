// What SetConfig does for a key beyond its row's form: the name and list
// readings, the output fields, the screen-capture window list and finder, the
// echo-cancelling capture's registry values, the overlay items, the running
// writers, the worker threads and the property pages. RunKeyAction runs on
// the caller's thread under the configuration lock (a SetConfig made from an
// action enters it again without waiting); RunKeyActionThatWaits runs after
// SetConfig left it. The overlay items are read and written under
// m_overlayLock, never while calling the overlay code, which takes it itself.
#include <algorithm>

#include "common/debuglog.h"
#include "common/module_utils.h"
#include "common/registry_settings.h"
#include "engine/config/config_values.h"
#include "engine/config/engine_settings_table.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/window_finder.h"
#include "winbase/module.h"

namespace engine {
namespace {

// Two actions use this limit differently: an overlay refresh interval below it stops the thread,
// while a positive CPU load interval below it is raised to it.
constexpr int kMinimumThreadInterval = 500;
constexpr int kFinderCaptureWindowMode = 4;
constexpr const wchar_t* kVoiceCaptureKey = L"SOFTWARE\\orvantis\\VoiceCapture";
constexpr std::wstring_view kEchoKeyPrefix = L"AEC:";

// The folder of the module the engine's code is in.
std::wstring EngineModuleFolder() {
  // The function passes its own address, so the lookup finds the module holding this code even
  // when that is a DLL and not the host's executable. The unchanged-refcount flag means that no
  // FreeLibrary is owed for the handle.
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&EngineModuleFolder), &module);
  return getModuleDirectory(module);
}

// The numbers match the kinds kVideoMixer stores. Its 0 has no case of its own and takes the
// default line.
const wchar_t* MixerLine(int kind) {
  switch (kind) {
    case 1: return L"SetConfig: Using orva video mixer 2";
    case 2: return L"SetConfig: Using ML video mixer";
    case 3: return L"SetConfig: Using 3dtv video mixer";
    default: return L"SetConfig: Using orva video mixer 1";
  }
}

// "H264Profile"'s names (exact, case-sensitive); 0 for any other text.
int ProfileOfName(const std::wstring& name) {
  // The position in this array decides the result: "Baseline" gives 1 and "High" gives 4.
  // Reordering the names would change the profile stored, and the loop bound has to grow with the
  // list.
  constexpr const wchar_t* kNames[] = {L"Baseline", L"Main", L"Extended", L"High"};
  for (int i = 0; i < 4; ++i) {
    if (name == kNames[i]) return i + 1;
  }
  return 0;
}

}  // namespace

// The three switches form a chain: an action without a case here goes to RunListOrWindowAction and
// from there to RunOverlayAction, whose default does nothing. A new action without a case in one
// of them is therefore ignored silently, although SetConfig still returns S_OK.
void CGraphBuilder::RunKeyAction(const EngineSettingRow& row, const std::wstring& value) {
  // Text without leading digits reads as 0, so the numeric actions below cannot tell "abc" from
  // "0".
  const int n = ReadWholeNumber(value);
  switch (row.action) {
    case KeyAction::kNone: break;
    case KeyAction::kH264Profile:
      // A positive number is taken as it is and wins over the names. "Main" reads as 0, is looked
      // up and gives 2; "0" or an unknown name gives 0, and this action then leaves the profile
      // alone.
      if (const int profile = n > 0 ? n : ProfileOfName(value); profile > 0) {
        UpdateSettings([&](EngineSettings& s) { s.m_h264Profile = profile; });
      }
      break;
    case KeyAction::kOutputFrameRate: UpdateOutput(0, [&](OutputConfiguration& c) { c.outputFrameRate = n; }); break;
    case KeyAction::kAudioBitrateOfOutput0: UpdateOutput(0, [&](OutputConfiguration& c) { c.audioBitrate = n; }); break;
    case KeyAction::kAudioBitrateOfOutput1: UpdateOutput(1, [&](OutputConfiguration& c) { c.audioBitrate = n; }); break;
    case KeyAction::kAacStereoMode:
      if (n != 0 && n != 1) orvaDbgLog(TRACE, 1, L"WARNING: %s has no value %d", row.key, n);
      // 1 is stored as 0 and every other number as 2, including those the warning above has just
      // reported.
      UpdateSettings([&](EngineSettings& s) { s.m_aacStereoMode = n == 1 ? 0 : 2; });
      break;
    case KeyAction::kAddExtraFilter: AddExtraFilter(value); break;
    case KeyAction::kEchoCancellationRegistry:
      // The pointer moves past the prefix, so a key "AEC:Name" writes the registry value "Name".
      // This holds only for rows whose key starts with the prefix, which is not checked here. A
      // negative number is written as its 32-bit pattern, -1 as 0xFFFFFFFF.
      setRegistryDword(kVoiceCaptureKey, row.key + kEchoKeyPrefix.size(), static_cast<DWORD>(n));
      break;
    case KeyAction::kUseVideoMixingRenderer9: {
      bool graphBuilt = false;
      {
        // The inner scope drops the graph pointers lock before UpdateSettings runs, so this action
        // does not hold it while changing the settings. Once a capture graph builder exists, the
        // action leaves the renderer choice unchanged.
        std::lock_guard guard(m_graphPointersLock);
        graphBuilt = m_graph.m_pCaptureGraphBuilder != nullptr;
      }
      if (!graphBuilt) UpdateSettings([&](EngineSettings& s) { s.m_useVideoMixingRenderer9 = n; });
      break;
    }
    case KeyAction::kShowPropertyPageVideoSource: ShowVideoSourcePropertyPages(); break;
    case KeyAction::kAudioDelay: SendAudioDelayToWriters(n); break;
    case KeyAction::kMp4RecordOnTheFlyControl: SendRecordControlToWriters(n); break;
    case KeyAction::kMp4RecordOnTheFlyChangeName: SendFileNameToRecordingWriters(value); break;
    case KeyAction::kForceRtmpReconnect: ReconnectRtmpWriters(); break;
    case KeyAction::kAutoApplyAdaptiveBitrate:
      // Switching the key off stops sniffing only when m_useTcpSniffing is 0 as well; otherwise a
      // value of 0 still ends in EnableSniffing.
      if (n != 0 || Setting(&EngineSettings::m_useTcpSniffing)) {
        EnableSniffing();
      } else {
        DisableSniffing();
      }
      break;
    case KeyAction::kFallbackPortsLine: orvaDbgLog(TRACE, 1, L"SetConfig: Using rtmp fallback ports"); break;
    case KeyAction::kFallbackTunnelPortsLine:
      orvaDbgLog(TRACE, 1, L"SetConfig: Using rtmp fallback tunnel ports");
      break;
    case KeyAction::kBufferOverflowModeLine:
      if (n == 0 || n == 1) orvaDbgLog(TRACE, 1, L"SetConfig: RTMPBufferOverflowMode=%i", n);
      break;
    case KeyAction::kVideoMixer: {
      // Anything outside 1 to 3 becomes 0, so 7 selects the same mixer as 0 and logs "orva video
      // mixer 1".
      const int kind = n >= 1 && n <= 3 ? n : 0;
      UpdateSettings([&](EngineSettings& s) { s.m_videoMixerKind = kind; });
      orvaDbgLog(TRACE, 1, L"%s", MixerLine(kind));
      break;
    }
    case KeyAction::kVideoMixerModeLine: orvaDbgLog(TRACE, 1, L"SetConfig: Setting video mixing mode to %d", n); break;
    case KeyAction::kRefreshOverlaysInterval:
      // 499 stops the thread, and this action then leaves the interval as it was; 500 is the
      // smallest value that starts it. The interval is stored before the start, so that a new
      // thread can find it in place.
      if (n < kMinimumThreadInterval) {
        StopRefreshOverlaysThread();
      } else {
        UpdateSettings([&](EngineSettings& s) { s.m_refreshOverlaysInterval = n; });
        StartRefreshOverlaysThread();
      }
      break;
    case KeyAction::kCpuLoadInterval:
      UpdateSettings([&](EngineSettings& s) {
        // A negative interval is final for this action: once the field is below zero, later values
        // are not taken. Otherwise 200 becomes 500, while 0 and negative numbers are stored
        // unchanged.
        if (s.m_cpuLoadInterval >= 0) {
          s.m_cpuLoadInterval = n > 0 && n < kMinimumThreadInterval ? kMinimumThreadInterval : n;
        }
      });
      break;
    case KeyAction::kLoadLibraryPath:
      if (!value.empty()) {
        // A single dot means the folder of the engine's module, not the current directory of the
        // process. An empty value keeps the path set before.
        const std::wstring folder = value == L"." ? EngineModuleFolder() : value;
        UpdateSettings([&](EngineSettings& s) { s.m_loadLibraryPath = folder; });
        orvaDbgLog(TRACE, 1, L"SetConfig LoadLibaryPath %s", folder.c_str());
      }
      break;
    case KeyAction::kRotateDegrees: ConfigureRotation(n); break;
    default: RunListOrWindowAction(row, value, n); break;
  }
}

void CGraphBuilder::RunListOrWindowAction(const EngineSettingRow& row, const std::wstring& value, int n) {
  switch (row.action) {
    case KeyAction::kPreviewSize: {
      // ReadNumberList returns exactly as many numbers as asked for, padded with 0, so the fixed
      // indexes in these cases are in range for any text. "640" gives a width of 640 and a height
      // of 0.
      const std::vector<int> size = ReadNumberList(value, 2);
      UpdateSettings([&](EngineSettings& s) {
        s.m_previewWidth = size[0];
        s.m_previewHeight = size[1];
      });
      orvaDbgLog(TRACE, 3, L"SetConfig: PreviewWindowSize %d,%d", size[0], size[1]);
      break;
    }
    case KeyAction::kCaptureRegion:
    case KeyAction::kPipRegion: {
      const bool capture = row.action == KeyAction::kCaptureRegion;
      const std::vector<int> r = ReadNumberList(value, 4);  // left, right, top, bottom
      UpdateSettings(
          [&](EngineSettings& s) { std::copy(r.begin(), r.end(), capture ? s.m_captureRegion : s.m_pipRegion); });
      const wchar_t* line =
          capture ? L"SetConfig: CaptureRegion %d,%d,%d,%d" : L"SetConfig: Picture-in-Picture Region %d,%d,%d,%d";
      orvaDbgLog(TRACE, 3, line, r[0], r[1], r[2], r[3]);
      // The origin is the left and top edge, which are elements 0 and 2 in this order:
      // "100,740,50,530" gives the origin 100,50. The picture-in-picture region does not move it.
      if (capture) SetRegionOrigin(r[0], r[2], 0);
      break;
    }
    case KeyAction::kRegionOrigin: {
      const std::vector<int> origin = ReadNumberList(value, 2);
      orvaDbgLog(TRACE, 3, L"SetConfig: RegionOrigin %d,%d", origin[0], origin[1]);
      SetRegionOrigin(origin[0], origin[1], 0);
      break;
    }
    case KeyAction::kVideoSource2Res: {
      const std::vector<int> size = ReadNumberList(value, 2);
      UpdateSettings([&](EngineSettings& s) {
        // Index 1 is the second video source; the first one's size stays as it is.
        s.m_videoWidth[1] = size[0];
        s.m_videoHeight[1] = size[1];
      });
      break;
    }
    // -1 is no position in the window list, so an index chosen earlier does not stay in the
    // settings.
    case KeyAction::kDeskGrabWindow: UpdateSettings([](EngineSettings& s) { s.m_captureWindowIndex = -1; }); break;
    case KeyAction::kDeskGrabWindowIndexHighlight:
      // The index is stored even when the list has no such entry; only the highlight needs one
      // that exists now.
      UpdateSettings([&](EngineSettings& s) { s.m_captureWindowIndex = n; });
      if (n >= 0 && n < m_windowList.GetCount()) WindowFinder_HighlightWindow(m_windowList.GetWindowHandle(n));
      break;
    case KeyAction::kDeskGrabWindowSelect: WindowFinder_FreeResources(); break;  // 0: the dialog is not run
    case KeyAction::kDeskGrabRefreshWindowList: m_windowList.Refresh(); break;
    case KeyAction::kDeskGrabRefreshWindow:
      if (n >= 0) {
        WindowFinder_RefreshWindow(m_windowList.GetWindowHandle(Setting(&EngineSettings::m_captureWindowIndex)));
      }
      break;
    case KeyAction::kDeskGrabExcludeOwnApplicationWindow: m_windowList.SetExclusionText(value); break;
    default: RunOverlayAction(row, value, n); break;
  }
}

void CGraphBuilder::RunOverlayAction(const EngineSettingRow& row, const std::wstring& value, int n) {
  // The effect is read before m_overlayLock is taken, so the settings are not read while that lock
  // is held.
  const int effect = Setting(&EngineSettings::m_videoEffect);
  switch (row.action) {
    case KeyAction::kOverlayOrigin:
    case KeyAction::kOverlayRect: {
      const bool origin = row.action == KeyAction::kOverlayOrigin;
      // The first number is the item's slot. An origin has two more numbers, a rectangle four.
      const std::vector<int> v = ReadNumberList(value, origin ? 3 : 5);
      const int slot = v[0];
      std::wstring text;
      int count = 0;
      {
        std::lock_guard guard(m_overlayLock);
        count = m_overlayTextCount;
        // The text is copied under the lock, because ConfigureVideoOverlay below has to be called
        // without it.
        if (slot >= 0 && slot < count) text = m_overlayText[slot];
      }
      // An origin moves an item that exists; a rectangle may wait for its item.
      if (slot < 0 || slot >= (origin ? count : kOverlaySlots)) break;
      if (origin) {
        orvaDbgLog(TRACE, 3, L"SetConfig: OverlayOrigin index: %d - %d,%d", slot, v[1], v[2]);
      } else {
        orvaDbgLog(TRACE, 3, L"SetConfig: OverlayRect index: %d - %d, %d, %d, %d", slot, v[1], v[2], v[3], v[4]);
      }
      // An origin fills only the first two of the slot's four numbers: "2,10,20" sets 10 and 20
      // for slot 2 and keeps the other two. A rectangle replaces all four.
      UpdateSettings([&](EngineSettings& s) { std::copy(v.begin() + 1, v.end(), s.m_overlayItemRect[slot]); });
      // For a slot without an item the rectangle is only stored.
      if (slot < count) ConfigureVideoOverlay(effect, text.c_str(), slot);
      break;
    }
    case KeyAction::kAddOverlay: {
      int slot = 0;
      {
        std::lock_guard guard(m_overlayLock);
        slot = m_overlayTextCount;
        // A full table or a text that is already an item ends the action without a log line. The
        // map from text to slot exists for this duplicate test and has to stay in step with the
        // array.
        if (slot >= kOverlaySlots || m_overlaySlots.contains(value)) break;
        m_overlayText[slot] = value;
        m_overlaySlots[value] = slot;
      }
      ConfigureVideoOverlay(effect, value.c_str(), slot);
      // The count grows last, so code that limits itself to m_overlayTextCount does not meet the
      // item before it is configured. The lock is taken a second time because it could not be held
      // across the call above. In between, the configuration lock of the caller keeps another
      // SetConfig from taking the same slot.
      std::lock_guard guard(m_overlayLock);
      m_overlayTextCount = slot + 1;
      break;
    }
    case KeyAction::kRefreshOverlayItem: {
      std::vector<std::wstring> sources;
      {
        std::lock_guard guard(m_overlayLock);
        // A negative number picks all items, a valid index that one, and an index past the end
        // none. The texts are copied so that the refresh runs without the lock.
        if (n < 0) {
          sources.assign(m_overlayText, m_overlayText + m_overlayTextCount);
        } else if (n < m_overlayTextCount) {
          sources.push_back(m_overlayText[n]);
        }
      }
      for (const std::wstring& source : sources) RefreshOverlayItem(source);
      break;
    }
    default: break;
  }
}

// ShowPropertyPageVideoSource: the running capture device's pages, on a
// thread of their own (the capture card's own mode has no bridge here).
void CGraphBuilder::ShowVideoSourcePropertyPages() {
  const int state = m_engineState.load();
  if (state != 1 && state != 2) return;
  CComPtr<IBaseFilter> source;
  {
    std::lock_guard guard(m_graphPointersLock);
    // The smart pointer takes its own reference, so the filter stays alive after the lock is
    // released. Without a graph it stays null and no pages are shown.
    if (m_graph.m_pGraph) source = m_graph.m_pVideoSourceFilter[0];
  }
  if (source && Settings().m_videoSource[0] < 100) ShowPropertyPagesAsync(source);
}

// Every row other than the window finder's ends in the device property pages, so this function
// must cover exactly the actions WaitsForTheUser names in SetConfig. An action added only there
// would open property pages.
HRESULT CGraphBuilder::RunKeyActionThatWaits(const EngineSettingRow& row, const std::wstring& value) {
  if (row.action == KeyAction::kDeskGrabWindowSelect) {
    WindowFinder_Start(m_notifyWindow.load());
    const auto found = static_cast<int>(FoundWindow());
    // Mode and window change in one update, so a reader under the settings lock does not see the
    // new mode with the old window.
    UpdateSettings([&](EngineSettings& s) {
      s.m_captureWindowMode = kFinderCaptureWindowMode;
      s.m_captureWindow = found;
    });
    return S_OK;
  }
  return ShowDevicePropertyPages(row.key, ReadWholeNumber(value));
}

// ShowPropertyPageForDevice: the device's filter in a graph of its own as
// "Capture", its pages, then its current format as the capture settings.
HRESULT CGraphBuilder::ShowDevicePropertyPages(const wchar_t* key, int source) {
  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> filter;
  // The tests run from left to right and stop at the first failure, so the filter is created only
  // once there is a graph and added only once it exists. Any failure is logged as a key that was
  // not found, and SetConfig returns the E_FAIL.
  if (FAILED(CreateInstanceOfGraphBuilder(&graph)) || !graph || FAILED(CreateSourceFilter(true, source, &filter)) ||
      !filter || FAILED(graph->AddFilter(filter, L"Capture"))) {
    LogConfigKeyNotFound(key);
    return E_FAIL;
  }
  orvaDbgLog(TRACE, 2, L"calling ShowPropertyPageForDevice");
  ShowPropertyPages(filter, m_notifyWindow.load());
  // Detach gives up the local reference without releasing it, so the reference goes along with the
  // pointer. The local filter is null from here on and must not be used again.
  SetGraphBuilderPropertiesFromVideoDevice(filter.Detach());
  return S_OK;
}

}  // namespace engine
