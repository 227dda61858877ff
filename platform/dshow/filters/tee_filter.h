// The base of the two tees (Smart Tee, Infinite Pin Tee): one input pin and
// output pins that offer exactly the input's media type. The derived tee
// decides its output pins and how a sample reaches them.
//
// Threads and locks: the graph's control thread connects and changes state
// under the filter lock; the upstream streaming thread calls Receive and the
// end-of-stream and flush calls, which take no filter lock, only the pin-list
// lock while they copy the list of outputs (an infinite tee adds pins as they
// connect). A queued output pin delivers on its queue's own thread; the
// control thread makes and ends that queue while the streaming thread hands
// it samples, both under the pin's queue lock (taken last; the queue is
// destroyed, and its thread joined, after the lock is let go).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "strmbase/basefilter.h"
#include "strmbase/inputpin.h"
#include "strmbase/outputpin.h"
#include "strmbase/outputqueue.h"

class CTeeFilter;

class CTeeInputPin final : public CBaseInputPin {
 public:
  CTeeInputPin(CTeeFilter* tee, CCritSec* lock, HRESULT* result);
  // Any type while no output is connected; else one every connected output's peer accepts.
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  const CMediaType& CurrentType() const { return m_mt; }

 private:
  CTeeFilter* const tee_;
};

class CTeeOutputPin final : public CBaseOutputPin {
 public:
  // A `queued` pin delivers through a queue of its own thread, so a slow
  // downstream filter never holds up the input.
  CTeeOutputPin(CTeeFilter* tee, CCritSec* lock, HRESULT* result, const std::wstring& name, bool queued);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Deliver(IMediaSample* sample) override;
  HRESULT DeliverEndOfStream() override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 private:
  // Runs `use` on the queue under the queue lock; false when there is none
  // (the pin is not queued, or not active).
  template <class Use>
  bool WithQueue(Use use);

  CTeeFilter* const tee_;
  const std::wstring name_;
  const bool queued_;
  std::mutex queueLock_;
  std::unique_ptr<COutputQueue> queue_;  // while active, for a queued pin
};

class CTeeFilter : public CBaseFilter {
 public:
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  const CMediaType& InputType() const { return input_->CurrentType(); }
  bool InputConnected() const { return input_->IsConnected(); }
  std::vector<CTeeOutputPin*> Outputs();

  // A sample from the input, to be handed to the outputs.
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  // An output was connected.
  virtual void OnOutputConnected() {}

 protected:
  CTeeFilter(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid);
  ~CTeeFilter() override;
  void AddOutput(const std::wstring& name, bool queued);

  CCritSec filterLock_;
  std::mutex pinsLock_;  // guards outputs_
  std::unique_ptr<CTeeInputPin> input_;
  std::vector<std::unique_ptr<CTeeOutputPin>> outputs_;
};
