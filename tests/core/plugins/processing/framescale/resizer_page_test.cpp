// The resizer's page over the real filter (unconnected): what it shows, the
// mode buttons and the origin controls, nudges applied at once, and Apply.
#include <gtest/gtest.h>

#include "core/plugins/processing/framescale/resize_filter.h"
#include "core/plugins/processing/framescale/resize_property_page.h"
#include "support/page_frame.h"
#include "ui/input.h"

namespace pages_test {
namespace {

// Opens the resizer's property page on a real filter object and works it through its own controls,
// as a user would. The lambda given to ShowPage acts on the open page and records what it sees in
// locals of the test. The checks follow once ShowPage has returned; by then Ok has committed the
// edited width and mode, and GetSize is asked of the filter itself.
const com::ClassEntry kResizerPage = {CLSID_ResizeFilterProps, L"resizer page", &CResizeFilterProps::CreateInstance};

class ResizerPageTest : public PageTest {
 protected:
  CComPtr<IUnknown> resizer = MakeObject(&CResizeFilter::CreateInstance);
  CComQIPtr<IOrvaVideoResize2> resize{resizer.p};
};

TEST_F(ResizerPageTest, ShowsTheSettingsAndAppliesTheEditedOnes) {
  ASSERT_EQ(resize->SetSize(640, 360, 2), S_OK);
  std::wstring inputSize;
  std::wstring width;
  bool padChecked = false;
  // The recorded flags start at the opposite of the expected values, so a lambda that never ran
  // fails the checks.
  bool originEnabledBefore = true;
  bool originEnabledAfter = false;
  bool dirtyBefore = true;
  int nudgedLeft = -1;
  std::wstring shownLeft;
  ShowPage(resizer, kResizerPage, [&](const PageWindows& w) {
    inputSize = Text(w.page, kResizeInputSize);
    width = Text(w.page, kResizeWidth);
    padChecked = Checked(w.page, kResizeFirstMode + 2);
    originEnabledBefore = IsWindowEnabled(GetDlgItem(w.page, kResizeOriginLeft));
    dirtyBefore = ApplyEnabled(w);
    ui::input::ReplaceText(GetDlgItem(w.page, kResizeWidth), L"320");
    ui::input::Click(GetDlgItem(w.page, kResizeFirstMode + 1));
    originEnabledAfter = IsWindowEnabled(GetDlgItem(w.page, kResizeOriginLeft));
    ui::input::Click(GetDlgItem(w.page, kResizeNudgeRight));
    int top = -1;
    // Read before Ok, so the 2 can only have come from the nudge itself.
    resize->GetRegionOrigin(&nudgedLeft, &top);
    shownLeft = Text(w.page, kResizeOriginLeft);
    Ok(w);
  });
  EXPECT_EQ(inputSize, L"(no size yet)");
  EXPECT_EQ(width, L"640");
  EXPECT_TRUE(padChecked);
  EXPECT_FALSE(originEnabledBefore);
  EXPECT_FALSE(dirtyBefore);
  EXPECT_TRUE(originEnabledAfter);
  EXPECT_EQ(nudgedLeft, 2) << "a nudge applies at once";
  EXPECT_EQ(shownLeft, L"2");
  int w = 0;
  int h = 0;
  int mode = -1;
  resize->GetSize(&w, &h, &mode);
  EXPECT_EQ(w, 320);
  // Only the width box was edited; the height must come through unchanged from SetSize.
  EXPECT_EQ(h, 360);
  EXPECT_EQ(mode, 1);
}

}  // namespace
}  // namespace pages_test
