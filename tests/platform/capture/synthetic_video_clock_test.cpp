// The test pattern's frames on the graph clock, driven by a clock the test
// sets: each frame carries its number's time; a reader that falls behind
// still gets the frames the device holds (its last four, as a camera's
// buffer ring keeps them) and the older ones are dropped, so a short stall
// (the first frames, while the encoders start) loses nothing and a starved
// source falls at most those frames behind the clock.
#include <gtest/gtest.h>

#include <vector>

#include "capture/capture_stream.h"
#include "capture/synthetic_devices.h"
#include "com/comptr.h"
#include "com/cunknown.h"
#include "strmbase/stream_interfaces.h"
#include "video/video_format.h"
#include "winbase/waitable.h"

namespace {

constexpr REFERENCE_TIME kFrameInterval = 333333;  // 30 frames/s

// A reference clock that stands where the test puts it.
class SetClock final : public CUnknown, public IReferenceClock {
 public:
  SetClock() : CUnknown(L"SetClock", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT GetTime(REFERENCE_TIME* time) override {
    *time = now;
    return S_OK;
  }
  HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

  REFERENCE_TIME now = 0;
};

TEST(SyntheticVideoClockTest, AReaderThatFallsBehindGetsTheFramesHeld) {
  const video::FrameFormat format{MEDIASUBTYPE_YUY2, 160, 120, false, kFrameInterval};
  const CMediaType type = video::VideoMediaType(format);
  std::unique_ptr<capture::Stream> stream = capture::MakeTestPatternStream();
  const LONG bytes = stream->SampleBytes(type, 0);
  ASSERT_EQ(stream->Start(type, bytes), S_OK);
  CComPtr<SetClock> clock(new SetClock);
  capture::RunClock run;
  run.Running(clock, 0);
  const HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  // The clock stands at each moment before the frame is read.
  const struct {
    REFERENCE_TIME clockAt;
    LONGLONG frame;
  } reads[] = {{0, 0},
               {kFrameInterval, 1},
               // Three frames late: every one of them is still held.
               {5 * kFrameInterval + 10, 2},
               {5 * kFrameInterval + 10, 3},
               {5 * kFrameInterval + 10, 4},
               {5 * kFrameInterval + 10, 5},
               // Far behind: the four newest are held, the others lost.
               {12 * kFrameInterval + 5, 9},
               {12 * kFrameInterval + 5, 10},
               {13 * kFrameInterval, 11}};
  std::vector<BYTE> buffer(bytes);
  for (const auto& read : reads) {
    clock->now = read.clockAt;
    LONG length = 0;
    REFERENCE_TIME start = -1, stop = -1;
    ASSERT_EQ(stream->Read(buffer.data(), bytes, &length, &start, &stop, run, wake), S_OK) << read.clockAt;
    EXPECT_EQ(length, bytes);
    EXPECT_EQ(start, read.frame * kFrameInterval) << "clock at " << read.clockAt;
    EXPECT_EQ(stop, start + kFrameInterval);
  }
  stream->Stop();
  CloseHandle(wake);
}

}  // namespace
