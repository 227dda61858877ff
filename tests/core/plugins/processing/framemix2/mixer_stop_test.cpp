// Stopping a mixer whose threads cannot end on their own: a downstream
// filter that blocks in Receive holds the worker (Stop gives up on it after
// its bound, logs it and the graph runs again), and an input that never
// sends holds the hand-over (Stop ends it at once). The mixer comes from the
// static library here, so the test reads its log.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "common/log_capture.h"
#include "core/plugins/processing/framemix2/video_composer.h"
#include "mixer_fixture.h"
#include "support/wait_until.h"

namespace mixertest {
namespace {

constexpr int kSide = 64;

// A gate the probe's streaming thread waits at while it is closed.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool WaitForWaiter() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, orvatest::kEventually, [this] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class MixerStopTest : public MixerGraphTest {
 protected:
  void SetUp() override {
    MixerGraphTest::SetUp();
    UseNewMixer(static_cast<IBaseFilter*>(new CVideoComposer(nullptr)));
    ASSERT_SUCCEEDED(placement->SetOutputSize(2 * kSide, kSide));
    for (int i = 0; i < 2; ++i) sources.push_back(AddSource(InputType(MEDIASUBTYPE_I420, kSide, kSide)));
  }
  void PushBoth(int number) {
    for (PushSource* source : sources) {
      ASSERT_EQ(source->Push(FlatFrame(MEDIASUBTYPE_I420, kSide, kSide, LumaOfNumber(number)), number * 400000LL,
                             (number + 1) * 400000LL),
                S_OK);
    }
  }
  // Stops the graph on another thread: true when that returned within the bound.
  bool StopReturns() {
    auto stopped = std::async(std::launch::async, [this] { return control->Stop(); });
    return stopped.wait_for(orvatest::kEventually) == std::future_status::ready && SUCCEEDED(stopped.get());
  }

  commontest::LogCapture log_{9};
  std::vector<PushSource*> sources;
};

TEST_F(MixerStopTest, ABlockedDownstreamIsAbandonedAndTheGraphRunsAgain) {
  Gate gate;
  ProbeRenderer* probe = ConnectProbe(OutputType(MEDIASUBTYPE_I420, 2 * kSide, kSide), [&gate] { gate.Pass(); });
  ASSERT_SUCCEEDED(control->Run());
  PushBoth(0);
  ASSERT_TRUE(gate.WaitForWaiter());
  EXPECT_TRUE(StopReturns());
  EXPECT_NE(log_.Text().find("CVideoComposer::Stop: Force worker cleanup"), std::string::npos);
  gate.Open();  // the abandoned worker's delivery returns and it ends

  ASSERT_SUCCEEDED(control->Run());
  PushBoth(0);
  ASSERT_TRUE(probe->WaitForSamples(2));
  EXPECT_TRUE(StopReturns());
}

TEST_F(MixerStopTest, AnInputThatNeverSendsEndsAtStop) {
  ProbeRenderer* probe = ConnectProbe(OutputType(MEDIASUBTYPE_I420, 2 * kSide, kSide));
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_EQ(sources[0]->Push(FlatFrame(MEDIASUBTYPE_I420, kSide, kSide, LumaOfNumber(1)), 0, 400000), S_OK);
  EXPECT_TRUE(StopReturns());
  EXPECT_EQ(log_.Text().find("Force worker cleanup"), std::string::npos);
  EXPECT_TRUE(probe->Received().empty());

  ASSERT_SUCCEEDED(control->Run());
  PushBoth(0);
  ASSERT_TRUE(probe->WaitForSamples(1));
}

}  // namespace
}  // namespace mixertest
