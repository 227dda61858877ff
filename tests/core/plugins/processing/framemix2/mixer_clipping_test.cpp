// Drawing stays inside the output frame when a host configures more than the
// output connection holds: SetOutputSize(1920, 1080) and placements moved
// beyond the frame while the mixer runs connected at 1280 x 720 (planar and
// packed). The pictures are clipped at the frame's edges (the AddressSanitizer
// pass sees any write past the composition buffer).
#include <gtest/gtest.h>

#include "mixer_fixture.h"

namespace mixertest {
namespace {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 240;

class MixerClippingTest : public MixerGraphTest, public ::testing::WithParamInterface<const GUID*> {
 protected:
  // Pushes frame `number` on both inputs and waits for output frame `number`.
  std::vector<BYTE> Mix(int number) {
    for (PushSource* source : sources) {
      // Input 2's frames are numbered from 10.
      const int shown = source == sources[1] ? number + 10 : number;
      EXPECT_EQ(source->Push(FlatFrame(MEDIASUBTYPE_I420, kSourceWidth, kSourceHeight, LumaOfNumber(shown)),
                             number * 400000LL, (number + 1) * 400000LL),
                S_OK);
    }
    if (!probe->WaitForSamples(static_cast<size_t>(number) + 1)) return {};
    return probe->Received()[number].payload;
  }
  int Shown(const std::vector<BYTE>& frame, int x, int y) {
    return NumberOfLuma(LumaAt(frame, *GetParam(), kFrameWidth, x, y));
  }

  std::vector<PushSource*> sources;
  ProbeRenderer* probe = nullptr;
};

TEST_P(MixerClippingTest, PicturesAreClippedToTheConnectedFrame) {
  ASSERT_SUCCEEDED(placement->SetOutputSize(kFrameWidth, kFrameHeight));
  for (int i = 0; i < 2; ++i) sources.push_back(AddSource(InputType(MEDIASUBTYPE_I420, kSourceWidth, kSourceHeight)));
  probe = ConnectProbe(OutputType(*GetParam(), kFrameWidth, kFrameHeight));
  ASSERT_SUCCEEDED(control->Run());
  std::vector<BYTE> frame = Mix(0);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(Shown(frame, 320, 360), 0);
  EXPECT_EQ(Shown(frame, 960, 360), 10);

  // A larger configured size and input 2 reaching past the frame's corner.
  ASSERT_SUCCEEDED(placement->SetOutputSize(1920, 1080));
  const RECT corner{1000, 500, 1900, 1060};
  ASSERT_EQ(placement->SetPlacement(1, &corner), S_OK);
  frame = Mix(1);
  ASSERT_EQ(frame.size(), OutputType(*GetParam(), kFrameWidth, kFrameHeight).GetSampleSize());
  EXPECT_EQ(Shown(frame, 1000, 500), 11);
  EXPECT_EQ(Shown(frame, kFrameWidth - 1, kFrameHeight - 1), 11);
  EXPECT_EQ(Shown(frame, 999, 499), 0);  // black where input 2 was
  EXPECT_EQ(Shown(frame, 320, 360), 1);

  // Input 1 larger than the frame on every side, under input 2.
  const RECT around{-500, -300, 2400, 1400};
  ASSERT_EQ(placement->SetPlacement(0, &around), S_OK);
  frame = Mix(2);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(Shown(frame, 0, 0), 2);
  EXPECT_EQ(Shown(frame, kFrameWidth - 1, 0), 2);
  EXPECT_EQ(Shown(frame, 0, kFrameHeight - 1), 2);
  EXPECT_EQ(Shown(frame, kFrameWidth - 1, kFrameHeight - 1), 12);
}

INSTANTIATE_TEST_SUITE_P(Outputs, MixerClippingTest, ::testing::Values(&MEDIASUBTYPE_I420, &MEDIASUBTYPE_YUY2),
                         [](const ::testing::TestParamInfo<const GUID*>& info) {
                           return *info.param == MEDIASUBTYPE_I420 ? "I420" : "Yuy2";
                         });

}  // namespace
}  // namespace mixertest

namespace mixertest {
namespace {

// A placement set before the output connects is not aligned: a packed
// picture at its own size at an odd left edge starts at the next pixel pair
// (one pixel on) and reads nothing outside its frame.
TEST_F(MixerGraphTest, AnUnalignedPictureAtItsOwnSizeStaysInsideItsFrame) {
  ASSERT_SUCCEEDED(placement->SetOutputSize(kFrameWidth, kFrameHeight));
  const RECT odd{1, 0, 1 + kSourceWidth, kSourceHeight};
  ASSERT_EQ(placement->SetPlacement(0, &odd), S_OK);
  PushSource* source = AddSource(InputType(MEDIASUBTYPE_YUY2, kSourceWidth, kSourceHeight));
  ASSERT_EQ(placement->SetPlacement(0, &odd), S_OK);  // connecting laid the input out anew
  ProbeRenderer* probe = ConnectProbe(OutputType(MEDIASUBTYPE_YUY2, kFrameWidth, kFrameHeight));
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_EQ(source->Push(FlatFrame(MEDIASUBTYPE_YUY2, kSourceWidth, kSourceHeight, LumaOfNumber(7)), 0, 400000), S_OK);
  ASSERT_TRUE(probe->WaitForSamples(1));
  const std::vector<BYTE> frame = probe->Received()[0].payload;
  EXPECT_EQ(NumberOfLuma(LumaAt(frame, MEDIASUBTYPE_YUY2, kFrameWidth, 0, 0)), 0);
  EXPECT_EQ(NumberOfLuma(LumaAt(frame, MEDIASUBTYPE_YUY2, kFrameWidth, 2, 0)), 7);
  EXPECT_EQ(NumberOfLuma(LumaAt(frame, MEDIASUBTYPE_YUY2, kFrameWidth, kSourceWidth - 2, kSourceHeight - 1)), 7);
  EXPECT_EQ(NumberOfLuma(LumaAt(frame, MEDIASUBTYPE_YUY2, kFrameWidth, kSourceWidth + 2, 0)), 0);
}

}  // namespace
}  // namespace mixertest
