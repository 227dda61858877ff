// The MPEG audio encoder's page over the real filter: the lists, a bitrate
// the list lacks, and the four values written back.
#include <gtest/gtest.h>

#include "core/plugins/encoders/mpapack/mpa_encoder_filter.h"
#include "core/plugins/encoders/mpapack/mpa_property_page.h"
#include "core/plugins/encoders/mpapack/mpa_settings.h"
#include "support/page_frame.h"
#include "ui/input.h"

namespace pages_test {
namespace {

// Shows the property page over a real encoder filter and compares the filter's values after the
// page closes. The encoder is set up through ICodecAPI before ShowPage, the callback then reads or
// operates the page's controls, and closing it with Cancel or Ok decides how the test ends.
const com::ClassEntry kMpaPage = {CLSID_MpegAudioEncoderPropertyPage, L"MPEG audio page",
                                  &CMPAEProperties::CreateInstance};

class MpaPageTest : public PageTest {
 protected:
  // Declared before api, which is initialised from it.
  CComPtr<IUnknown> encoder = MakeObject(&CEncoderFilter::CreateInstance);
  CComQIPtr<ICodecAPI> api{encoder.p};
};

TEST_F(MpaPageTest, ABitrateTheListLacksBecomes128000) {
  // The filter accepts 96000, but the page's list has no such entry.
  ASSERT_EQ(WriteCodecNumber(api, MPAEBitrate, VT_INT, 96000), S_OK);
  ASSERT_EQ(WriteCodecNumber(api, MPAELayer, VT_INT, 3), S_OK);
  std::wstring bitrate;
  std::vector<std::wstring> bitrates;
  std::wstring layer;
  ShowPage(encoder, kMpaPage, [&](const PageWindows& w) {
    bitrates = ListEntries(w.page, kMpaBitrateList);
    // With nothing selected the index is out of range, and at() throws instead of reading past the
    // list.
    bitrate = bitrates.at(static_cast<size_t>(Selection(w.page, kMpaBitrateList)));
    layer = ListEntries(w.page, kMpaLayerList).at(static_cast<size_t>(Selection(w.page, kMpaLayerList)));
    Cancel(w);
  });
  EXPECT_EQ(bitrates, (std::vector<std::wstring>{L"32000", L"64000", L"128000", L"192000", L"224000", L"320000"}));
  EXPECT_EQ(bitrate, L"128000");
  EXPECT_EQ(layer, L"3");
  // The page was cancelled, yet the filter holds 128000: the replacement reaches it without Ok.
  EXPECT_EQ(ReadCodecNumber(api, MPAEBitrate), 128000);
}

TEST_F(MpaPageTest, ApplyWritesTheChosenEntries) {
  ShowPage(encoder, kMpaPage, [&](const PageWindows& w) {
    ui::input::Choose(GetDlgItem(w.page, kMpaBitrateList), 5);
    ui::input::Choose(GetDlgItem(w.page, kMpaLayerList), 0);
    ui::input::Choose(GetDlgItem(w.page, kMpaRateControlList), 1);
    ui::input::Click(GetDlgItem(w.page, kMpaForceMpeg1));
    Ok(w);
  });
  EXPECT_EQ(ReadCodecNumber(api, MPAEBitrate), 320000);
  EXPECT_EQ(ReadCodecNumber(api, MPAELayer), 1);
  EXPECT_EQ(ReadCodecNumber(api, MPAERateControl), 1);
  EXPECT_EQ(ReadCodecNumber(api, MPAEForceMPEG1), 1);
}

}  // namespace
}  // namespace pages_test
