// The part of a capture filter that differs per device: its capabilities and
// the frames (or audio blocks) it delivers. A capture filter (capture_filter.h)
// owns one Stream and calls it from its streaming thread: Start when the
// filter leaves the stopped state, Read for each sample, Stop when it stops.
#pragma once

#include <mutex>
#include <vector>

#include "com/comptr.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/mtype.h"

namespace capture {

// One format family a device offers: the media type it delivers by default
// and the capability record IAMStreamConfig::GetStreamCaps hands out.
struct Capability {
  CMediaType type;
  VIDEO_STREAM_CONFIG_CAPS video{};  // video devices
  AUDIO_STREAM_CONFIG_CAPS audio{};  // audio devices
  std::vector<REFERENCE_TIME> frameIntervals;  // video: the intervals the device lists, fastest first
};

// The graph clock as a capture stream sees it: the stream time while the
// filter runs. The filter updates it from the control thread; the streaming
// thread reads it and sleeps on it. One mutex guards the clock and start;
// the running event (manual reset) is set while the filter runs.
class RunClock {
 public:
  RunClock();
  ~RunClock();
  RunClock(const RunClock&) = delete;
  RunClock& operator=(const RunClock&) = delete;

  void Running(IReferenceClock* clock, REFERENCE_TIME start);
  void Halted();
  // The stream time now; false while the filter is not running or has no clock.
  bool Now(REFERENCE_TIME* streamTime);
  // Waits until the stream time reaches `due` (true) or `wake` is signalled
  // (false). While the filter does not run, the wait goes on until it runs.
  bool WaitUntil(REFERENCE_TIME due, HANDLE wake);

 private:
  std::mutex lock_;
  CComPtr<IReferenceClock> clock_;
  REFERENCE_TIME start_ = 0;
  HANDLE runningEvent_;
};

class Stream {
 public:
  virtual ~Stream() = default;
  virtual bool IsVideo() const = 0;
  // The capabilities, in the order GetStreamCaps numbers them; never empty.
  virtual const std::vector<Capability>& Capabilities() const = 0;
  // The bytes one sample of `format` needs (for audio, `suggested` when positive).
  virtual LONG SampleBytes(const CMediaType& format, LONG suggested) const = 0;
  // Opens the device for `format`; HRESULT_FROM_WIN32(ERROR_BUSY) when another program holds it.
  virtual HRESULT Start(const CMediaType& format, LONG sampleBytes) = 0;
  // One sample with its stream times: S_OK, S_FALSE when there is none now
  // (the filter is not running, or `wake` ended the wait), or a failure that
  // ends the stream.
  virtual HRESULT Read(BYTE* buffer, LONG size, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                       RunClock& clock, HANDLE wake) = 0;
  virtual void Stop() = 0;

  // The device's physical inputs (a V4L2 device's VIDIOC_ENUMINPUT list) as
  // IAMCrossbar connector types (1 tuner, 2 composite, 3 S-Video ...); with
  // fewer than two the device has no crossbar.
  virtual std::vector<long> InputTypes() const { return {}; }
  // Routes input `index` to the capture pin; it takes effect when the device
  // opens (Start), never on a device that streams. Called on the control thread.
  virtual HRESULT SelectInput(long index) {
    (void)index;
    return E_NOTIMPL;
  }
  // The input routed (or to be routed), -1 when unknown.
  virtual long SelectedInput() const { return -1; }
};

// Whether a type is one of a stream's formats: the subtype and size (or the
// audio layout) of a capability, with a frame interval inside its range.
bool IsOffered(const std::vector<Capability>& capabilities, const AM_MEDIA_TYPE& type);

}  // namespace capture
