// The text overlay's page over the real filter: "Add Item" adds the typed
// text with the page's alpha and rectangle, "Clear All Items" removes them,
// and the font chooser's answer reaches the sample (a cancelled one changes
// nothing and leaves the page clean).
#include <gtest/gtest.h>

#include "core/plugins/processing/textstamp/text_overlay_filter.h"
#include "core/plugins/processing/textstamp/text_overlay_property_page.h"
#include "support/page_frame.h"
#include "ui/control_state.h"
#include "ui/headless.h"
#include "ui/input.h"

namespace pages_test {
namespace {

// Two cases open the overlay's property page on a live filter, work its controls with simulated
// input and look at what arrived. The fixture makes the filter and keeps a second interface to it,
// so a case can question the filter while the page is still open. Page windows are touched only
// inside the callback given to ShowPage; results go into locals that are checked after it returns.
const com::ClassEntry kOverlayPage = {CLSID_OrvaTextOverlayPropertyPage, L"overlay page",
                                      &CTextOverlayProperties::CreateInstance};

class OverlayPageTest : public PageTest {
 protected:
  CComPtr<IUnknown> filter = MakeObject(&CTextOverlayFilter::CreateInstance);
  CComQIPtr<IOrvaTextOverlay> overlay{filter.p};
  LONG Items() {
    LONG count = -1;
    overlay->GetItemCount(&count);
    return count;
  }
};

TEST_F(OverlayPageTest, AddItemAndClearAllItemsActAtOnce) {
  LONG afterAdd = -1;
  RECT rect{};
  bool dirty = false;
  ShowPage(filter, kOverlayPage, [&](const PageWindows& w) {
    ui::input::ReplaceText(GetDlgItem(w.page, kOverlayText), L"Hello");
    ui::input::Slide(GetDlgItem(w.page, kOverlayAlpha), 50);
    const wchar_t* edges[] = {L"10", L"20", L"300", L"80"};
    // The edge boxes need consecutive ids from kOverlayLeft, in the order left, top, right,
    // bottom: i = 2 types 300, expected below as rect.right.
    for (int i = 0; i < 4; ++i) ui::input::ReplaceText(GetDlgItem(w.page, kOverlayLeft + i), edges[i]);
    ui::input::Click(GetDlgItem(w.page, kOverlayAddItem));
    afterAdd = Items();
    overlay->GetItemRect(0, &rect);
    dirty = ApplyEnabled(w);
    ui::input::Click(GetDlgItem(w.page, kOverlayClearItems));
    Cancel(w);
  });
  EXPECT_EQ(afterAdd, 1);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 80);
  EXPECT_TRUE(dirty);
  // Still empty after the page was cancelled, so clearing does not wait for Apply.
  EXPECT_EQ(Items(), 0);
}

TEST_F(OverlayPageTest, TheChosenFontIsShownOnTheSample) {
  struct Case {
    bool chosen;
    std::wstring face;
  };
  // Both runs share one filter. The cancelled answer names the serif face too, so the sample stays
  // at DejaVu Sans only if ok is honoured and the first run's cancelled page left nothing behind.
  for (const Case& c : {Case{true, L"DejaVu Serif"}, Case{false, L"DejaVu Sans"}}) {
    SCOPED_TRACE(c.chosen);
    ui::ChooserAnswer answer;
    answer.ok = c.chosen;
    answer.path = L"DejaVu Serif";
    answer.pointSize = 20;
    ui::HeadlessFrontEnd::Instance().ScriptChooser(answer);
    ui::FontInfo font;
    bool dirty = true;
    ShowPage(filter, kOverlayPage, [&](const PageWindows& w) {
      ui::input::Click(GetDlgItem(w.page, kOverlaySelectFont));
      ui::DescribeFont(ui::GetControlState(GetDlgItem(w.page, kOverlaySample)).font, &font);
      dirty = ApplyEnabled(w);
      Cancel(w);
    });
    EXPECT_EQ(font.face, c.face);
    EXPECT_EQ(dirty, c.chosen);
    if (c.chosen) EXPECT_EQ(font.pointSize, 20);
  }
}

}  // namespace
}  // namespace pages_test
