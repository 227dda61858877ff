// CTee: the infinite pin tee. One input pin and output pins "Output1",
// "Output2", ...: a free output pin appears whenever the last free one is
// connected, up to ten. Every connected output passes on every input sample
// through an output queue of its own, the very sample when its downstream
// pin took the input's allocator read-only, else a copy in its own buffer.
//
// Threads: the graph's control thread connects, changes state and flushes;
// the upstream streaming thread runs Receive under the input's receive lock
// and hands each sample to the outputs in turn; queues with a thread of
// their own deliver downstream.
// Locks: the filter lock (CTee is that lock; state changes, the input pin's
// connection, type checks, flushes and end of stream), each output pin's own
// lock (its connection), the receive lock, each output's queue lock, and
// the pin-list lock, held only to copy or grow the list. Taken in this
// order: an output pin's lock, then the upstream filter's and the filter
// lock; the filter lock, then the receive lock or a queue lock, then the
// pin-list lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "strmbase/basefilter.h"

class CTeeInputPin;
class CTeeOutputPin;

inline constexpr int kMaxTeeOutputs = 10;

class CTee : public CCritSec, public CBaseFilter {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  explicit CTee(IUnknown* outer);
  ~CTee() override;

  // The input plus the output pins; 0 the input, n the output pin n - 1.
  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // An unconnected input sends end of stream to every connected output.
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Stop() override;

  CTeeInputPin* Input() const { return input_.get(); }
  // The output pins as they are now (pins are never removed before the filter goes).
  std::vector<CTeeOutputPin*> Outputs();
  CTeeOutputPin* FirstOutput();
  // Adds a free output pin when none is free and fewer than ten exist.
  void AddOutputIfNoneFree();

  // The allocator the input pin was given (referenced), or none.
  void SetInputAllocator(IMemAllocator* allocator);
  IMemAllocator* InputAllocator() const { return inputAllocator_; }

  // The first output pin asked for seeking takes it; false for the others.
  bool TakeSeeking();
  void GiveBackSeeking();

  // Hands a received sample to every connected output: S_OK when at least one
  // took it (or none was there to take it), else the first refusal.
  HRESULT DeliverToOutputs(IMediaSample* sample);

 private:
  void AddOutput();
  void SendEndOfStreamIfUnconnected(const char* operation);

  std::unique_ptr<CTeeInputPin> input_;
  std::mutex pinsLock_;  // guards outputs_ and nextOutputNumber_
  std::vector<std::unique_ptr<CTeeOutputPin>> outputs_;
  int nextOutputNumber_ = 1;
  std::atomic<bool> seekAvailable_{true};
  IMemAllocator* inputAllocator_ = nullptr;  // under the filter lock
};
