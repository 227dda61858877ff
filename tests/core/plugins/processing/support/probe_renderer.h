// A renderer for the processing filters' tests: one input pin that records
// every sample it receives (payload, times, buffer address) and reports the
// end of its stream with EC_COMPLETE. It can insist on one exact type (which
// it also proposes), behave like a filter that writes into its input
// (refusing read-only allocators and overwriting each sample), or refuse
// every sample with a failure.
//
// Threads: upstream streaming threads call Receive and EndOfStream; the test
// thread reads and waits under mutex_, never under the filter lock.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "strmbase/basefilter.h"

namespace processingtest {

struct ProbeOptions {
  GUID majorType = MEDIATYPE_Video;
  std::optional<CMediaType> exactType;  // proposed, and the only type taken
  bool writesInput = false;
  HRESULT answer = S_OK;  // what Receive answers; a failure refuses every sample
  bool mayBlock = true;   // ReceiveCanBlock: false lets an upstream queue deliver on its caller's thread
  std::function<void()> afterSample;  // runs on the streaming thread once a sample is recorded (may block)
};

// Options taking any type of the major type.
inline ProbeOptions AnyOf(const GUID& majorType) {
  ProbeOptions options;
  options.majorType = majorType;
  return options;
}

struct ReceivedSample {
  std::vector<BYTE> payload;
  bool timed = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool syncPoint = false;
  const BYTE* address = nullptr;
};

class ProbeRenderer : public CBaseFilter {
 public:
  explicit ProbeRenderer(const ProbeOptions& options);
  ~ProbeRenderer() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* Input();

  std::vector<ReceivedSample> Received();
  int Refused();
  int EndOfStreamCount();
  // Bounded waits (20 s): true when it happened.
  bool WaitForSamples(std::size_t count);
  bool WaitForRefused(int count);
  bool WaitForEndOfStream();

 private:
  class Pin;
  friend class Pin;
  HRESULT OnSample(IMediaSample* sample);
  void OnEndOfStream();
  template <class Condition>
  bool WaitFor(Condition condition);

  const ProbeOptions options_;
  CCritSec filterLock_;
  Pin* pin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedSample> received_;
  int refused_ = 0;
  int endOfStream_ = 0;
};

}  // namespace processingtest
