// A capture filter: one live output pin "Capture" over a device's Stream.
// The pin answers its category (IKsPropertySet: PIN_CATEGORY_CAPTURE), its
// formats (IAMStreamConfig), its latency and time-stamp offset
// (IAMPushSource), start and stop times (IAMStreamControl; the stream ends
// with an end of stream at its stop time, a null stop time is now) and buffer
// suggestions (IAMBufferNegotiation); the filter tells its frame rates
// (IAMVideoControl, video only) and that it is a live source
// (IAMFilterMiscFlags). A device with several physical inputs is its own
// crossbar (IAMCrossbar: one output, the capture decoder, and the inputs). Samples carry stream times of the graph
// clock.
//
// Threads and locks: the graph's control thread connects, sets formats and
// changes state under the filter lock (the state lock of CSource); the pin's
// worker thread (CSourceStream) reads samples from the stream and delivers
// them, taking only the pin's settings lock (never the filter lock) to read
// the stream offset and stream-control times. The pin's media types are read
// under the settings lock alone too (the format chosen with SetFormat): a
// downstream in-place transform offers them on while it holds its own filter
// lock. The settings lock is taken last. The run clock has its own lock.
#pragma once

#include <memory>
#include <mutex>

#include "capture/capture_stream.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/source.h"

namespace capture {

class CCapturePin;

class CCaptureFilter final : public CSource, public IAMFilterMiscFlags, public IAMVideoControl, public IAMCrossbar {
 public:
  // A new filter with one reference in *filter.
  static HRESULT Create(std::unique_ptr<Stream> stream, IBaseFilter** filter);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }
  HRESULT GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* count, LONGLONG** frameRates) override;

  // IAMCrossbar (only offered for a device with two or more inputs).
  HRESULT get_PinCounts(LONG* outputPins, LONG* inputPins) override;
  HRESULT CanRoute(LONG outputPin, LONG inputPin) override;
  HRESULT Route(LONG outputPin, LONG inputPin) override;
  HRESULT get_IsRoutedTo(LONG outputPin, LONG* inputPin) override;
  HRESULT get_CrossbarPinInfo(BOOL isInputPin, LONG pinIndex, LONG* relatedPin, LONG* physicalType) override;

  // A live source delivers nothing while paused: VFW_S_CANT_CUE then.
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Pause() override;
  HRESULT Stop() override;

  Stream& DeviceStream() { return *stream_; }
  RunClock& Clock() { return clock_; }

 private:
  explicit CCaptureFilter(std::unique_ptr<Stream> stream);

  std::unique_ptr<Stream> stream_;
  RunClock clock_;
  CCapturePin* pin_ = nullptr;  // owned by CSource
};

}  // namespace capture
