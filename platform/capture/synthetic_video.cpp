// The test pattern devices (moving bars, or still quadrants). Threads: Start, Read and Stop run on the capture
// pin's worker thread; the capabilities are fixed at construction.
#include <array>

#include "capture/capabilities.h"
#include "capture/synthetic_devices.h"
#include "capture/test_pattern.h"
#include "strmbase/reftime.h"

namespace capture {
namespace {

constexpr std::array<SIZE, 13> kSizes = {{{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 360}, {640, 480},
                                          {720, 480}, {720, 576}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 960},
                                          {1920, 1080}}};
// 30, 60, 50, 25, 24, 20, 15, 10, 5 and 1 frames/s; 30 comes first as the default.
constexpr std::array<REFERENCE_TIME, 10> kIntervals = {333333, 166666,  200000,  400000, 416666,
                                                       500000, 666666, 1000000, 2000000, 10000000};

class TestPatternStream final : public Stream {
 public:
  explicit TestPatternStream(bool quadrants) : quadrants_(quadrants) {
    for (const GUID& subtype : {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB24}) {
      for (SIZE size : kSizes) {
        capabilities_.push_back(
            VideoCapability(subtype, size, std::vector<REFERENCE_TIME>(kIntervals.begin(), kIntervals.end())));
      }
    }
  }

  bool IsVideo() const override { return true; }
  const std::vector<Capability>& Capabilities() const override { return capabilities_; }

  LONG SampleBytes(const CMediaType& format, LONG) const override {
    const auto frame = video::FrameFormatOf(format);
    return frame ? video::ImageSize(frame->subtype, frame->width, frame->height) : 0;
  }

  HRESULT Start(const CMediaType& format, LONG) override {
    const auto frame = video::FrameFormatOf(format);
    if (!frame || !pattern_.Setup(*frame)) return VFW_E_INVALIDMEDIATYPE;
    interval_ = frame->interval > 0 ? frame->interval : kIntervals.front();
    bytes_ = video::ImageSize(frame->subtype, frame->width, frame->height);
    next_ = 0;
    syncMarks_ = TestDeviceOptionOn(kSyncMarksValue);
    noise_ = TestDeviceOptionOn(kNoiseValue);
    return S_OK;
  }

  HRESULT Read(BYTE* buffer, LONG size, LONG* length, REFERENCE_TIME* start, REFERENCE_TIME* stop, RunClock& clock,
               HANDLE wake) override {
    if (size < bytes_) return E_UNEXPECTED;
    if (!clock.WaitUntil(next_ * interval_, wake)) return S_FALSE;
    REFERENCE_TIME now = next_ * interval_;
    clock.Now(&now);
    // Fell behind: the frames held are still there, older ones are lost.
    const LONGLONG newest = now / interval_;
    if (newest - next_ >= kTestPatternHeldFrames) next_ = newest - kTestPatternHeldFrames + 1;
    if (quadrants_) {
      pattern_.RenderQuadrants(buffer);
    } else if (syncMarks_) {
      pattern_.RenderFlat(HoldsWholeSecond(next_ * interval_), buffer);
    } else {
      pattern_.Render(next_, buffer);
      if (noise_) AddNoise(next_, buffer, bytes_);
    }
    *length = bytes_;
    *start = next_ * interval_;
    *stop = *start + interval_;
    ++next_;
    return S_OK;
  }

  void Stop() override {}

 private:
  // Whether the frame starting at `start` spans a whole second of the stream clock.
  bool HoldsWholeSecond(REFERENCE_TIME start) const {
    const REFERENCE_TIME second = (start + UNITS - 1) / UNITS * UNITS;
    return second < start + interval_;
  }

  const bool quadrants_;
  std::vector<Capability> capabilities_;
  TestPattern pattern_;
  REFERENCE_TIME interval_ = kIntervals.front();
  LONG bytes_ = 0;
  LONGLONG next_ = 0;  // the number of the next frame
  bool syncMarks_ = false;
  bool noise_ = false;
};

}  // namespace

std::unique_ptr<Stream> MakeTestPatternStream() { return std::make_unique<TestPatternStream>(false); }
std::unique_ptr<Stream> MakeQuadrantsStream() { return std::make_unique<TestPatternStream>(true); }

}  // namespace capture
