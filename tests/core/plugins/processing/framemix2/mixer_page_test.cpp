// The video mixer's page over a placement of its own: each arrow button
// moves one edge of its input's rectangle at once; "0" changes nothing but
// marks the page dirty.
#include <gtest/gtest.h>

#include <map>

#include "core/plugins/processing/framemix2/quality_property_page.h"
#include "support/page_frame.h"
#include "ui/input.h"

namespace pages_test {
namespace {

const com::ClassEntry kMixerPage = {CLSID_QualityProperties, L"mixer page", &CQualityProperties::CreateInstance};

// Stands in for the mixer and keeps the rectangles in a map that the test fills and reads
// directly. Its reference counts are constant and it is never deleted, so it can live on the stack
// of each case.
struct Placements final : IVideoPlacement {
  std::map<LONG, RECT> rects;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IVideoPlacement || iid == IID_IUnknown ? static_cast<IVideoPlacement*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // Size and duration are not available here, so the page has only the rectangles to work with.
  HRESULT SetOutputSize(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT GetOutputSize(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT SetAvgTimePerFrame(LONGLONG) override { return E_NOTIMPL; }
  HRESULT GetAvgTimePerFrame(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetPlacement(LONG index, const RECT* rect) override {
    rects[index] = *rect;
    return S_OK;
  }
  // An index that was never set reads as an empty rectangle, since the map creates the missing
  // entry with zeros.
  HRESULT GetPlacement(LONG index, RECT* rect) override {
    *rect = rects[index];
    return S_OK;
  }
};

// RECT has no comparison of its own, and the test compares whole rectangles.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class MixerPageTest : public PageTest {};

TEST_F(MixerPageTest, ArrowButtonsMoveAnEdgeAtOnce) {
  struct Case {
    const char* name;
    LONG input;
    int button;
    RECT before;
    RECT after;
  };
  // A click moves an edge by 2 vertically and by 8 horizontally: top 10 goes to 8, left 320 to
  // 312. An edge already at 0 stays there and the opposite one moves outwards instead, so bottom
  // 240 becomes 242 and right 320 becomes 328.
  const Case cases[] = {
      {"^ raises the top", 0, 1041, {0, 10, 320, 240}, {0, 8, 320, 240}},
      {"^ at the top grows the bottom", 0, 1041, {0, 0, 320, 240}, {0, 0, 320, 242}},
      {"v raises the bottom", 1, 1046, {320, 0, 640, 240}, {320, 0, 640, 238}},
      {"> pulls the right edge in", 2, 1054, {0, 240, 320, 480}, {0, 240, 312, 480}},
      {"< moves the left edge out", 3, 1057, {320, 240, 640, 480}, {312, 240, 640, 480}},
      {"< at the left edge grows the right", 3, 1057, {0, 240, 320, 480}, {0, 240, 328, 480}},
      {"0 changes nothing", 0, 1049, {0, 10, 320, 240}, {0, 10, 320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placements placements;
    placements.rects[c.input] = c.before;
    RECT whileOpen{};
    bool dirty = false;
    ShowPage(&placements, kMixerPage, [&](const PageWindows& w) {
      ui::input::Click(GetDlgItem(w.page, c.button));
      // Read before Cancel and without pressing Apply, so the new rectangle can only come from the
      // click itself.
      whileOpen = placements.rects[c.input];
      dirty = ApplyEnabled(w);
      Cancel(w);
    });
    EXPECT_TRUE(whileOpen == c.after);
    // Holds for the 0 button as well, although its rectangle stays the same.
    EXPECT_TRUE(dirty);
  }
}

}  // namespace
}  // namespace pages_test
