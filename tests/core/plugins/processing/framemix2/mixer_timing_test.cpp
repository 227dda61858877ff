// The mixer's timing in running graphs: push sources paced by the graph
// clock whose frames carry their number in their luma, side by side into
// one output; the probe records which frame of each input every output
// frame shows, and the output times.
#include <gtest/gtest.h>

#include <functional>

#include "common/registry_settings.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "mixer_fixture.h"

namespace mixertest {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr LONGLONG kDuration = 333333;

class MixerTimingTest : public MixerGraphTest {
 protected:
  // The inputs side by side in a 2 kWidth x kHeight I420 output.
  ProbeRenderer* BuildGraph(int inputs, LONGLONG duration = kDuration) {
    EXPECT_SUCCEEDED(placement->SetOutputSize(2 * kWidth, kHeight));
    EXPECT_SUCCEEDED(placement->SetAvgTimePerFrame(duration));
    for (int i = 0; i < inputs; ++i) sources.push_back(AddSource(InputType(MEDIASUBTYPE_I420, kWidth, kHeight)));
    return ConnectProbe(OutputType(MEDIASUBTYPE_I420, 2 * kWidth, kHeight, duration));
  }
  // The frame number input `input` shows in the output frame (the centre
  // of its half; a single input has the left half too).
  static int Shown(const ReceivedSample& sample, int input, int) {
    const int x = kWidth / 2 + input * kWidth;
    return NumberOfLuma(LumaAt(sample.payload, MEDIASUBTYPE_I420, 2 * kWidth, x, kHeight / 2));
  }
  void Push(int input, int number, REFERENCE_TIME interval) {
    ASSERT_EQ(sources[input]->Push(FlatFrame(MEDIASUBTYPE_I420, kWidth, kHeight, LumaOfNumber(number)),
                                   number * interval, (number + 1) * interval),
              S_OK);
  }

  std::vector<PushSource*> sources;
};

struct RateCase {
  const char* name;
  REFERENCE_TIME interval[2];  // 0: no second input
  int frames[2];
  bool skipDeltaTiming;
  size_t outputs;
  // The frame of each input output frame i shows.
  std::function<int(int input, int i)> shown;
};

void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

const RateCase kRates[] = {
    // The 25 fps input's frames each fill two consecutive output frames
    // (the first once, as the schedule starts at it).
    {"Rates25And50Give50",
     {400000, 200000},
     {25, 50},
     false,
     49,
     [](int input, int i) { return input == 0 ? (i + 1) / 2 : i; }},
    {"Rates30And30Give30", {333333, 333333}, {30, 30}, false, 30, [](int, int i) { return i; }},
    {"SkippedTimingPresentsEachFrameOnceAtTheSlowerRate",
     {400000, 200000},
     {25, 50},
     true,
     25,
     [](int, int i) { return i; }},
    {"OneInputKeepsItsRate", {400000, 0}, {25, 0}, false, 25, [](int, int i) { return i; }},
};

class MixerRateTest : public MixerTimingTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(MixerRateTest, OutputFramesShowTheScheduledInputFrames) {
  const RateCase& c = GetParam();
  if (c.skipDeltaTiming) {
    setRegistryDword(framemix2::kSettingsKey, L"m_skipDeltaTiming", 1);
    UseNewMixer();
  }
  const int inputs = c.interval[1] == 0 ? 1 : 2;
  ProbeRenderer* probe = BuildGraph(inputs);
  ASSERT_SUCCEEDED(control->Run());
  for (int i = 0; i < inputs; ++i) {
    PushNumbered(sources[i], MEDIASUBTYPE_I420, kWidth, kHeight, c.frames[i], c.interval[i]);
  }
  ASSERT_TRUE(probe->WaitForSamples(c.outputs));
  control->Stop();  // ends a source still waiting for a free buffer
  JoinPushers();
  const std::vector<ReceivedSample> received = probe->Received();
  ASSERT_EQ(received.size(), c.outputs);
  REFERENCE_TIME previous = -kDuration;
  for (size_t i = 0; i < received.size(); ++i) {
    SCOPED_TRACE(i);
    for (int input = 0; input < inputs; ++input) {
      EXPECT_EQ(Shown(received[i], input, inputs), c.shown(input, static_cast<int>(i))) << "input " << input;
    }
    // One frame duration on, or later where the clock ran ahead.
    EXPECT_EQ(received[i].stop - received[i].start, kDuration);
    EXPECT_GE(received[i].start, previous + kDuration);
    previous = received[i].start;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerRateTest, ::testing::ValuesIn(kRates),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return info.param.name; });

TEST_F(MixerTimingTest, NoOutputBeforeEveryInputDeliveredAndTheFirstTimes) {
  // A second per frame: the clock never runs ahead of the time line here.
  constexpr LONGLONG kSecond = 10000000;
  ProbeRenderer* probe = BuildGraph(2, kSecond);
  ASSERT_SUCCEEDED(control->Run());
  Push(0, 0, kSecond);
  Push(0, 1, kSecond);
  EXPECT_TRUE(probe->Received().empty());
  Push(1, 0, kSecond);
  ASSERT_TRUE(probe->WaitForSamples(1));
  Push(1, 1, kSecond);
  ASSERT_TRUE(probe->WaitForSamples(2));
  const std::vector<ReceivedSample> received = probe->Received();
  // The first frame already shows both inputs over the background.
  EXPECT_EQ(Shown(received[0], 0, 2), 0);
  EXPECT_EQ(Shown(received[0], 1, 2), 0);
  EXPECT_EQ(Shown(received[1], 0, 2), 1);
  EXPECT_EQ(Shown(received[1], 1, 2), 1);
  EXPECT_EQ(received[0].start, 0);
  EXPECT_EQ(received[0].stop, kSecond);
  EXPECT_EQ(received[1].start, kSecond + 1);
  EXPECT_EQ(received[1].stop, 2 * kSecond + 1);
}

TEST_F(MixerTimingTest, ShortSamplesAreDroppedAndLaterFramesStillMix) {
  ProbeRenderer* probe = BuildGraph(2);
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_EQ(sources[0]->Push(std::vector<BYTE>(100, 200), 0, kDuration), S_OK);
  Push(1, 0, kDuration);
  Push(0, 1, kDuration);
  ASSERT_TRUE(probe->WaitForSamples(1));
  EXPECT_EQ(Shown(probe->Received()[0], 0, 2), 1);
}

}  // namespace
}  // namespace mixertest
