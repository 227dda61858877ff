// SourceBridge: the component's controller, the source entries and the clip
// list. Threads and locks: see source_bridge.h.
#include "engine/pipeline/source_bridge.h"

#include "com/bstr.h"
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_enum.h"
#include "strmbase/uuids.h"
#include "winbase/guid.h"
#include "winbase/registry.h"
#include "winbase/thread.h"

namespace engine {
namespace {

// AddClip compares the result of SourceEntry::Create with this code to decide on a second attempt
// without audio.
constexpr HRESULT kUnsupportedAudio = static_cast<HRESULT>(0x8004025C);  // VFW_E_UNSUPPORTED_AUDIO
constexpr LONG kTimingValue = 50;
constexpr wchar_t kFilterCategoryInstances[] = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";

// Purely diagnostic: a filter that gives no name, vendor or registry entry changes the log and
// nothing else. Create calls it before looking at the build result, so the filters of a failed
// graph are listed too.
void LogFilters(IGraphBuilder* graph) {
  orvaDbgLog(TRACE, 1, L"SourceEntry::Create: listing all filters of the graph");
  int number = 0;
  for (const CComPtr<IBaseFilter>& filter : GraphFilters(graph)) {
    ++number;
    if (const std::optional<std::wstring> name = FilterName(filter)) {
      orvaDbgLog(TRACE, 1, L"  Filter[%i] name: %s", number, name->c_str());
    } else {
      orvaDbgLog(TRACE, 1, L"  Filter[%i]: could not query name", number);
    }
    // The filter allocates this string and the caller has to free it with CoTaskMemFree.
    LPWSTR vendor = nullptr;
    if (SUCCEEDED(filter->QueryVendorInfo(&vendor)) && vendor) {
      orvaDbgLog(TRACE, 1, L"  Filter[%i] vendor: %s", number, vendor);
      CoTaskMemFree(vendor);
    }
    CLSID clsid = GUID_NULL;
    filter->GetClassID(&clsid);
    // A GUID in text form takes 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    orvaDbgLog(TRACE, 1, L"  Filter[%i] CLSID: %s", number, text);
    wchar_t friendly[512] = {};
    // RegGetValueW counts in bytes, hence sizeof and not the 512 elements. A longer name makes the
    // call fail and the line is left out.
    DWORD size = sizeof(friendly);
    const std::wstring key = std::wstring(kFilterCategoryInstances) + text;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FriendlyName", RRF_RT_REG_SZ, nullptr, friendly, &size) ==
        ERROR_SUCCESS) {
      orvaDbgLog(TRACE, 1, L"  Filter[%i] friendlyName: %s", number, friendly);
    }
  }
}

}  // namespace

// Turns a failure code into a BridgeError; success codes such as S_FALSE pass.
void ThrowIfFailed(HRESULT hr) {
  if (FAILED(hr)) throw BridgeError{hr};
}

int StreamCountOf(IUnknown* sink) {
  CComPtr<IClipBridgeSink> bridgeSink = QueryBridged<IClipBridgeSink>(sink);
  return bridgeSink ? bridgeSink->GetStreamCount() : 0;
}

// A failed query gives 0 as well, so callers cannot tell it from the start of the graph.
LONGLONG GraphCurrentPosition(IGraphBuilder* graph) {
  CComPtr<IMediaSeeking> seeking = RequireBridged<IMediaSeeking>(graph);
  LONGLONG position = 0;
  return SUCCEEDED(seeking->GetCurrentPosition(&position)) ? position : 0;
}

// ---- SourceEntry

SourceEntry::~SourceEntry() {
  // Stops the graph while the entry still holds it; the members release their pointers only after
  // this body.
  if (CComPtr<IMediaControl> control = QueryBridged<IMediaControl>(graph)) control->Stop();
}

// Builds a new filter graph and lets the controller fill it for the file. A failed build is
// returned, not thrown, because AddClip has to see the code; a missing controller, a failed graph
// creation or lack of memory is thrown.
HRESULT SourceEntry::Create(IClipBridgeController* controller, const std::wstring& fileName) {
  if (!controller) throw BridgeError{E_POINTER};
  m_bPrimed = false;
  m_bIsClip = false;
  // AddClip may call Create twice on one entry, so pointers from the first attempt are let go
  // before their addresses are handed out again.
  graph.Release();
  sink.Release();
  ThrowIfFailed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                 reinterpret_cast<void**>(&graph)));
  CComBSTR name(std::wstring_view{fileName});
  if (!name.m_str) throw BridgeError{E_OUTOFMEMORY};
  const HRESULT hr = controller->BuildClipGraph(name.m_str, graph, &sink);
  LogFilters(graph);
  if (FAILED(hr)) {
    graph.Release();
    sink.Release();
    return hr;
  }
  // Set only after a successful build, since SetPosition takes it as leave to seek.
  m_bIsClip = true;
  m_bPrimed = false;
  tStart = 0;
  tStop = 0;
  m_streamCount = StreamCountOf(sink);
  return hr;
}

// Takes over a graph built elsewhere. With m_bIsClip false SetPosition refuses to seek, so Prime
// only sets such a graph running.
void SourceEntry::Attach(IGraphBuilder* source, IUnknown* liveSink) {
  m_bPrimed = false;
  m_bIsClip = false;
  graph = source;
  sink = liveSink;
  tStart = 0;
  tStop = kLiveStopTime;
  m_streamCount = StreamCountOf(sink);
}

// The flush comes before the graph is stopped. Clearing m_bPrimed makes the next Prime seek to
// tStart and run the graph again.
void SourceEntry::Stop(bool flush) {
  if (flush) {
    if (CComPtr<IClipBridgeSink> bridgeSink = QueryBridged<IClipBridgeSink>(sink)) {
      orvaDbgLog(TRACE, 3, L"SourceEntry::Stop: pSink->Flush() start");
      bridgeSink->Flush();
      orvaDbgLog(TRACE, 3, L"SourceEntry::Stop: pSink->Flush() stop");
    }
  }
  CComPtr<IMediaControl> control = RequireBridged<IMediaControl>(graph);
  orvaDbgLog(TRACE, 3, L"SourceEntry::Stop: pMC->Stop() start");
  const HRESULT hr = control->Stop();
  orvaDbgLog(TRACE, 3, L"SourceEntry::Stop: pMC->Stop() hr: 0x%X", static_cast<unsigned>(hr));
  m_bPrimed = false;
}

// Seeks and starts the graph once; further calls do nothing until Stop, Create or Attach clears
// the flag.
void SourceEntry::Prime() {
  orvaDbgLog(TRACE, 3, L"SourceBridge::Prime: m_bPrimed=%i", m_bPrimed ? 1 : 0);
  if (m_bPrimed) return;
  orvaDbgLog(TRACE, 3, L"SourceBridge::Prime: invoke SetPosition(tStart)");
  SetPosition();
  CComPtr<IMediaControl> control = RequireBridged<IMediaControl>(graph);
  OAFilterState state = State_Stopped;
  // A result other than S_OK means the state is not settled yet. Each query waits up to 5 ms and
  // up to ten retries sleep 10 ms each, so the wait is bounded at roughly 155 ms (11 x 5 + 10 x
  // 10).
  HRESULT hr = control->GetState(5, &state);
  for (int retry = 0; hr != S_OK && retry < 10; ++retry) {
    Sleep(10);
    hr = control->GetState(5, &state);
  }
  // A graph that already runs, as an attached one may, is not started again.
  if (state != State_Running) {
    orvaDbgLog(TRACE, 3, L"SourceBridge::Prime: pMC->Run()");
    hr = control->Run();
    orvaDbgLog(TRACE, 3, L"SourceBridge::Prime: pMC->Run() hr: 0x%X", static_cast<unsigned>(hr));
  }
  m_bPrimed = true;
}

HRESULT SourceEntry::SetPosition() {
  if (!m_bIsClip) return E_NOINTERFACE;
  CComPtr<IMediaSeeking> seeking = QueryBridged<IMediaSeeking>(graph);
  if (!seeking) return E_NOINTERFACE;
  // SetPositions takes pointers it may write through, so it gets copies and the entry keeps its
  // own times.
  LONGLONG start = tStart;
  LONGLONG stop = tStop;
  // A tStop of 0 means no stop time: a new clip, with both times 0, is sent to its beginning and
  // the graph's own stop position is left alone.
  return seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                               tStop != 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
}

LONGLONG SourceEntry::GetGraphDuration() {
  CComPtr<IMediaSeeking> seeking = RequireBridged<IMediaSeeking>(graph);
  LONGLONG duration = 0;
  return SUCCEEDED(seeking->GetDuration(&duration)) ? duration : 0;
}

LONGLONG SourceEntry::GetCurrentPosition() { return GraphCurrentPosition(graph); }

// ---- SourceBridge: construction and the component

SourceBridge::SourceBridge(HWND window, UINT segmentMessage, UINT graphEventMessage)
    : m_current(m_playList.end()),
      m_next(m_playList.end()),
      m_window(window),
      m_segmentMessage(segmentMessage),
      m_graphEventMessage(graphEventMessage) {
  // May throw BridgeError, in which case the object is never constructed and its destructor does
  // not run.
  CreateTargetedController();
  COwnedLockGuard guard(m_lock);
  // The end iterator stands for "no entry" in both; compare with it before dereferencing, as
  // RemoveClip does.
  m_current = m_next = m_playList.end();
}

// An exception leaving a destructor would end the process, so BridgeError is caught and logged.
// The bridge is undone before the entries and their graphs go away.
SourceBridge::~SourceBridge() {
  try {
    Stop();
    if (m_pController) m_pController->BridgeGraphs(nullptr, nullptr, FALSE);
  } catch (const BridgeError& error) {
    orvaDbgLog(ERROR, 0, L"SourceBridge: stopping failed with 0x%x", static_cast<unsigned>(error.hr));
  }
  // The list holds plain pointers to entries owned by m_entries, so it is emptied first here and
  // in ClearGraphs.
  m_playList.clear();
  m_entries.clear();
  if (m_bRenderGraphSet) m_pRenderGraph.Release();
  m_pSourceGraph.Release();
}

// The member is released first and assigned last, so a throw in between leaves it null and
// Controller() then raises E_POINTER.
void SourceBridge::CreateController() {
  m_pController.Release();
  CComPtr<IUnknown> object;
  ThrowIfFailed(
      CoCreateInstance(CLSID_ClipBridge, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
  ThrowIfFailed(OleRun(object));
  CComPtr<IClipBridgeController> controller;
  ThrowIfFailed(object->QueryInterface(IID_IClipBridgeController, reinterpret_cast<void**>(&controller)));
  m_pController = controller;
}

// A new controller knows neither window nor timing value, so both are set again. Streams are not
// declared here; SetupStreams has to follow.
void SourceBridge::CreateTargetedController() {
  CreateController();
  m_pController->SetNotifyTarget(reinterpret_cast<LONG_PTR>(m_window), m_segmentMessage);
  m_pController->SetTimingValue(kTimingValue);
}

// Swaps in a controller with a single video stream, so that a clip whose audio was refused can be
// built once more without it.
void SourceBridge::RebuildControllerForVideo() {
  try {
    CreateController();
  } catch (const BridgeError&) {
    // No controller: the calls below raise E_POINTER.
  }
  IClipBridgeController& controller = Controller();
  controller.SetNotifyTarget(reinterpret_cast<LONG_PTR>(m_window), m_segmentMessage);
  controller.DeclareStream(TRUE, 0, 0);
  controller.SetTimingValue(kTimingValue);
}

IClipBridgeController& SourceBridge::Controller() {
  if (!m_pController) throw BridgeError{E_POINTER};
  return *m_pController;
}

// A stream type that is not wanted is simply not declared. Without a controller, declaring one
// throws E_POINTER.
HRESULT SourceBridge::SetupStreams(bool video, bool audio) {
  orvaDbgLog(TRACE, 3, L"SourceBridge::SetupStreams: Video %d  Audio %d", video ? 1 : 0, audio ? 1 : 0);
  m_bVideo = video;
  m_bAudio = audio;
  if (video) Controller().DeclareStream(TRUE, 0, 0);
  if (audio) Controller().DeclareStream(FALSE, 0, 0);
  return S_OK;
}

HRESULT SourceBridge::SetRenderGraph(IUnknown* graph) {
  if (!graph) return E_POINTER;
  orvaDbgLog(TRACE, 3, L"SourceBridge::SetRenderGraph:");
  m_pRenderGraph = QueryBridged<IGraphBuilder>(graph);
  // Marks the render graph as supplied by the caller: LinkRenderGraph then passes 0 instead of 2,
  // and ClearGraphs releases the graph.
  m_bRenderGraphSet = true;
  return S_OK;
}

HRESULT SourceBridge::LinkRenderGraph(IUnknown* sink) {
  m_pRenderSource.Release();
  const HRESULT hr = Controller().AttachRenderSource(sink, m_pRenderGraph, m_bRenderGraphSet ? 0 : 2, &m_pRenderSource);
  if (FAILED(hr)) return hr;
  // Graph events are sent to the window as m_graphEventMessage; without a valid window the graph
  // is linked all the same, just without notification.
  if (IsWindow(m_window)) {
    if (CComPtr<IMediaEventEx> events = QueryBridged<IMediaEventEx>(m_pRenderGraph)) {
      events->SetNotifyWindow(reinterpret_cast<OAHWND>(m_window), static_cast<LONG>(m_graphEventMessage), 0);
    }
  }
  return hr;
}

// ---- the clip list

SourceEntry* SourceBridge::InsertEntry(const std::wstring& key) {
  COwnedLockGuard guard(m_lock);
  // emplace keeps an existing entry for the same key, which would then be listed twice; AddClip
  // rules that out by checking the key first.
  SourceEntry* entry = m_entries.emplace(key, std::make_unique<SourceEntry>()).first->second.get();
  m_playList.push_back(entry);
  return entry;
}

// Undoes the latest InsertEntry only: pop_back relies on the entry still being the last in the
// list.
void SourceBridge::EraseEntry(const std::wstring& key) {
  COwnedLockGuard guard(m_lock);
  m_playList.pop_back();
  m_entries.erase(key);
}

// Adds the entry, builds its graph and takes the entry out again if the build returns a failure. A
// name already present gives S_OK with *out null, so a caller needs to test the pointer as well as
// the result.
HRESULT SourceBridge::AddClip(const wchar_t* fileName, SourceEntry** out) {
  if (out) *out = nullptr;
  const std::wstring key = fileName ? fileName : L"";
  if (m_entries.count(key)) {
    orvaDbgLog(TRACE, 0, L"SourceBridge::AddClip: Graph for \"%s\" already exists!", key.c_str());
    return S_OK;
  }
  SourceEntry* entry = InsertEntry(key);
  if (out) *out = entry;
  HRESULT hr = entry->Create(m_pController, key);
  // The entry is already in the list, so a size of 1 means it is the first. Later clips get no
  // second attempt, because replacing the controller would take it away from the entries built
  // with it.
  if (hr == kUnsupportedAudio && m_playList.size() == 1) {
    RebuildControllerForVideo();
    hr = entry->Create(m_pController, key);
  }
  if (FAILED(hr)) {
    EraseEntry(key);
    if (out) *out = nullptr;
    return hr;
  }
  // Only the first entry is linked to the render graph here.
  if (m_playList.size() == 1) return LinkRenderGraph(entry->sink);
  return hr;
}

SourceEntry* SourceBridge::FindEntry(const wchar_t* name) {
  // A null name is looked up as the empty string, the same key AddClip uses for it.
  const auto found = m_entries.find(name ? name : L"");
  return found == m_entries.end() ? nullptr : found->second.get();
}

SourceEntry* SourceBridge::GetEntryAt(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= m_playList.size()) return nullptr;
  return *std::next(m_playList.begin(), index);
}

void SourceBridge::SetBehaviour(const wchar_t* name, int value) {
  if (SourceEntry* entry = FindEntry(name)) entry->m_behaviour = value;
}

SourceBridge::Position SourceBridge::FindPosition(const SourceEntry* entry) {
  for (Position p = m_playList.begin(); p != m_playList.end(); ++p) {
    if (*p == entry) return p;
  }
  return m_playList.end();
}

// Searches by value, as the map is keyed by name. The pointer is good only while the entry stays
// in m_entries, so ClearGraphs reads the names before clearing the map.
const std::wstring* SourceBridge::KeyOf(const SourceEntry* entry) const {
  for (const auto& [key, value] : m_entries) {
    if (value.get() == entry) return &key;
  }
  return nullptr;
}

// Returns 0 when removed, and 1 when the clip is unknown or is the current, next or requested one,
// whose graph is still needed.
int SourceBridge::RemoveClip(const wchar_t* name) {
  SourceEntry* entry = name ? FindEntry(name) : nullptr;
  if (!entry) return 1;
  COwnedLockGuard guard(m_lock);
  const Position position = FindPosition(entry);
  const bool onAir = (m_current != m_playList.end() && *m_current == entry) ||
                     (m_next != m_playList.end() && *m_next == entry) || m_pRequestedEntry == entry;
  if (onAir || position == m_playList.end()) return 1;
  m_playList.erase(position);
  // Destroys the entry, which stops its graph; the pointer in the list has to be gone by then.
  m_entries.erase(name);
  return 0;
}

// The live source (the first element) never moves, and nothing moves in front of it.
int SourceBridge::MoveClipUp(const wchar_t* name) {
  SourceEntry* entry = name ? FindEntry(name) : nullptr;
  if (!entry) return 1;
  COwnedLockGuard guard(m_lock);
  const Position position = FindPosition(entry);
  if (position == m_playList.end() || position == m_playList.begin() || std::prev(position) == m_playList.begin()) {
    return 1;
  }
  // With live, a, b the call for b gives live, b, a; a call for a is refused because the live
  // source stands before it.
  m_playList.splice(std::prev(position), m_playList, position);  // list iterators stay valid
  return 0;
}

int SourceBridge::MoveClipDown(const wchar_t* name) {
  SourceEntry* entry = name ? FindEntry(name) : nullptr;
  if (!entry) return 1;
  COwnedLockGuard guard(m_lock);
  const Position position = FindPosition(entry);
  if (position == m_playList.end() || position == m_playList.begin() || std::next(position) == m_playList.end()) {
    return 1;
  }
  // splice inserts in front of its target, so the target is two further on: in live, a, b, c
  // moving a puts it before c, giving live, b, a, c. For the last but one the target is end(),
  // which is valid.
  m_playList.splice(std::next(position, 2), m_playList, position);
  return 0;
}

// Stops and unbridges first, then notes the clips for RestoreClips, then drops list, entries and
// graphs.
SourceBridge::ClipList SourceBridge::ClearGraphs() {
  Stop();
  Controller().BridgeGraphs(nullptr, nullptr, FALSE);
  orvaDbgLog(TRACE, 7, L"SourceBridge::ClearGraphs: BridgeGraphs(NULL, NULL, 0) done");
  {
    COwnedLockGuard guard(m_lock);
    // Only the first call after a Reset saves. A second one would find the list already emptied
    // and overwrite the saved clips with nothing.
    if (!m_bClipsSaved) {
      m_savedClips.clear();
      // Skips the first element, the live source, so live, a, b saves a and b. An empty list must
      // not be advanced, as stepping past end() is undefined.
      for (auto p = std::next(m_playList.begin(), m_playList.empty() ? 0 : 1); p != m_playList.end(); ++p) {
        m_savedClips.emplace_back(*KeyOf(*p), (*p)->m_behaviour);
      }
      m_bClipsSaved = true;
    }
    m_playList.clear();
    m_current = m_next = m_playList.end();
  }
  m_entries.clear();
  orvaDbgLog(TRACE, 7, L"SourceBridge::ClearGraphs: Clear Clip List");
  if (m_bRenderGraphSet && m_pRenderGraph) {
    m_pRenderGraph.Release();
    m_bRenderGraphSet = false;
    orvaDbgLog(TRACE, 7, L"SourceBridge::ClearGraphs: m_pRenderGraph.Release()");
  }
  if (m_pSourceGraph) {
    m_pSourceGraph.Release();
    orvaDbgLog(TRACE, 7, L"SourceBridge::ClearGraphs: m_pSourceGraph.Release()");
  }
  orvaDbgLog(TRACE, 7, L"SourceBridge::ClearGraphs: leave");
  return m_savedClips;
}

// Adds the clips in their saved order. The live source should be in the list by now, otherwise the
// first clip becomes the first entry and is linked to the render graph. A clip whose build returns
// a failure is left out and the rest go on.
void SourceBridge::RestoreClips() {
  const ClipList saved = m_savedClips;
  for (const auto& [name, behaviour] : saved) {
    SourceEntry* entry = nullptr;
    if (SUCCEEDED(AddClip(name.c_str(), &entry)) && entry) SetBehaviour(name.c_str(), behaviour);
  }
}

// Prepares for another build after ClearGraphs. The saved clips are kept for RestoreClips, while
// clearing m_bClipsSaved lets the next ClearGraphs save anew. Streams and render graph have to be
// set again.
void SourceBridge::Reset() {
  CreateTargetedController();
  m_bRunning = false;
  m_pRequestedEntry = nullptr;
  m_pSourceGraph.Release();
  m_pVideoCapturePin.Release();
  m_bVideo = m_bAudio = false;
  m_pRenderGraph.Release();
  m_pRenderSource.Release();
  m_bRenderGraphSet = false;
  COwnedLockGuard guard(m_lock);
  m_current = m_next = m_playList.end();
  m_bClipsSaved = false;
}

}  // namespace engine
