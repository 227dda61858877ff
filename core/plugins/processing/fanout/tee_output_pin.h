// An output pin of the tee ("Output1", ...). It offers the input's upstream
// types, takes a type the upstream pin and every other output's downstream
// pin accept, and at connection offers its downstream pin the input's
// allocator read-only: taken, the pin forwards the very samples; refused
// (a filter that writes into its input refuses it), the pin copies every
// sample into a buffer of its own allocator. Samples leave through an output
// queue of the pin's own while the filter is active.
//
// Threads and locks: see tee_filter.h. Connecting runs under the pin's own
// lock, not the filter lock: the pin asks the input's upstream pin for types
// while it connects, and the upstream filter's lock is taken before the
// filter lock when the input connects. The graph connects one pin at a
// time, so the pin reads the input's connection without a lock. The queue
// exists between Active and Inactive, which run under the filter lock and
// the queue lock; the streaming thread uses it under the queue lock,
// flushes and end of stream under the filter lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "strmbase/outputpin.h"
#include "strmbase/outputqueue.h"

class CTee;

// Gives the pin its lock before the base pin, which keeps a pointer to it.
struct TeeOutputPinLock {
  CCritSec pinLock;
};

class CTeeOutputPin : private TeeOutputPinLock, public CBaseOutputPin {
 public:
  CTeeOutputPin(CTee* tee, HRESULT* result, const std::wstring& name);
  ~CTeeOutputPin() override;

  // IMediaSeeking and IMediaPosition from the one pin that took the seeking pass-through.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // S_OK for a check made while one runs; an H264 input keeps its outputs H264.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // Hands an input sample downstream: the sample itself, or a copy.
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  // Only the first output pin passes quality messages upstream.
  HRESULT Notify(IBaseFilter* sender, Quality q) override;

  bool SharesInputAllocator() const { return sharedAllocator_; }
  const CMediaType& CurrentType() const { return m_mt; }
  // Logs when this output starts or stops refusing samples.
  void NoteDelivery(HRESULT result);

 private:
  // A copy of the sample in a buffer of this pin's allocator, or the failure.
  HRESULT CopyOf(IMediaSample* sample, IMediaSample** copy);
  HRESULT Queue(IMediaSample* sample);
  bool AcceptedByOthers(const CMediaType* type);

  CTee* const tee_;
  const std::wstring name_;
  IUnknown* position_ = nullptr;  // the seeking pass-through, when this pin took it
  std::mutex queueLock_;
  std::unique_ptr<COutputQueue> queue_;
  bool sharedAllocator_ = true;
  HRESULT lastDelivery_ = S_OK;  // streaming thread only
};
