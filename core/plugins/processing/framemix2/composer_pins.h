// The video mixer's pins. CVCInputPin takes one uncompressed video input
// and queues its samples for the input's mixing thread; CVCOutputPin offers
// the seven output types at the configured size and delivers the composed
// frames.
//
// Threads: the upstream streaming thread runs an input pin's Receive,
// EndOfStream, flushing and NewSegment; the graph's control thread connects
// and changes state. Locks: Receive, Active, Inactive, EndOfStream and
// CompleteConnect of one input pin run under its pin lock; flushing, new
// segments and the output pin's type checks under the filter lock. A pin
// lock is never taken under the filter lock except by EndFlush's end of
// stream (and never the other way round).
#pragma once

#include <atomic>

#include "strmbase/inputpin.h"
#include "strmbase/outputpin.h"

class CVideoComposer;

class CVCInputPin : public CBaseInputPin {
 public:
  CVCInputPin(CVideoComposer* filter, CCritSec* filterLock, HRESULT* result, int pinNumber, const wchar_t* name);
  ~CVCInputPin() override;

  int PinNumber() const { return pinNumber_; }
  // The interpolation choice a run starts from ("Interpolation").
  int Interpolation() const { return interpolation_; }
  // The mixing slot of the current run, -1 when none.
  void SetSlot(int slot) { slot_ = slot; }
  const CMediaType& CurrentMediaType() const { return m_mt; }

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

 private:
  CVideoComposer* const composer_;
  const int pinNumber_;
  const int interpolation_;
  std::atomic<int> slot_{-1};
  CCritSec pinLock_;
};

class CVCOutputPin : public CBaseOutputPin {
 public:
  CVCOutputPin(CVideoComposer* filter, CCritSec* filterLock, HRESULT* result);

  bool HasAllocator() const { return m_pAllocator != nullptr; }
  // Wakes a worker waiting for a free output buffer (it then gets none).
  void DecommitAllocator() {
    if (m_pAllocator) m_pAllocator->Decommit();
  }
  const CMediaType& CurrentMediaType() const { return m_mt; }

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // Delivers the sample and releases the caller's reference to it.
  HRESULT Deliver(IMediaSample* sample) override;
  // Quality messages go upstream through every connected input.
  HRESULT Notify(IBaseFilter* sender, Quality q) override;

 private:
  CVideoComposer* const composer_;
};
