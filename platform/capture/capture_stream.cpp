/*
 * Tests a proposed media type against a stream's capability records, and turns the graph clock
 * into a stream time that a capture thread can stamp and sleep by. IsOffered picks the video or
 * audio test by major type and stops at the first capability that fits. Running and Halted change
 * the clock under the mutex that Now takes, and WaitUntil builds on Now, so a sleeping thread
 * follows pauses and restarts.
 */
#include "capture/capture_stream.h"

#include <algorithm>

#include "video/video_format.h"
#include "winbase/waitable.h"

namespace capture {
namespace {

// Sizes must lie on the capability's grid, counted from the minimum: with a minimum of 160 and a
// step of 16, width 176 passes and 170 fails. A step of 0 or 1 admits every size in range.
bool VideoOffered(const Capability& capability, const AM_MEDIA_TYPE& type) {
  const auto format = video::FrameFormatOf(type);
  if (!format || type.subtype != capability.type.subtype) return false;
  const VIDEO_STREAM_CONFIG_CAPS& caps = capability.video;
  const auto fits = [](LONG value, LONG low, LONG high, INT step) {
    return value >= low && value <= high && (step <= 1 || (value - low) % step == 0);
  };
  if (!fits(format->width, caps.MinOutputSize.cx, caps.MaxOutputSize.cx, caps.OutputGranularityX) ||
      !fits(format->height, caps.MinOutputSize.cy, caps.MaxOutputSize.cy, caps.OutputGranularityY)) {
    return false;
  }
  // A type with interval 0 names no frame rate, so there is nothing to hold against the range.
  return format->interval == 0 ||
         (format->interval >= caps.MinFrameInterval && format->interval <= caps.MaxFrameInterval);
}

bool AudioOffered(const Capability& capability, const AM_MEDIA_TYPE& type) {
  if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < sizeof(WAVEFORMATEX) || !type.pbFormat) return false;
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  const AUDIO_STREAM_CONFIG_CAPS& caps = capability.audio;
  return type.subtype == capability.type.subtype && wave->wFormatTag == WAVE_FORMAT_PCM &&
         wave->nChannels >= caps.MinimumChannels && wave->nChannels <= caps.MaximumChannels &&
         wave->wBitsPerSample >= caps.MinimumBitsPerSample && wave->wBitsPerSample <= caps.MaximumBitsPerSample &&
         wave->nSamplesPerSec >= caps.MinimumSampleFrequency && wave->nSamplesPerSec <= caps.MaximumSampleFrequency &&
         wave->nBlockAlign == wave->nChannels * wave->wBitsPerSample / 8 &&
         wave->nAvgBytesPerSec == wave->nBlockAlign * wave->nSamplesPerSec;
}

}  // namespace

RunClock::RunClock() : runningEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

RunClock::~RunClock() { CloseHandle(runningEvent_); }

void RunClock::Running(IReferenceClock* clock, REFERENCE_TIME start) {
  {
    std::lock_guard guard(lock_);
    clock_ = clock;
    start_ = start;
  }
  SetEvent(runningEvent_);
}

void RunClock::Halted() {
  // Reset before the clock goes, or a waiter that finds no clock would see the event still set and
  // loop without sleeping.
  ResetEvent(runningEvent_);
  std::lock_guard guard(lock_);
  clock_.Release();
}

bool RunClock::Now(REFERENCE_TIME* streamTime) {
  std::lock_guard guard(lock_);
  REFERENCE_TIME now = 0;
  if (!clock_ || FAILED(clock_->GetTime(&now))) return false;
  *streamTime = now - start_;
  return true;
}

bool RunClock::WaitUntil(REFERENCE_TIME due, HANDLE wake) {
  for (;;) {
    REFERENCE_TIME now = 0;
    if (!Now(&now)) {
      // `wake` stands first because the lowest signalled index is reported, so a stop wins over a
      // simultaneous run.
      const HANDLE handles[] = {wake, runningEvent_};
      if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0) return false;
      continue;
    }
    if (now >= due) return true;
    constexpr REFERENCE_TIME kUnitsPerMs = 10'000;
    // Rounded up so the wait does not end early and spin: 25,001 units left give 3 ms. The loop
    // then reads the clock again.
    const DWORD ms = static_cast<DWORD>((due - now + kUnitsPerMs - 1) / kUnitsPerMs);
    if (WaitForSingleObject(wake, ms) == WAIT_OBJECT_0) return false;
  }
}

bool IsOffered(const std::vector<Capability>& capabilities, const AM_MEDIA_TYPE& type) {
  return std::any_of(capabilities.begin(), capabilities.end(), [&](const Capability& capability) {
    if (type.majortype != capability.type.majortype) return false;
    return type.majortype == MEDIATYPE_Video ? VideoOffered(capability, type) : AudioOffered(capability, type);
  });
}

}  // namespace capture
