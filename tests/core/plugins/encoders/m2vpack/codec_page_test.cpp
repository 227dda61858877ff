// The codec page over the real MPEG-2 encoder: the fifteen rows it builds,
// their lists and sizes, typed values stored as they are in the pending
// settings, the rows whose change re-reads every control, and closing
// without Apply.
#include <gtest/gtest.h>

#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"
#include "core/plugins/encoders/videoencoder/codec_property_page.h"
#include "support/page_frame.h"
#include "ui/input.h"

namespace pages_test {
namespace {

// Opens the codec page over a real encoder, works its controls from a callback and compares them
// with the encoder's pending settings. One row index serves as the control's id, as the label's id
// once kCodecPageLabelBase is added, and as the property index. The callback runs while the page
// is open and ends by closing it with Cancel or Ok; checks after ShowPage see what that closing
// left behind.
const com::ClassEntry kCodecPage = {CLSID_CodecPropertyPage, L"codec page", &CBaseCodecPropertyPage::CreateInstance};

// Row indexes of the MPEG-2 encoder.
constexpr int kProfileRow = 0;
constexpr int kLevelRow = 1;
constexpr int kWidthRow = 2;
constexpr int kRateControlRow = 6;
constexpr int kBitrateRow = 7;
constexpr int kColourFormatRow = 10;
constexpr int kThreadsRow = 14;

class CodecPageTest : public PageTest {
 protected:
  // Declared before props, which is queried from it. Each test gets a new encoder, but the cases
  // looped over within one test share it.
  CComPtr<IUnknown> encoder = MakeObject(&CMpeg2Encoder::CreateInstance);
  CComQIPtr<IOrvaPageProps> props{encoder.p};

  // Returns -1 when the row can't be read, so no case should expect -1 as a real value.
  LONGLONG Pending(int index) {
    CodecPropertyInfo* row = nullptr;
    return SUCCEEDED(props->GetPropertyInfo(index, &row)) && row ? row->current : -1;
  }
};

TEST_F(CodecPageTest, BuildsALabelledControlPerRow) {
  // Doubles as the next id to look for: counting stops at the first id that lacks its control or
  // its label.
  int rows = 0;
  std::vector<std::wstring> profiles;
  int threadsListHeight = 0;
  std::wstring bitrate;
  std::wstring widthLabel;
  ShowPage(encoder, kCodecPage, [&](const PageWindows& w) {
    while (GetDlgItem(w.page, rows) && GetDlgItem(w.page, kCodecPageLabelBase + rows)) ++rows;
    profiles = ListEntries(w.page, kProfileRow);
    RECT list{};
    GetWindowRect(GetDlgItem(w.page, kThreadsRow), &list);
    threadsListHeight = list.bottom - list.top;
    bitrate = Text(w.page, kBitrateRow);
    widthLabel = Text(w.page, kCodecPageLabelBase + kWidthRow);
    Cancel(w);
  });
  EXPECT_EQ(rows, 15);
  EXPECT_EQ(profiles, (std::vector<std::wstring>{L"Main", L"High", L"4:2:2", L"4:2:2 IMX D-10"}));
  EXPECT_EQ(threadsListHeight, 200);
  EXPECT_EQ(bitrate, std::to_wstring(Pending(kBitrateRow)));
  EXPECT_EQ(widthLabel, L"Output Width:");
}

TEST_F(CodecPageTest, TypedValuesGoToThePendingSettingsAsTheyAre) {
  struct Case {
    std::wstring typed;
    LONGLONG pending;
  };
  // Text without a number gives 0; leading blanks are skipped and reading stops at the first
  // non-digit, so -42 remains; 99999999 is stored without being limited to a range.
  for (const Case& c : {Case{L"abc", 0}, Case{L"  -42x", -42}, Case{L"99999999", 99999999}}) {
    SCOPED_TRACE(winbase::ToNarrow(c.typed));
    LONGLONG pending = -1;
    const LONGLONG active = Pending(kBitrateRow);
    ShowPage(encoder, kCodecPage, [&](const PageWindows& w) {
      ui::input::ReplaceText(GetDlgItem(w.page, kBitrateRow), c.typed);
      // Read before Cancel, because closing that way puts the active value back.
      pending = Pending(kBitrateRow);
      Cancel(w);
    });
    EXPECT_EQ(pending, c.pending);
    EXPECT_EQ(Pending(kBitrateRow), active) << "closing without Apply reverts";
  }
}

TEST_F(CodecPageTest, OnlyProfileLevelAndColourFormatReReadEveryRow) {
  struct Case {
    int row;
    int choice;
    bool reReads;
  };
  // Rate control is the counterexample: its change must leave the other controls' text alone.
  for (const Case& c : {Case{kProfileRow, 2, true}, Case{kLevelRow, 1, true}, Case{kColourFormatRow, 1, true},
                        Case{kRateControlRow, 1, false}}) {
    SCOPED_TRACE(c.row);
    std::wstring widthBefore;
    std::wstring widthAfter;
    ShowPage(encoder, kCodecPage, [&](const PageWindows& w) {
      widthBefore = Text(w.page, kWidthRow);
      // Changed behind the page's back: only a re-read shows it.
      CodecPropertyInfo* width = nullptr;
      props->GetPropertyInfo(kWidthRow, &width);
      // Goes straight to the encoder, so the width control keeps its old text until the page reads
      // the row again.
      width->current = 352;
      props->SetPropertyValue(kWidthRow, width);
      ui::input::Choose(GetDlgItem(w.page, c.row), c.choice);
      widthAfter = Text(w.page, kWidthRow);
      Cancel(w);
    });
    EXPECT_EQ(widthAfter, c.reReads ? L"352" : widthBefore);
  }
}

TEST_F(CodecPageTest, ApplyMakesThePendingSettingsActive) {
  ShowPage(encoder, kCodecPage, [&](const PageWindows& w) {
    ui::input::ReplaceText(GetDlgItem(w.page, kBitrateRow), L"6000");
    Ok(w);
  });
  // Still 6000 after the page has closed with Ok, where Cancel would have reverted it.
  EXPECT_EQ(Pending(kBitrateRow), 6000);
}

}  // namespace
}  // namespace pages_test
