// The filter graph manager (CLSID_FilterGraph): holds the filters of a graph
// and connects them (IFilterGraph2, with intelligent connect), runs, pauses
// and stops them together on one clock (IMediaControl, IMediaFilter), queues
// the events they raise for the host (IMediaEventSink, IMediaEventEx) and
// seeks them through their renderers (IMediaSeeking, IMediaPosition).
//
// Threads and locks: the host calls from its own threads; filters raise
// events from their streaming and worker threads. The graph lock (re-entrant:
// intelligent connect calls back into AddFilter and ConnectDirect) guards the
// filter list, the clock and the state; it is held while the graph calls the
// filters to connect them or change their state, and filters must not call
// back into the graph from other threads while that lasts, except to raise
// events: Notify takes no graph lock, only the event queue's lock and the
// completion count's lock, one after the other. GetState takes the graph lock
// only to read the filters and waits for them without it.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/cunknown.h"
#include "dshow/event_queue.h"
#include "dshow/renderer_completion.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/critsec.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/mtype.h"


namespace dshow {

class CFilterGraph final : public CUnknown,
                           public IFilterGraph2,
                           public IMediaControl,
                           public IMediaEventEx,
                           public IMediaEventSink,
                           public IMediaFilter,
                           public IMediaSeeking,
                           public IMediaPosition,
                           public IAMGraphStreams {
 public:
  explicit CFilterGraph(IUnknown* outer);
  // Stops the filters and removes them (disconnecting their pins).
  ~CFilterGraph() override;
  DECLARE_IUNKNOWN

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IDispatch of the automation interfaces: no type information, no names.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  // IFilterGraph (filter_graph.cpp)
  // A name already in use gets the first free suffix " 0001", " 0002", ...
  // and the answer is VFW_S_DUPLICATE_NAME. A null name is "Filter".
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  // Stops the filter when the graph is not stopped and disconnects its pins.
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** enumerator) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  // A renderer that is a clock, else the graph's own system clock.
  HRESULT SetDefaultSyncSource() override;

  // IFilterGraph, IGraphBuilder, IFilterGraph2: connections (graph_building.cpp)
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
  // Disconnects the pin and its peer and connects them again, before the call
  // returns; asked by a filter while a connection of this graph is under way
  // (an in-place transform from CompleteConnect), once that connection has
  // returned, so no filter's lock is held: the two filters' locks would be
  // taken in both orders otherwise.
  HRESULT Reconnect(IPin* pin) override;
  // Disconnects this pin only, as the pins' own Disconnect does.
  HRESULT Disconnect(IPin* pin) override;
  HRESULT Connect(IPin* output, IPin* input) override;
  HRESULT Render(IPin* output) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
  HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) override;
  HRESULT SetLogFile(DWORD_PTR file) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;
  HRESULT AddSourceFilterForMoniker(IMoniker* moniker, IBindCtx* context, LPCWSTR filterName,
                                    IBaseFilter** filter) override;
  // With a type the pins are joined with exactly that type; when that fails
  // they are joined again with the type they had.
  HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override;
  HRESULT RenderEx(IPin* output, DWORD flags, DWORD* context) override;

  // IMediaControl and IMediaFilter: state (graph_control.cpp). State changes
  // go to the renderers first and then upstream. A filter that fails leaves
  // the whole graph stopped, and its failure is returned.
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  // VFW_S_STATE_INTERMEDIATE when a filter was still changing state when
  // the time-out passed (a negative time-out waits as long as it takes).
  HRESULT GetState(LONG msTimeout, OAFilterState* state) override;
  HRESULT RenderFile(BSTR fileName) override;
  HRESULT AddSourceFilter(BSTR fileName, IDispatch** filter) override;
  HRESULT get_FilterCollection(IDispatch** collection) override;
  HRESULT get_RegFilterCollection(IDispatch** collection) override;
  // Pauses, waits until every filter has paused, then stops.
  HRESULT StopWhenReady() override;
  HRESULT GetClassID(CLSID* classId) override;
  // Runs with stream time zero at this time of the graph's clock.
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  // The clock every filter gets; null runs the graph without a clock. Only while stopped.
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;

  // IMediaEventSink and IMediaEventEx: events (graph_events.cpp)
  // Queues the event for the host (copying the parameters that point into
  // the filter); EC_COMPLETE, unless its default handling is cancelled, is
  // queued once when every renderer has sent it.
  HRESULT Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT GetEventHandle(OAEVENT* event) override;
  HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override;
  // Waits until every renderer that streams has reported its end of stream
  // (EC_COMPLETE), a filter raises EC_ERRORABORT or EC_USERABORT meanwhile, or
  // the time-out ran out (E_ABORT); VFW_E_WRONG_STATE unless running. The events
  // stay queued for the host: a host that waits here and takes events on its
  // window as well loses none of them.
  HRESULT WaitForCompletion(LONG msTimeout, LONG* eventCode) override;
  // Only EC_COMPLETE has default handling; E_INVALIDARG for other codes.
  HRESULT CancelDefaultHandling(LONG eventCode) override;
  HRESULT RestoreDefaultHandling(LONG eventCode) override;
  HRESULT FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) override;
  HRESULT SetNotifyFlags(LONG flags) override;
  HRESULT GetNotifyFlags(LONG* flags) override;

  // IMediaSeeking and IMediaPosition: position (graph_seeking.cpp). Requests
  // go to the renderers that seek (their pass-through carries them upstream).
  // Time format: TIME_FORMAT_MEDIA_TIME only.
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  // The longest of the renderers' durations.
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  // A renderer's position; when none tells, the position of the last seek
  // plus the stream time.
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  // A running graph is paused for the seek and runs on from the new position.
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;
  HRESULT get_Duration(REFTIME* length) override;
  HRESULT put_CurrentPosition(REFTIME time) override;
  HRESULT get_CurrentPosition(REFTIME* time) override;
  HRESULT get_StopTime(REFTIME* time) override;
  HRESULT put_StopTime(REFTIME time) override;
  HRESULT get_PrerollTime(REFTIME* time) override;
  HRESULT put_PrerollTime(REFTIME time) override;
  HRESULT put_Rate(double rate) override;
  HRESULT get_Rate(double* rate) override;
  HRESULT CanSeekForward(LONG* canSeek) override;
  HRESULT CanSeekBackward(LONG* canSeek) override;

  // IAMGraphStreams (graph_control.cpp): the settings are kept; the live
  // sources' own offsets (IAMPushSource) are what shifts their time stamps.
  HRESULT SyncUsingStreamOffset(BOOL useStreamOffset) override;
  // E_INVALIDARG for a negative latency.
  HRESULT SetMaxGraphLatency(REFERENCE_TIME maxLatency) override;

 private:
  struct Member {
    CComPtr<IBaseFilter> filter;
    std::wstring name;
  };

  IFilterGraph* AsFilterGraph() { return static_cast<IFilterGraph2*>(this); }
  std::vector<Member>::iterator FindMember(IBaseFilter* filter);
  bool Contains(IBaseFilter* filter);
  bool NameInUse(const std::wstring& name) const;
  // The base name with the first free suffix; empty when every suffix is taken.
  std::wstring SuffixedName(const std::wstring& base) const;
  void DisconnectPins(IBaseFilter* filter);
  std::vector<IBaseFilter*> Filters() const;
  std::vector<IBaseFilter*> StreamingRenderers() const;

  // Connections (graph_building.cpp). With the graph lock held.
  // output->Connect, then the reconnections filters asked for meanwhile.
  HRESULT ConnectPins(IPin* output, IPin* input, const AM_MEDIA_TYPE* type);
  void RunDeferredReconnects();
  HRESULT ReconnectNow(IPin* pin, const AM_MEDIA_TYPE* type);

  // Clock (filter_graph.cpp). With the graph lock held.
  void UseClock(IReferenceClock* clock);
  void ChooseClockIfNone();
  REFERENCE_TIME ClockTime();

  // State (graph_control.cpp). With the graph lock held.
  HRESULT PauseLocked();
  HRESULT RunLocked(REFERENCE_TIME tStart);
  HRESULT StopLocked();
  // Calls `change` on every filter, renderers first; the first failure, else
  // S_FALSE when a filter has not finished, else S_OK.
  template <class Change>
  HRESULT ChangeEveryFilter(Change change);
  REFERENCE_TIME StreamTimeLocked();

  // Position (graph_seeking.cpp). With the graph lock held.
  std::vector<CComPtr<IMediaSeeking>> SeekingRenderers() const;
  // The first renderer's answer that succeeds, else the last failure (E_NOTIMPL without renderers).
  template <class Ask>
  HRESULT AskFirstRenderer(Ask ask);
  // The largest value the renderers give.
  template <class Ask>
  HRESULT LongestOfRenderers(Ask ask, LONGLONG* longest);
  LONGLONG CurrentPositionLocked();

  // Stream time zero lies this far ahead of the moment the graph runs, so
  // every filter has been told before the first sample is due.
  static constexpr REFERENCE_TIME kRunStartDelay = 10 * 10'000;  // 10 ms

  mutable CCritSec graphLock_;
  std::vector<Member> filters_;  // in the order they were added
  FILTER_STATE state_ = State_Stopped;
  CComPtr<IReferenceClock> clock_;
  bool clockChosen_ = false;           // by SetSyncSource or SetDefaultSyncSource
  REFERENCE_TIME streamStart_ = 0;     // clock time of stream time zero while running
  REFERENCE_TIME pausedStreamTime_ = 0;  // stream time reached when the graph paused
  REFERENCE_TIME seekPosition_ = 0;    // media position at stream time zero

  struct DeferredReconnect {
    CComPtr<IPin> pin;
    std::optional<CMediaType> type;
  };
  int pinConnections_ = 0;  // pin connections under way
  bool runningReconnects_ = false;
  std::vector<DeferredReconnect> deferredReconnects_;

  bool useStreamOffset_ = false;
  REFERENCE_TIME maxGraphLatency_ = 0;

  GraphEventQueue events_;
  RendererCompletion completion_;
  std::atomic<bool> completeDefaultHandling_{true};
};

}  // namespace dshow
