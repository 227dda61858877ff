// The output pin of a capture filter; see capture_filter.h for its threads and locks.
#pragma once

#include <mutex>
#include <optional>

#include "capture/capture_filter.h"

namespace capture {

class CCapturePin final : public CSourceStream,
                          public IKsPropertySet,
                          public IAMStreamConfig,
                          public IAMPushSource,
                          public IAMStreamControl,
                          public IAMBufferNegotiation {
 public:
  CCapturePin(CCaptureFilter* filter, HRESULT* result);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IKsPropertySet: the pin's category, read only.
  HRESULT Set(REFGUID propertySet, DWORD id, LPVOID instanceData, DWORD instanceBytes, LPVOID data,
              DWORD dataBytes) override;
  HRESULT Get(REFGUID propertySet, DWORD id, LPVOID instanceData, DWORD instanceBytes, LPVOID data, DWORD dataBytes,
              DWORD* returnedBytes) override;
  HRESULT QuerySupported(REFGUID propertySet, DWORD id, DWORD* support) override;

  // IAMStreamConfig. SetFormat on a connected pin reconnects it (only while stopped).
  HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
  HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
  HRESULT GetNumberOfCapabilities(int* count, int* size) override;
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // IAMPushSource: time stamps are stream times of the graph clock plus the offset.
  HRESULT GetLatency(REFERENCE_TIME* latency) override;
  HRESULT GetPushSourceFlags(ULONG* flags) override;
  HRESULT SetPushSourceFlags(ULONG flags) override;
  HRESULT SetStreamOffset(REFERENCE_TIME offset) override;
  HRESULT GetStreamOffset(REFERENCE_TIME* offset) override;
  HRESULT GetMaxStreamOffset(REFERENCE_TIME* maxOffset) override;
  HRESULT SetMaxStreamOffset(REFERENCE_TIME maxOffset) override;

  // IAMStreamControl
  HRESULT StartAt(const REFERENCE_TIME* start, DWORD cookie) override;
  HRESULT StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) override;
  HRESULT GetInfo(AM_STREAM_INFO* info) override;

  // IAMBufferNegotiation
  HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) override;
  HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) override;

 protected:
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT FillBuffer(IMediaSample*) override { return E_UNEXPECTED; }  // DoBufferProcessingLoop reads instead
  HRESULT DoBufferProcessingLoop() override;

 private:
  // The format the pin delivers: the connection's, else the one set, else the first capability's.
  CMediaType CurrentFormat();
  // Reads one sample; S_OK to deliver, S_FALSE for none (*pastStop: the
  // sample lies past the stream-control stop time).
  HRESULT ReadSample(IMediaSample* sample, bool* pastStop);
  // Where stream control places a sample starting at `start`.
  enum class StreamWindow { kBeforeStart, kInside, kPastStop };
  StreamWindow PlaceInStreamWindow(REFERENCE_TIME start);
  // The format IAMStreamConfig::SetFormat chose, if any.
  std::optional<CMediaType> ChosenFormat();

  CCaptureFilter* const capture_;
  // Guards what follows; taken last and never held while calling out, so the
  // media types are offered without the filter lock (a downstream in-place
  // transform offers them on while its own filter lock is held).
  std::mutex settingsLock_;
  std::optional<CMediaType> setFormat_;
  REFERENCE_TIME offset_ = 0;
  REFERENCE_TIME maxOffset_ = 0;
  REFERENCE_TIME startAt_ = -MAX_TIME;   // no pending start
  REFERENCE_TIME stopAt_ = MAX_TIME;     // no pending stop
  DWORD startCookie_ = 0;
  DWORD stopCookie_ = 0;
  ALLOCATOR_PROPERTIES suggested_{-1, -1, -1, -1};
  ALLOCATOR_PROPERTIES actual_{};
};

}  // namespace capture
