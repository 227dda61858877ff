// The options panel's picture settings against the fake engine: the capture
// size and frame-rate lists from what the device reports, the overlay, the
// mixing layout buttons, deinterlacing and the device's settings page.
#include <optional>

#include "app/app_tables.h"
#include "broadcast_fixture.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

using PictureOptionsTest = BroadcastTest;

// The engine reports these sizes and frame rates for video source 0.
void ScriptCapabilities(const std::vector<std::wstring>& sizes, const std::vector<double>& rates) {
  // One video source makes entry 0 of the device list a real device. The counts tell the dialog
  // how many indexes to ask for, and each index is answered by its text: with three sizes,
  // GetResolution is scripted for "0", "1" and "2". Empty vectors script a count of 0, which leads
  // the dialog to its fixed lists.
  fakeengine::ScriptResult(dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
  fakeengine::ScriptResult(dispid::kGetNumberOfResolutions, DISPATCH_METHOD, CComVariant(LONG(sizes.size())));
  for (size_t i = 0; i < sizes.size(); ++i) {
    fakeengine::ScriptResultFor(dispid::kGetResolution, std::to_wstring(i), CComVariant(sizes[i].c_str()));
  }
  fakeengine::ScriptResult(dispid::kGetNumberOfFramerates, DISPATCH_METHOD, CComVariant(LONG(rates.size())));
  for (size_t i = 0; i < rates.size(); ++i) {
    fakeengine::ScriptResultFor(dispid::kGetFramerate, std::to_wstring(i), CComVariant(rates[i]));
  }
}

// The sizes offered when the device reports none. The entries are compared in order, so this must
// match the order of the dialog's own list.
const std::vector<std::wstring> kFixedSizes = {L"160x120",  L"176x144",  L"320x240",   L"352x288",   L"480x270",
                                               L"480x360",  L"640x360",  L"640x480",   L"720x480",   L"720x576",
                                               L"800x600",  L"960x720",  L"1024x768",  L"1280x720",  L"1280x960",
                                               L"1440x720", L"1440x900", L"1440x1080", L"1600x1200", L"1920x1080"};
// The fixed rates are not sorted, and the default of 30 is the second entry. Unlike reported
// rates, they are shown without padding: "30", not "30.00".
const std::vector<std::wstring> kFixedRates = {L"25", L"30", L"24", L"20", L"15", L"12",    L"10",   L"8",
                                               L"6",  L"5",  L"1",  L"60", L"50", L"29.97", L"59.94"};

// One device and what the lists should hold after it is picked. An empty `sizes` stands for the
// reported ones; rates have no such shortcut, because reported numbers are shown with two
// decimals. The call has its own field since "30.00" in the list reaches the engine as 30.
struct FormatCase {
  const char* name;
  std::wstring previousSize;  // selected before the device changes ("" none)
  std::vector<std::wstring> reportedSizes;
  std::vector<double> reportedRates;
  std::vector<std::wstring> sizes;  // empty: the reported ones
  std::wstring size;
  std::vector<std::wstring> rates;
  std::wstring rate;
  std::wstring frameRateCall;
};

// A changed video device refills both lists and hands the chosen size and rate to the engine.
TEST_F(PictureOptionsTest, TheDevicesCapabilitiesFillTheSizeAndRateLists) {
  const std::vector<std::wstring> reported = {L"640x480", L"720x576", L"1280x720"};
  // Without a previous size, the width below 800 that is closest to it wins: of 640, 720 and 1280
  // that is 720. At equal distance the later entry is taken, so 720x576 beats 720x480. If all are
  // 800 or wider the narrowest wins, and there the first of equals: 1024x768, not 1024x576. The
  // fixed list does not follow this rule and starts at 640x480.
  const std::vector<FormatCase> cases = {
      {"nearest below 800 wins", L"", reported, {25, 30}, {}, L"720x576", {L"25.00", L"30.00"}, L"30.00", L"30"},
      {"equal distance: the later", L"", {L"720x480", L"720x576"}, {}, {}, L"720x576", kFixedRates, L"30", L"30"},
      {"only 800 and up: the narrowest",
       L"",
       {L"1280x720", L"1024x768", L"1024x576"},
       {24, 25},
       {},
       L"1024x768",
       {L"24.00", L"25.00"},
       L"25.00",
       L"25"},
      {"the previous size stays", L"1280x720", reported, {29.97}, {}, L"1280x720", {L"29.97"}, L"29.97", L"29.97"},
      {"no sizes: the fixed twenty", L"", {}, {}, kFixedSizes, L"640x480", kFixedRates, L"30", L"30"},
  };
  Open();
  for (const FormatCase& c : cases) {
    // Both lists are emptied because a size left from the case before would count as the previous
    // choice and be kept. Only a case that names a previous size selects one.
    SendDlgItemMessageW(window, id::kCaptureSize, CB_RESETCONTENT, 0, 0);
    SendDlgItemMessageW(window, id::kFrameRate, CB_RESETCONTENT, 0, 0);
    if (!c.previousSize.empty()) Select(window, id::kCaptureSize, c.previousSize);
    // Comes after the selection, so that calls it may cause are not counted. It also forgets the
    // last case's script, which is why the capabilities are scripted anew right below.
    fakeengine::Reset();
    ScriptCapabilities(c.reportedSizes, c.reportedRates);
    PickEntry(window, id::kVideoDevice, 0);
    EXPECT_EQ(ListEntries(window, id::kCaptureSize), c.sizes.empty() ? c.reportedSizes : c.sizes) << c.name;
    EXPECT_EQ(dialog->ListText(id::kCaptureSize), c.size) << c.name;
    EXPECT_EQ(ListEntries(window, id::kFrameRate), c.rates) << c.name;
    EXPECT_EQ(dialog->ListText(id::kFrameRate), c.rate) << c.name;
    // Splits the size at the 'x' for the two separate calls: "720x576" gives width 720 and height
    // 576.
    const size_t x = c.size.find(L'x');
    EXPECT_TRUE(Called(L"put VideoWidth " + c.size.substr(0, x))) << c.name;
    EXPECT_TRUE(Called(L"put VideoHeight " + c.size.substr(x + 1))) << c.name;
    EXPECT_TRUE(Called(L"put VideoFrameRate " + c.frameRateCall)) << c.name;
  }
}

// Whatever the card's filter reports, it offers four sizes and lets the engine choose the rate.
TEST_F(PictureOptionsTest, TheCaptureCardGetsFourSizesAndAutoAsRateZero) {
  // The suffix makes the name differ from the table's entry, so the card must be recognised by how
  // its name begins.
  const std::wstring cardModel = std::wstring(kCardVideoNames[0]) + L" 60";  // any name the card's begins
  // The devices are scripted before the dialog is created, since the start reads the device lists.
  // That is why this test builds the dialog itself.
  ScriptDevices(cardModel.c_str(), L"Microphone");
  dialog = std::make_unique<BroadcastDialog>();
  ASSERT_TRUE(dialog->Create());
  window = dialog->m_hWnd;
  fakeengine::Reset();
  // The filter reports one size and one rate that are not among the expected entries; if either
  // showed up in a list, the card's special handling would be missing.
  ScriptCapabilities({L"320x240"}, {60});
  PickEntry(window, id::kVideoDevice, 0);
  EXPECT_EQ(ListEntries(window, id::kCaptureSize),
            (std::vector<std::wstring>{L"480x360", L"640x480", L"1280x720", L"1920x1080"}));
  EXPECT_EQ(dialog->ListText(id::kCaptureSize), L"640x480");
  EXPECT_EQ(ListEntries(window, id::kFrameRate), std::vector<std::wstring>{L"Auto"});
  EXPECT_TRUE(Called(L"put VideoFrameRate 0"));

  fakeengine::Reset();
  // The whole call list is compared: the preview is stopped before the rate changes and started
  // again after it, and "Auto" is sent as 0.
  PickEntry(window, id::kFrameRate, 0);
  EXPECT_EQ(EngineCalls(),
            (std::vector<std::wstring>{L"method StopPreview", L"put VideoFrameRate 0", L"method StartPreview"}));
}

TEST_F(PictureOptionsTest, TheOverlayFollowsItsBoxPositionAndRefreshInterval) {
  Open();
  fakeengine::Reset();
  Press(window, id::kOverlay, true);
  // Switching the overlay on sends its text, its position and the refresh interval together. The
  // interval is 0 because the refresh box is not checked yet.
  EXPECT_EQ(EngineCalls(), (std::vector<std::wstring>{L"put TextOverlayText Tavoran", L"put VideoEffect 1",
                                                      L"method SetConfig RefreshOverlaysInterval 0"}));
  for (const int control : {1530, 20311, 2013, 2029, 2024, 2023, 1556, 1559}) {
    EXPECT_TRUE(IsShown(window, control)) << control;
  }

  fakeengine::Reset();
  // Checking the refresh box sends 1000 at once. Index 2, the third entry of the interval list,
  // makes it 4000. The position button then sends text, effect and interval again, which gives the
  // five calls compared below.
  Press(window, 2029, true);
  PickEntry(window, id::kOverlayRefreshList, 2);
  Press(window, 1559);
  EXPECT_EQ(EngineCalls(),
            (std::vector<std::wstring>{L"method SetConfig RefreshOverlaysInterval 1000",
                                       L"method SetConfig RefreshOverlaysInterval 4000", L"put TextOverlayText Tavoran",
                                       L"put VideoEffect 4", L"method SetConfig RefreshOverlaysInterval 4000"}));

  // Off: no text, no effect, no refresh, whatever the refresh controls show.
  fakeengine::Reset();
  Press(window, id::kOverlay, false);
  EXPECT_EQ(EngineCalls(), (std::vector<std::wstring>{L"put TextOverlayText ", L"put VideoEffect 0",
                                                      L"method SetConfig RefreshOverlaysInterval 0"}));
  for (const int control : {1530, 20311, 2013, 2029, 2024, 2023, 1556, 1559}) {
    EXPECT_FALSE(IsShown(window, control)) << control;
  }

  // A typed text joins the list and becomes the overlay, unless an entry begins with it.
  Press(window, id::kOverlay, true);
  // The two rounds build on each other. No entry begins with "Breaking", so it is added and used.
  // "Tavoran" begins with "Tav", so nothing is added and the overlay stays at "Breaking" from the
  // round before.
  for (const auto& [typed, overlay] : {std::pair{L"Breaking", L"Breaking"}, std::pair{L"Tav", L"Breaking"}}) {
    SetDlgItemTextW(window, id::kOverlayText, typed);
    fakeengine::Reset();
    // Setting the text by code does not move the focus, so the notification that the box lost it
    // is sent by hand. Reading the first call with at(0) throws if there was none, so a missing
    // call fails the test.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id::kOverlayText, CBN_KILLFOCUS), 0);
    EXPECT_EQ(CallsFrom(L"put TextOverlayText").at(0), std::wstring(L"put TextOverlayText ") + overlay);
  }
  EXPECT_EQ(ListEntries(window, id::kOverlayText), (std::vector<std::wstring>{L"Tavoran", L"Breaking"}));

  // A chosen image becomes the overlay at the last position.
  ui::ChooserAnswer image;
  // The answer is scripted before the button is pressed, because the chooser is asked during the
  // press.
  image.ok = true;
  image.path = L"/tmp/logo.png";
  ui::HeadlessFrontEnd::Instance().ScriptChooser(image);
  fakeengine::Reset();
  Press(window, 20311);
  EXPECT_EQ(dialog->ListText(id::kOverlayText), L"/tmp/logo.png");
  EXPECT_EQ(CallsFrom(L"put TextOverlayText").at(0), L"put TextOverlayText /tmp/logo.png");
  // The effect is still 4 from the position button pressed earlier, even though the overlay was
  // switched off and on in between.
  EXPECT_TRUE(Called(L"put VideoEffect 4"));
}

TEST_F(PictureOptionsTest, TheLayoutDeinterlaceAndSettingsButtonsReachTheEngine) {
  // Button ids and mixer values do not run in parallel: 1551 gives 23 while 1550 gives 24. The
  // mapping therefore needs a table and cannot be computed from the id.
  const std::vector<std::pair<int, std::wstring>> cases = {
      {1551, L"put VideoMixer 23"},
      {1550, L"put VideoMixer 24"},
      {1553, L"put VideoMixer 25"},
      {1552, L"put VideoMixer 26"},
      {1554, L"put VideoMixer 27"},
      {1555, L"put VideoMixer 28"},
      {2534, L"method SetConfig ShowPropertyPageVideoSource 1"},
  };
  Open();
  for (const auto& [button, call] : cases) {
    // Cleared before each press, so the comparison shows that one button causes exactly one call
    // and nothing else.
    fakeengine::Reset();
    Press(window, button);
    EXPECT_EQ(EngineCalls(), std::vector<std::wstring>{call}) << button;
  }
  // The box switches between modes 2 and 0. The start sends mode 1, so clearing the box does not
  // bring back the mode the engine began with.
  for (const auto& [checked, mode] : {std::pair{true, L"2"}, std::pair{false, L"0"}}) {
    fakeengine::Reset();
    Press(window, 2040, checked);
    EXPECT_EQ(EngineCalls(), std::vector<std::wstring>{std::wstring(L"method SetConfig DeinterlacingMode ") + mode});
  }
}

}  // namespace
}  // namespace desktoptest
