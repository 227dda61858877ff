// The volume filter's page over the real filter: what activation shows,
// "Master Gain", gains written only after Apply and only when the page goes,
// Cancel, and the meters that pushed audio moves.
#include <cmath>

#include "core/plugins/processing/gainstage/volume_meter.h"
#include "core/plugins/processing/gainstage/volume_property_page.h"
#include "support/page_frame.h"
#include "support/wait_until.h"
#include "ui/control_state.h"
#include "ui/dialogs.h"
#include "ui/headless.h"
#include "ui/input.h"
#include "volume_harness.h"

namespace processingtest {
namespace {

using pages_test::PageWindows;
using pages_test::ShowPage;
using pages_test::Text;

const com::ClassEntry kVolumePage = {CLSID_AudioVolumePropPage, L"volume page", &AudioVolumePropPage::CreateInstance};

// Slider ids run consecutively from the first channel's, whereas meters and gain fields are looked
// up in id tables.
HWND Slider(HWND page, int channel) { return GetDlgItem(page, kVolumeFirstSlider + channel); }

class VolumePageTest : public VolumeGraphTest {
 protected:
  void TearDown() override {
    // The front end is a single instance shared by the whole process, so a script left in it would
    // carry over into the next test.
    ui::HeadlessFrontEnd::Instance().ClearScript();
    VolumeGraphTest::TearDown();
  }
  std::vector<double> Gains() {
    std::vector<double> gains;
    for (int c = 0; c < kVolumeChannels; ++c) {
      // A value no test sets: if GetGain fails, 99 shows up in the comparison instead of a
      // plausible gain.
      double gain = 99.0;
      volume->GetGain(c, &gain);
      gains.push_back(gain);
    }
    return gains;
  }
  IUnknown* Filter() { return volume.ref; }
};

TEST_F(VolumePageTest, ActivationShowsRangesGainsAndFlags) {
  // Gain and mute are set before the page opens, because the test is about what activation reads
  // from the filter. Only channel 1 differs, so a page that mixed up channels would fail.
  ASSERT_SUCCEEDED(volume->SetGain(1, -12.0));
  ASSERT_SUCCEEDED(volume->SetMute(TRUE));
  ShowPage(Filter(), kVolumePage, [&](const PageWindows& w) {
    for (int c = 0; c < kVolumeChannels; ++c) {
      SCOPED_TRACE(c);
      const ui::ControlState meter = ui::GetControlState(GetDlgItem(w.page, kVolumeMeters[c]));
      EXPECT_EQ(meter.rangeMin, 0);
      EXPECT_EQ(meter.rangeMax, 100);
      // No audio has been pushed, so the meters still rest at 0 and in the green that belongs to
      // levels below the red mark.
      EXPECT_EQ(meter.position, 0);
      EXPECT_EQ(meter.barColour, RGB(0, 128, 0));
      const ui::ControlState slider = ui::GetControlState(Slider(w.page, c));
      EXPECT_EQ(slider.rangeMin, -50);
      EXPECT_EQ(slider.rangeMax, 50);
      EXPECT_EQ(slider.position, c == 1 ? -12 : 0);
      EXPECT_EQ(Text(w.page, kVolumeGainFields[c]), c == 1 ? L"-12" : L"0");
    }
    EXPECT_TRUE(pages_test::Checked(w.page, kVolumeMute));
    EXPECT_FALSE(pages_test::Checked(w.page, kVolumeMixToMono));
    EXPECT_FALSE(pages_test::ApplyEnabled(w));
    pages_test::Cancel(w);
  });
}

TEST_F(VolumePageTest, MasterGainMovesEverySlider) {
  // Channel 3 starts at 7 so that the tick has something to change: after it each field is
  // expected to read 0, before any slider has been moved.
  ASSERT_SUCCEEDED(volume->SetGain(3, 7.0));
  std::vector<std::wstring> afterTick;
  std::vector<std::wstring> afterSlide;
  ShowPage(Filter(), kVolumePage, [&](const PageWindows& w) {
    ui::input::Click(GetDlgItem(w.page, kVolumeMasterGain));
    for (int c = 0; c < kVolumeChannels; ++c) afterTick.push_back(Text(w.page, kVolumeGainFields[c]));
    ui::input::Slide(Slider(w.page, 2), -20);
    for (int c = 0; c < kVolumeChannels; ++c) {
      // Joins slider position and field text, as in "-20/-20", so one comparison catches either of
      // them lagging behind the other.
      afterSlide.push_back(std::to_wstring(ui::GetControlState(Slider(w.page, c)).position) + L"/" +
                           Text(w.page, kVolumeGainFields[c]));
    }
    pages_test::Ok(w);
  });
  EXPECT_EQ(afterTick, std::vector<std::wstring>(kVolumeChannels, L"0"));
  EXPECT_EQ(afterSlide, std::vector<std::wstring>(kVolumeChannels, L"-20/-20"));
  EXPECT_EQ(Gains(), std::vector<double>(kVolumeChannels, -20.0));
}

// The same slide to -20 and the same two clicks are made in each case; only the buttons pressed
// afterwards differ. Apply by itself must leave the gains at 0 while the page is open, and they
// are written when it closes. That is why Apply followed by Cancel still ends at -20 on channel 0,
// while Cancel alone leaves 0.
TEST_F(VolumePageTest, GainsReachTheFilterWhenThePageGoesAfterApply) {
  struct Case {
    const char* name;
    bool apply;
    bool ok;
    std::vector<double> gains;
    BOOL mute;
    bool mono;
  };
  const Case cases[] = {
      {"Apply, then OK", true, true, {-20, 0, 0, 0, 0, 0}, TRUE, true},
      {"OK alone applies", false, true, {-20, 0, 0, 0, 0, 0}, TRUE, true},
      {"Apply, then Cancel keeps what Apply took", true, false, {-20, 0, 0, 0, 0, 0}, TRUE, true},
      {"Cancel changes nothing", false, false, {0, 0, 0, 0, 0, 0}, FALSE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filter is shared by all the cases, so what the previous one wrote must be undone or
    // "Cancel changes nothing" would start from -20.
    for (int ch = 0; ch < kVolumeChannels; ++ch) volume->SetGain(ch, 0.0);
    volume->SetMute(FALSE);
    volume->SetMixToMono(false);
    std::vector<double> whileOpen;
    ShowPage(Filter(), kVolumePage, [&](const PageWindows& w) {
      ui::input::Slide(Slider(w.page, 0), -20);
      ui::input::Click(GetDlgItem(w.page, kVolumeMute));
      ui::input::Click(GetDlgItem(w.page, kVolumeMixToMono));
      if (c.apply) pages_test::PressApply(w);
      // Read after the optional Apply and before OK or Cancel, the only moment that shows whether
      // the gains were written early.
      whileOpen = Gains();
      c.ok ? pages_test::Ok(w) : pages_test::Cancel(w);
    });
    EXPECT_EQ(whileOpen, std::vector<double>(kVolumeChannels, 0.0)) << "written before the page went";
    EXPECT_EQ(Gains(), c.gains);
    BOOL mute = FALSE;
    volume->GetMute(&mute);
    EXPECT_EQ(mute, c.mute);
    bool mono = false;
    volume->GetMixToMono(&mono);
    EXPECT_EQ(mono, c.mono);
  }
}

TEST_F(VolumePageTest, MetersShowTheLevelsOfPushedAudio) {
  Connect(PcmType(2, 16));
  struct Case {
    int left, right;
  };
  // The second case swaps the loud side, so interchanged meters would fail. Together the cases put
  // each channel once below and once above the red mark: 16384 stands at 93 percent, well over 71.
  for (const Case& c : {Case{16384, 100}, Case{100, 30000}}) {
    SCOPED_TRACE(c.left);
    const int expected[2] = {MeterPercent(c.left), MeterPercent(c.right)};
    bool shown = false;
    std::vector<COLORREF> colours;
    ShowPage(Filter(), kVolumePage, [&](const PageWindows& w) {
      Process(std::vector<int>(2 * 480, 0), 16);  // moves nothing yet: silence is 0
      std::vector<int> samples;
      // Samples are interleaved left, right: 480 frames make 960 values, the same size as the
      // silent buffer above.
      for (int i = 0; i < 480; ++i) samples.insert(samples.end(), {c.left, c.right});
      Process(samples, 16);
      shown = orvatest::WaitUntil([&] {
        // The test holds the page's thread while it waits, so messages queued for the page have to
        // be pumped here or the meters might not move.
        ui::PumpWaitingMessages();
        return ui::GetControlState(GetDlgItem(w.page, kVolumeMeters[0])).position == expected[0] &&
               ui::GetControlState(GetDlgItem(w.page, kVolumeMeters[1])).position == expected[1];
      });
      for (int ch = 0; ch < 2; ++ch) {
        // Colours are read while the page's controls still exist; they are compared once it has
        // closed.
        colours.push_back(ui::GetControlState(GetDlgItem(w.page, kVolumeMeters[ch])).barColour);
      }
      pages_test::Cancel(w);
    });
    EXPECT_TRUE(shown);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(colours[ch], MeterColour(expected[ch]));
  }
}

}  // namespace
}  // namespace processingtest
