// CBaseSplitterFilter: the base of the splitters. It owns the input pin and
// the output pins (one per track), runs the demux thread that drives the
// derived splitter's demultiplexer (BuildOutputs, PrepareDemux, SeekDemux,
// RunDemux), seeks the whole filter with flush, new segment and restart, and
// answers the seeking, content, chapter, progress, queue and key-frame
// interfaces and the property, resource and chapter bags.
//
// Threads: the graph's control thread (state changes, seeking, pin
// enumeration), the demux thread (RunDemux, DeliverTrackPacket, the queues'
// limits), one delivery thread per output pin, and in push mode the upstream
// streaming thread (Receive, which may build the outputs). Locks, in this
// order: the filter lock (state changes, SetPositions, RetireOutputs,
// IBufferInfo), the prepare lock (building outputs from pushed
// data, PrepareDemux), the pin-map lock (alone for pin enumeration), the pending-types lock. Stop and SetPositions hold
// the filter lock while they wait for the demux thread, which never takes it (nor may a derived RunDemux). The demux
// thread alone touches the active outputs and the discontinuity set while it runs.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/plugins/splitters/framework/packet.h"
#include "core/plugins/splitters/framework/property_bags.h"
#include "core/plugins/splitters/framework/splitter_input_pin.h"
#include "core/plugins/splitters/framework/splitter_output_pin.h"
#include "core/plugins/splitters/framework/splitter_worker.h"
#include "core/plugins/splitters/framework/wake_signal.h"
#include "strmbase/basefilter.h"
#include "strmbase/content_interfaces.h"

class CBaseSplitterFilter : public CBaseFilter,
                            public IDSMPropertyBagImpl,
                            public IDSMResourceBagImpl,
                            public IDSMChapterBagImpl,
                            public IAMExtendedSeeking,
                            public IAMMediaContent,
                            public IKeyFrameInfo,
                            public IMediaSeeking,
                            public IAMOpenProgress,
                            public IBufferInfo {
 public:
  // The demux thread's commands.
  enum Command : DWORD { kCmdExit = 0, kCmdSeek = 1 };

  CBaseSplitterFilter(LPCWSTR name, IUnknown* outer, HRESULT* result, REFCLSID clsid);
  ~CBaseSplitterFilter() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // Track numbers and output pins.
  virtual CBaseSplitterOutputPin* FindTrackPin(DWORD track);
  virtual DWORD FindPinTrack(CBaseSplitterOutputPin* pin);
  // Takes ownership of the pin (a null pin: E_INVALIDARG).
  virtual HRESULT AddTrackPin(DWORD track, CBaseSplitterOutputPin* pin);
  virtual HRESULT MoveTrackPin(DWORD oldTrack, DWORD newTrack, const CMediaType* type);
  // Changes whenever a track gains, moves or loses its pin: a demultiplexer that
  // remembers which tracks have pins looks again once it has changed.
  std::uint64_t PinMapGeneration() const { return pinMapGeneration_.load(); }
  // Disconnects and removes every output pin (VFW_E_NOT_STOPPED while the demux thread exists).
  virtual HRESULT RetireOutputs();

  // Supplied by the derived splitter.
  virtual HRESULT BuildOutputs(IAsyncReader* reader) = 0;
  virtual bool PrepareDemux() = 0;
  virtual void SeekDemux(REFERENCE_TIME start) = 0;
  virtual bool RunDemux() = 0;

  // The seek entry of the filter and of every output pin.
  virtual HRESULT SetPositions(IUnknown* requester, LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                               DWORD stopFlags);

  // For the derived splitter's RunDemux, on the demux thread.
  HRESULT DeliverTrackPacket(std::unique_ptr<Packet> packet);
  BOOL CheckRequest(DWORD* command);

  // For the pins.
  HRESULT OnPinConnected(CBaseSplitterInputPin* pin);
  void TryBuildPushedOutputs(CBaseSplitterInputPin* pin);
  // Whether output pins exist (without the filter lock, for the upstream thread).
  bool HasOutputs();
  // Whether the demux thread may queue more (the queues' limits; adjusts the delivery priorities).
  bool MayQueueMore();
  // On the demux thread before it waits (for room, for more data): every
  // active output delivers what it holds instead of waiting for a full batch.
  void ReleaseDeliveryBatches();
  void BeginFlushOutputs();
  void EndFlushOutputs();
  // An output queue changed (a delivery failed, a flush): EnqueuePacket asks again.
  void NotifyQueueChange() { queueSignal_.Notify(); }
  CWakeSignal& QueueSignal() { return queueSignal_; }
  // Payload buffers of delivered packets, for the demultiplexer to read the next ones into.
  CPacketBufferPool& PacketBuffers() { return packetBuffers_; }
  // The demux thread found the queues full and waits for room (0: it does not
  // wait). A delivery thread that freed enough answers the request once, so the
  // demux thread refills in batches instead of waking at every packet taken.
  std::uint64_t RoomRequest() const { return roomRequest_.load(); }
  std::uint64_t RequestRoom() { return roomRequest_ = ++roomRequests_; }
  void CancelRoomRequest() { roomRequest_ = 0; }
  void GiveRoom(std::uint64_t request) {
    if (roomRequest_.compare_exchange_strong(request, 0)) queueSignal_.Notify();
  }
  double PlaybackRate() const { return rate_; }
  CCritSec* FilterLock() { return &filterLock_; }
  CBaseSplitterInputPin* InputPin() { return inputPin_.get(); }
  void SetDuration(REFERENCE_TIME duration) { duration_ = duration; }
  // The stop time and the new stop time (the new start becomes 0).
  void SetStopTimes(REFERENCE_TIME stop) { stop_ = newStop_ = stop, newStart_ = 0; }

  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

  // IDispatch of the two automation interfaces: not offered.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  // IAMExtendedSeeking, over the chapter bag.
  HRESULT get_ExSeekCapabilities(LONG* capabilities) override;
  HRESULT get_MarkerCount(LONG* count) override;
  HRESULT get_CurrentMarker(LONG* marker) override;
  HRESULT GetMarkerTime(LONG marker, double* seconds) override;
  HRESULT GetMarkerName(LONG marker, BSTR* name) override;
  HRESULT put_PlaybackSpeed(double speed) override;
  HRESULT get_PlaybackSpeed(double* speed) override;

  // IAMMediaContent, from the property bag.
  HRESULT get_AuthorName(BSTR* text) override;
  HRESULT get_Title(BSTR* text) override;
  HRESULT get_Rating(BSTR* text) override;
  HRESULT get_Description(BSTR* text) override;
  HRESULT get_Copyright(BSTR* text) override;
  HRESULT get_BaseURL(BSTR* text) override;
  HRESULT get_LogoURL(BSTR* text) override;
  HRESULT get_LogoIconURL(BSTR* text) override;
  HRESULT get_WatermarkURL(BSTR* text) override;
  HRESULT get_MoreInfoURL(BSTR* text) override;
  HRESULT get_MoreInfoBannerImage(BSTR* text) override;
  HRESULT get_MoreInfoBannerURL(BSTR* text) override;
  HRESULT get_MoreInfoText(BSTR* text) override;

  // IKeyFrameInfo: a derived splitter may know its key frames.
  HRESULT CountKeyFrames(UINT* count) override;
  HRESULT ListKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT* count) override;

  // IAMOpenProgress
  HRESULT QueryProgress(LONGLONG* total, LONGLONG* current) override;
  HRESULT AbortOperation() override;

  // IBufferInfo
  int GetQueueCount() override;
  HRESULT GetQueueStatus(int index, int* packets, int* bytes) override;
  DWORD GetDeliveryPriority() override { return static_cast<DWORD>(deliveryPriority_.load()); }

 protected:
  // The steps of SetPositions that are logged: this build logs the entry and
  // the exit; a splitter may say more (where the request came from, why it
  // was not executed).
  enum class SeekStep { kEnter, kNoPosition, kAtCurrent, kRepeated, kLeave };
  virtual void LogSeek(SeekStep step, bool fromPin);

  CCritSec filterLock_;
  std::atomic<REFERENCE_TIME> duration_{0};
  std::atomic<REFERENCE_TIME> start_{0};
  std::atomic<REFERENCE_TIME> stop_{0};
  std::atomic<REFERENCE_TIME> current_{0};
  std::atomic<REFERENCE_TIME> newStart_{0};
  std::atomic<REFERENCE_TIME> newStop_{0};
  std::atomic<double> rate_{1.0};

 private:
  // PrepareDemux with the input connected, never while pushed data builds the outputs.
  bool PrepareThread();
  void DemuxThread();
  // One run from the new start: seek, new segments, demultiplexing, end of stream.
  void RunSegment(DWORD* command);
  void SetDeliveryPriorities(int priority);
  HRESULT PropertyText(LPCWSTR key, BSTR* text);

  std::mutex prepareLock_;  // BuildOutputs of pushed data against PrepareDemux; before the pin-map lock
  std::unique_ptr<CBaseSplitterInputPin> inputPin_;
  std::vector<std::unique_ptr<CBaseSplitterOutputPin>> outputs_;  // changed under the pin-map lock
  std::vector<std::unique_ptr<CBaseSplitterOutputPin>> retired_;

  std::mutex pinMapLock_;
  std::map<DWORD, CBaseSplitterOutputPin*> pinMap_;
  std::atomic<std::uint64_t> pinMapGeneration_{0};  // changed under the pin-map lock
  std::mutex pendingTypesLock_;
  std::map<DWORD, CMediaType> pendingTypes_;

  // The last seek request and who sent it.
  LONGLONG lastSeekStart_ = INT64_MIN;
  LONGLONG lastSeekStop_ = INT64_MIN;
  std::vector<IUnknown*> seekRequesters_;  // identities only, not referenced

  // The demux thread's own (while it runs).
  std::vector<CBaseSplitterOutputPin*> activeOutputs_;
  std::set<DWORD> discontinuitySent_;

  CManualEvent endOfFlush_{true};
  std::atomic<bool> flushing_{false};
  std::atomic<int> deliveryPriority_{0};
  CWakeSignal queueSignal_;
  CPacketBufferPool packetBuffers_;
  std::atomic<std::uint64_t> roomRequest_{0};
  std::uint64_t roomRequests_ = 0;  // the demux thread's
  CSplitterWorker demux_{"SplitterDemux"};
};
