// SourceBridge: puts media clips on air in place of the live source without
// rebuilding the engine's graph. Every source runs in a source graph of its
// own that ends in a sink of the clip bridge component; the engine's graph
// (the render graph) starts with the component's source filter, and a switch
// asks the component to feed that filter from another source graph.
//
// Threads: the control window's thread makes every call (clip commands,
// graph building and tear-down, the window's messages), except "Clip.CurPos",
// which the host's clip-position thread sends: it takes the graph on air
// under the bridge's lock (CurrentGraph) and asks it after the lock is left.
// Lock: m_lock (a COwnedLock) guards the current and next positions and the
// play list; switches hold it across their graph calls. It is the only lock here.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "common/owned_lock.h"
#include "platform/modules/clipbridge/clipbridge_interfaces.h"
#include "strmbase/interfaces.h"
#include "winbase/message.h"

namespace engine {

// What happens when an entry's segment ends.
enum SegmentBehaviour {
  ROLL_TO_NEXT_CLIP = 0,
  ROLL_TO_FIRST_CLIP = 1,
  BACK_TO_LIVE_SOURCE = 2,
  LOOP_CLIP = 3,
  STOP_ALL = 4,
};

// An HRESULT the bridge raises (a missing component, interface or memory);
// the engine's entry points catch it, log it and answer it.
struct BridgeError {
  HRESULT hr;
};

// Raises hr when it is negative.
void ThrowIfFailed(HRESULT hr);

// The interface I of `object`; none for a null object or E_NOINTERFACE, another failure is raised.
template <class I>
CComPtr<I> QueryBridged(IUnknown* object) {
  CComPtr<I> result;
  if (!object) return result;
  const HRESULT hr = object->QueryInterface(com::IidOf<I>(), reinterpret_cast<void**>(&result));
  if (FAILED(hr) && hr != E_NOINTERFACE) throw BridgeError{hr};
  return result;
}

// The interface I of `object`, which must have it (E_POINTER is raised otherwise).
template <class I>
CComPtr<I> RequireBridged(IUnknown* object) {
  CComPtr<I> result = QueryBridged<I>(object);
  if (!result) throw BridgeError{E_POINTER};
  return result;
}

// What a sink's IClipBridgeSink::GetStreamCount answers; 0 without that interface.
int StreamCountOf(IUnknown* sink);

inline constexpr REFERENCE_TIME kLiveStopTime = 0x1FFFFFFFFFFFFFFF;

// One source graph: a clip's, or the live capture graph.
struct SourceEntry {
  SourceEntry() = default;
  SourceEntry(const SourceEntry&) = delete;
  SourceEntry& operator=(const SourceEntry&) = delete;
  // Stops the graph (when it has IMediaControl).
  ~SourceEntry();

  // Builds a clip's source graph through the component.
  HRESULT Create(IClipBridgeController* controller, const std::wstring& fileName);
  // Fills the entry from a graph and sink made elsewhere (the live capture entry).
  void Attach(IGraphBuilder* graph, IUnknown* sink);
  void Stop(bool flush);
  // Positions and starts the graph, once until it is stopped again.
  void Prime();
  HRESULT SetPosition();
  LONGLONG GetGraphDuration();
  LONGLONG GetCurrentPosition();

  CComPtr<IGraphBuilder> graph;
  CComPtr<IUnknown> sink;
  REFERENCE_TIME tStart = 0;
  REFERENCE_TIME tStop = 0;
  bool m_bPrimed = false;
  bool m_bIsClip = false;
  int m_behaviour = BACK_TO_LIVE_SOURCE;
  int m_streamCount = 0;
};

// The position of a graph in 100 ns units (0 when it cannot say).
LONGLONG GraphCurrentPosition(IGraphBuilder* graph);

// The capture card's settings: its record read into and written from the caller's 564 bytes.
ORVA_INTERFACE(ICaptureCardSettings, "585B2914-252E-49BD-B730-7B4C40F4D4E5") : public IUnknown {
  virtual HRESULT ReadSettings(BYTE * record) = 0;
  virtual HRESULT WriteSettings(const BYTE* record) = 0;
};

struct CardOutputSize {
  int width = 0;
  int height = 0;
};

// The resizer's output for the capture card's resolution selector (0 x 0
// without its settings interface); an unknown selector is written back as 4.
CardOutputSize CaptureCardOutputSize(IUnknown* card);

class SourceBridge {
 public:
  using ClipList = std::vector<std::pair<std::wstring, int>>;

  // Creates the component; raises BridgeError when it cannot be created.
  SourceBridge(HWND window, UINT segmentMessage, UINT graphEventMessage);
  ~SourceBridge();
  SourceBridge(const SourceBridge&) = delete;
  SourceBridge& operator=(const SourceBridge&) = delete;

  // ---- records and the clip list (source_bridge.cpp)
  HRESULT SetupStreams(bool video, bool audio);
  HRESULT SetRenderGraph(IUnknown* graph);
  IUnknown* GetRenderSourceFilter() const { return m_pRenderSource; }
  HRESULT AddClip(const wchar_t* fileName, SourceEntry** entry);
  void SetBehaviour(const wchar_t* name, int value);
  int RemoveClip(const wchar_t* name);
  int MoveClipUp(const wchar_t* name);
  int MoveClipDown(const wchar_t* name);
  SourceEntry* FindEntry(const wchar_t* name);
  SourceEntry* GetEntryAt(int index);
  ClipList ClearGraphs();
  void RestoreClips();
  void Reset();

  // ---- starting, switching and stopping (source_bridge_switching.cpp)
  HRESULT Run();
  HRESULT Stop();
  void PlayNext(SourceEntry* entry) { m_pRequestedEntry = entry; }
  void OnSetNext(bool flush);
  void OnEndOfSegment(WPARAM wParam, LPARAM lParam);
  SourceEntry* GetCurrentEntry();
  // A reference to the graph on air, for asking it outside the lock.
  CComPtr<IGraphBuilder> CurrentGraph();
  bool IsLiveSourceActive();
  // The key of the entry on air; a null BSTR when none.
  HRESULT GetCurrentClipName(BSTR* name);

  // ---- the live capture graph (source_bridge_capture.cpp)
  HRESULT AddCaptureSource(IBaseFilter* video, IBaseFilter* audio, const wchar_t* name);
  HRESULT ConfigureAudioCapturePin(IPin* pin);
  HRESULT ShowPropertyPage();

 private:
  using PlayList = std::list<SourceEntry*>;
  using Position = PlayList::iterator;

  // Releases the controller and creates it again (raising the failure; none is left then).
  void CreateController();
  // The same, then tells it the notification target and the timing value.
  void CreateTargetedController();
  // The controller made anew for a video stream alone (a file source whose audio does not fit).
  void RebuildControllerForVideo();
  IClipBridgeController& Controller();
  // Inserts a new entry under `key` at the end of the play list.
  SourceEntry* InsertEntry(const std::wstring& key);
  // Takes the last play-list element and its entry out again.
  void EraseEntry(const std::wstring& key);
  HRESULT LinkRenderGraph(IUnknown* sink);
  Position FindPosition(const SourceEntry* entry);
  const std::wstring* KeyOf(const SourceEntry* entry) const;
  bool IsStopped() const { return m_current == m_playList.end(); }
  // Puts `target` on air from its start (stopped, primed, bridged).
  void BridgeFromStart(SourceEntry* target, BOOL partial, const wchar_t* stoppingText, const wchar_t* rewindingText,
                       const wchar_t* switchingText);
  void PrimeAndBridge(SourceEntry* target, BOOL partial, const wchar_t* rewindingText, const wchar_t* switchingText);
  // Makes the first element current again and bridges it fully before a partial switch.
  void RewindLiveSource(bool flush, const wchar_t* rewindingText, const wchar_t* switchingText);
  Position TargetOf(int behaviour, Position base);
  // The live graph's connections to its sink (source_bridge_capture.cpp); false when the video failed.
  bool ConnectLiveVideo(ICaptureGraphBuilder2* builder, IBaseFilter* video, IBaseFilter* sink);
  void ConnectLiveAudio(ICaptureGraphBuilder2* builder, IBaseFilter* audio, IBaseFilter* sink);

  CComPtr<IClipBridgeController> m_pController;
  PlayList m_playList;
  std::map<std::wstring, std::unique_ptr<SourceEntry>> m_entries;
  ClipList m_savedClips;
  Position m_current;
  Position m_next;
  COwnedLock m_lock;
  CComPtr<IGraphBuilder> m_pRenderGraph;
  CComPtr<IUnknown> m_pRenderSource;
  bool m_bRenderGraphSet = false;
  bool m_bRunning = false;
  HWND m_window;
  UINT m_segmentMessage;
  UINT m_graphEventMessage;
  SourceEntry* m_pRequestedEntry = nullptr;
  CComPtr<IGraphBuilder> m_pSourceGraph;
  bool m_bVideo = false;
  bool m_bAudio = false;
  CComPtr<IPin> m_pVideoCapturePin;
  bool m_bClipsSaved = false;
  CComPtr<IBaseFilter> m_pVideoCaptureFilter;
};

}  // namespace engine
