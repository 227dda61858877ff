// CBaseSplitterOutputPin: one elementary stream of a splitter. The demux
// thread queues packets (EnqueuePacket, EnqueueEndOfStream); the pin's
// delivery thread puts them into samples and delivers them downstream. With
// the pin's own allocator (offered first) a sample takes the packet's buffer
// over; with downstream's, the packet is copied into its sample, the buffers
// grown for a packet that does not fit.
//
// Threads and locks: the demux thread enqueues; the delivery thread (started
// by Active, ended by Inactive) takes from the queue (its lock only while it
// takes an entry) and delivers; the graph's control thread flushes, starts
// new segments and changes state under the filter lock, which neither of the
// other two threads ever takes. The advertised media types have a lock of
// their own (taken alone). EnqueuePacket waits on the filter's queue signal,
// the delivery thread on its queue, on the end-of-flush event and, for a
// sample, on the allocator (the pin's own takes its lock only inside its
// calls, and no other lock is held there).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/plugins/splitters/framework/packet.h"
#include "core/plugins/splitters/framework/packet_sample_allocator.h"
#include "core/plugins/splitters/framework/property_bags.h"
#include "core/plugins/splitters/framework/splitter_worker.h"
#include "core/plugins/splitters/framework/wake_signal.h"
#include "strmbase/outputpin.h"

class CBaseSplitterFilter;

// Packets above this size are dropped (logged): no buffer is grown for them.
inline constexpr std::size_t kMaxPacketBytes = 64 * 1024 * 1024;
// A pin's queue may hold this much while another queue runs dry.
inline constexpr std::int64_t kMaxQueueBytes = 62914560;
// A queue below either of these runs dry: the demux thread may always queue more.
inline constexpr std::size_t kDryPackets = 10;
inline constexpr std::int64_t kDryBytes = 102400;
// The batch a batched delivery thread sleeps for: this many packets or bytes
// (a second of audio, a second or so of HD video), or less when the demux
// thread is about to wait (ReleaseDeliveryBatch) or a packet must not wait.
// Each wake-up of a thread that sleeps costs far more than handing over one
// packet, most of all when it runs on another core.
inline constexpr std::size_t kDeliveryBatch = 48;
inline constexpr std::int64_t kDeliveryBatchBytes = 1 << 20;

class CBaseSplitterOutputPin : public CBaseOutputPin,
                               public IDSMPropertyBagImpl,
                               public IMediaSeeking,
                               public IBitRateInfo {
 public:
  CBaseSplitterOutputPin(std::vector<CMediaType> mediaTypes, LPCWSTR name, CBaseSplitterFilter* filter, CCritSec* lock,
                         HRESULT* result, int buffers = 1);
  ~CBaseSplitterOutputPin() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Offers the pin's own allocator first, then the base's choice.
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
  HRESULT BreakConnect() override;
  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT Notify(IBaseFilter* sender, Quality q) override;

  // Puts one packet into a sample and delivers it; frees the packet.
  virtual HRESULT SendPacket(std::unique_ptr<Packet> packet);
  // Subtitles and other streams with long gaps between packets.
  virtual bool IsSparseTrack();

  // Queues a packet for delivery; S_OK, or why it was not queued (the packet is freed).
  HRESULT EnqueuePacket(std::unique_ptr<Packet> packet);
  HRESULT EnqueueEndOfStream();
  // Packets and bytes queued.
  CPacketFifo::Status QueueStatus() { return queue_.GetStatus(); }
  // Whether the delivery thread may sleep until a few packets are queued:
  // for pulled input, whose demux thread runs ahead of delivery (pushed live
  // input and sparse tracks wake it at every packet).
  void SetBatchedDelivery(bool batched);
  // Lets the delivery thread take what is queued, batch or not (the demux
  // thread is about to wait).
  void ReleaseDeliveryBatch() { queue_.ReleaseBatch(); }
  void SetDeliveryPriority(int priority) { worker_.SetPriority(priority); }
  int DeliveryPriority() const { return worker_.Priority(); }

  // IMediaSeeking: the filter's, SetPositions with this pin as the requester.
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

  // IBitRateInfo
  DWORD GetRecentBitRate() override { return recentBitRate_; }
  DWORD GetAverageBitRate() override { return averageBitRate_; }

 protected:
  CBaseSplitterFilter* Splitter() const { return splitter_; }

 private:
  void DeliveryThread();
  void MeasureBitRate(const Packet& packet);
  // A sample holding the packet's payload: its buffer handed over (the
  // packet gets the sample's former one), else a copy.
  HRESULT FillSample(Packet* packet, CComPtr<IMediaSample>& sample);
  // Waits until every sample downstream holds is back, then recommits the
  // allocator with buffers of 1.5 times `payload` and takes a new sample.
  HRESULT GrowBuffers(std::size_t payload, IMediaSample** sample);
  // Replaces the advertised media types with the one a packet brought.
  void AdvertiseOnly(const CMediaType& type);
  // A space packet queued when a text renderer is downstream.
  void SendTextFiller();
  void SetDeliveryResult(HRESULT result);
  // After a packet left the queue: answers the demux thread's request for
  // room once this queue runs dry or has lost a third of what it held.
  void AnswerRoomRequest();

  CBaseSplitterFilter* const splitter_;
  std::mutex mediaTypeLock_;
  std::vector<CMediaType> mediaTypes_;  // under mediaTypeLock_
  const int buffers_;
  // The pin's own allocator while it is the connection's (m_pAllocator holds it).
  CPacketSampleAllocator* packetAllocator_ = nullptr;
  CPacketFifo queue_;
  std::atomic<HRESULT> deliveryResult_{S_OK};
  std::atomic<bool> flushing_{false};
  std::atomic<bool> flushedDuringDelivery_{false};
  CManualEvent endOfFlush_{true};
  CSplitterWorker worker_{"SplitterDeliver"};
  // The room request this queue's mark belongs to, and the mark (delivery thread).
  std::uint64_t markedRequest_ = 0;
  std::size_t roomMark_ = 0;

  // Bit rate, on the delivery thread (the rates are read by any thread).
  REFERENCE_TIME bitRateReference_ = kNoPacketTime;
  std::int64_t windowBytes_ = 0;
  std::int64_t totalBytes_ = 0;
  std::int64_t totalTime_ = 0;
  std::atomic<DWORD> recentBitRate_{0};
  std::atomic<DWORD> averageBitRate_{0};
};
