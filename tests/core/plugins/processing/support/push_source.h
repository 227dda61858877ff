// A source for the processing filters' tests: one output pin "Out" of a
// type the test chooses. The test thread pushes samples one at a time and
// gets the downstream pin's answer back, as an in-process harness does; no
// thread of its own. The pin takes any type of its major type (a downstream
// filter may propose another stride, orientation or subtype).
#pragma once

#include <vector>

#include "strmbase/basefilter.h"
#include "strmbase/outputpin.h"

namespace processingtest {

class PushSource : public CBaseFilter {
 public:
  // Buffers of `bufferBytes` bytes (at least), `buffers` of them.
  PushSource(const CMediaType& type, LONG bufferBytes, LONG buffers = 4);
  ~PushSource() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* Output();

  // Copies the payload into a delivery buffer with these times, marked as a
  // sync point, and delivers it.
  HRESULT Push(const std::vector<BYTE>& payload, REFERENCE_TIME start, REFERENCE_TIME stop);
  // The same, but a buffer that already holds this payload (pushed this way
  // before, unchanged) is delivered as it is: for benchmarks, whose sources
  // hand the same frame over again without copying it.
  HRESULT PushRepeated(const std::vector<BYTE>& payload, REFERENCE_TIME start, REFERENCE_TIME stop);
  // The same with a type change attached to the sample.
  HRESULT PushWithType(const std::vector<BYTE>& payload, const CMediaType& type);
  HRESULT EndOfStream();

 private:
  class Pin;
  CCritSec filterLock_;
  Pin* pin_;
};

}  // namespace processingtest
