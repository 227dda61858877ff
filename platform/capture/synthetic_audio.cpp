// The test tone device. Threads: Start, Read and Stop run on the capture
// pin's worker thread; the capabilities are fixed at construction.
#include <cmath>
#include <numbers>
#include <vector>

#include "capture/capabilities.h"
#include "capture/synthetic_devices.h"
#include "strmbase/reftime.h"

namespace capture {
namespace {

constexpr double kAmplitude = 0.25 * 32767;  // -12 dBFS
// The audio the device holds for a reader that comes late, as a capture
// device's buffer does: a loaded machine loses no sound within it.
constexpr REFERENCE_TIME kDeviceBuffer = UNITS;  // one second

class TestToneStream final : public Stream {
 public:
  TestToneStream() {
    for (DWORD rate : {44100u, 48000u}) {
      for (WORD channels : {2, 1}) capabilities_.push_back(AudioCapability(rate, channels));
    }
  }

  bool IsVideo() const override { return false; }
  const std::vector<Capability>& Capabilities() const override { return capabilities_; }

  LONG SampleBytes(const CMediaType& format, LONG suggested) const override {
    return suggested > 0 ? suggested : AudioBytes(format, kDefaultAudioBlockMs);
  }

  HRESULT Start(const CMediaType& format, LONG sampleBytes) override {
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(format.pbFormat);
    if (!wave || wave->nBlockAlign == 0 || sampleBytes < wave->nBlockAlign) return VFW_E_INVALIDMEDIATYPE;
    rate_ = wave->nSamplesPerSec;
    channels_ = wave->nChannels;
    frames_ = sampleBytes / wave->nBlockAlign;
    position_ = 0;
    syncMarks_ = TestDeviceOptionOn(kSyncMarksValue);
    DrawSecond();
    return S_OK;
  }

  HRESULT Read(BYTE* buffer, LONG size, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop, RunClock& clock,
               HANDLE wake) override {
    const LONG bytes = frames_ * channels_ * 2;
    if (size < bytes) return E_UNEXPECTED;
    // A block is delivered once its last sample has been "recorded".
    if (!clock.WaitUntil(TimeOf(position_ + frames_), wake)) return S_FALSE;
    REFERENCE_TIME now = 0;
    clock.Now(&now);
    // A reader that comes late gets the blocks the device holds, in order; only
    // what its buffer could not hold is lost, the block that ends now coming next.
    if (now - TimeOf(position_ + frames_) >= kDeviceBuffer) position_ = now * rate_ / UNITS - frames_;
    auto* samples = reinterpret_cast<int16_t*>(buffer);
    for (LONG i = 0; i < frames_; ++i) {
      const int16_t value = second_[static_cast<size_t>((position_ + i) % rate_)];
      for (WORD c = 0; c < channels_; ++c) samples[i * channels_ + c] = value;
    }
    *length = bytes;
    *start = TimeOf(position_);
    position_ += frames_;
    *stop = TimeOf(position_);
    return S_OK;
  }

  void Stop() override {}

 private:
  REFERENCE_TIME TimeOf(LONGLONG frame) const { return frame * UNITS / rate_; }

  // The tone starts again at each whole second of samples, so one second is
  // computed at the start and every block copies from it.
  void DrawSecond() {
    const LONGLONG beepFrames = static_cast<LONGLONG>(rate_) * kSyncBeepMs / 1000;
    second_.assign(rate_, 0);
    for (DWORD inSecond = 0; inSecond < rate_; ++inSecond) {
      if (syncMarks_ && inSecond >= beepFrames) continue;
      const double phase = 2 * std::numbers::pi * kTestToneHz * static_cast<double>(inSecond) / rate_;
      second_[inSecond] = static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
    }
  }

  std::vector<Capability> capabilities_;
  DWORD rate_ = 44100;
  WORD channels_ = 2;
  LONG frames_ = 0;        // sample frames per block
  LONGLONG position_ = 0;  // the first sample frame of the next block
  bool syncMarks_ = false;
  std::vector<int16_t> second_;  // one second of the tone (or of the sync beep), sample by sample
};

}  // namespace

std::unique_ptr<Stream> MakeTestToneStream() { return std::make_unique<TestToneStream>(); }

}  // namespace capture
