// The volume filter's page on a screen (Xvfb) while graphrun plays a 1 kHz
// tone at -6 dBFS through the filter into the dump filter, live: the meters
// of both channels stand at the tone's level, and -20 dB on every slider
// (through "Master Gain"), Apply and OK lower the dumped audio by 20 dB from
// then on.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "core/plugins/processing/gainstage/volume_meter.h"
#include "frame_screen.h"
#include "graphrun_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/xvfb_display.h"

namespace processingtest {
namespace {

const std::string kVolume = "gainstage.so:{054FFA85-84DA-48FE-B18E-E3C22A8C9E8F}";
const std::string kDump = "bytesinkx.so:{DA67A541-8FEA-11D4-A908-00105A6758CF}";
constexpr int kRate = 48000;
constexpr int kSeconds = 30;
constexpr double kAmplitude = 16384;  // -6 dBFS

// A meter's bar in the page's template: x = 40 + 15 c, y = 18, 10 x 100 units.
struct Bar {
  int fill;    // pixels of the bar's colour, bottom up
  int height;  // the meter's pixels
};

Bar MeterBar(const orvatest::RgbImage& frame, int channel) {
  const int left = e2e::PageX(40 + 15 * channel);
  const int right = e2e::PageX(50 + 15 * channel);
  const int top = e2e::PageY(18);
  const int bottom = e2e::PageY(118);
  int highest = bottom;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const uint8_t* p = frame.At(x, y);
      if (p[2] > 150 && p[0] < 100) highest = std::min(highest, y);  // the theme's bar colour
    }
  }
  return {bottom - highest, bottom - top};
}

// The level (dB of the RMS) of each half second of the dumped stereo PCM.
std::vector<double> HalfSecondLevels(const std::filesystem::path& file) {
  std::vector<int16_t> pcm(std::filesystem::file_size(file) / 2);
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  std::vector<double> levels;
  const size_t block = kRate;  // half a second of two channels
  for (size_t start = 0; start + block <= pcm.size(); start += block) {
    double sum = 0;
    for (size_t i = start; i < start + block; ++i) sum += double(pcm[i]) * pcm[i];
    levels.push_back(10 * std::log10(sum / block / (32768.0 * 32768.0) + 1e-20));
  }
  return levels;
}

TEST(VolumePageScreenTest, MetersShowTheToneAndTheSlidersLowerIt) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // A sanitized graphrun stops in the native toolkit's own races and leaks
  // (GLib, fontconfig); the page's code runs sanitized headless (VolumePageTest).
  GTEST_SKIP() << "the page on a screen does not run under the sanitizers";
#endif
  orvatest::XvfbDisplay display;
  ASSERT_TRUE(display.Started()) << display.Why();
  display.UseForGtk();
  orvatest::TempDir dir("orva-volume-page");
  const auto tone = dir.path() / "tone.wav";
  ASSERT_EQ(orvatest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000 "
                                 "-af volume=4 -t " +
                                 std::to_string(kSeconds) + " -ac 2 -c:a pcm_s16le " + tone.string()),
            0);
  const auto dumped = dir.path() / "out.pcm";
  e2e::GraphrunProcess run("--live --source " + tone.string() + " --filter " + kVolume + " --sink " + kDump +
                               " --dest " + dumped.string() + " --pages gainstage.so",
                           kSeconds + 120);
  const auto frame = e2e::WaitForFrame(display);
  ASSERT_TRUE(frame) << run.Output();

  // The meters follow the levels: wait until both stand still at the tone's.
  const double expected = MeterPercent(static_cast<LONG>(2 * kAmplitude / std::numbers::pi)) / 100.0;
  std::optional<orvatest::RgbImage> shot;
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    shot = e2e::CaptureFrame(display, *frame);
    if (!shot) return false;
    const Bar left = MeterBar(*shot, 0);
    return left.fill > 0 && std::abs(double(left.fill) / left.height - expected) < 0.06;
  })) << run.Output();
  const Bar right = MeterBar(*shot, 1);
  EXPECT_NEAR(double(right.fill) / right.height, expected, 0.06);
  for (int channel = 2; channel < 6; ++channel) EXPECT_EQ(MeterBar(*shot, channel).fill, 0) << channel;

  // "Master Gain" (7, 137), then the first slider's thumb at 0 (158, 63) down by 20.
  e2e::ClickPage(display, *frame, 10, 142);
  e2e::ClickPage(display, *frame, 158, 63);
  e2e::PressKey(display, "Down", 20);
  e2e::ClickFrameButton(display, *frame, e2e::FrameButton::kApply);
  e2e::ClickFrameButton(display, *frame, e2e::FrameButton::kOk);
  ASSERT_EQ(run.Wait(), 0) << run.Output();

  const std::vector<double> levels = HalfSecondLevels(dumped);
  ASSERT_GT(levels.size(), 8u);
  const double before = levels.front();
  const double after = levels.back();
  EXPECT_NEAR(before - after, 20.0, 0.5) << "the gain reached the audio too late or not at all";
  // One step down and no way back up.
  int steps = 0;
  for (size_t i = 1; i < levels.size(); ++i) {
    if (std::abs(levels[i] - levels[i - 1]) > 0.5) ++steps;
  }
  EXPECT_LE(steps, 2);
}

}  // namespace
}  // namespace processingtest
