// The TS writer's page over the real filter: a new filter shows 0, typing
// enables Apply, and the typed segment size reaches the filter.
#include <gtest/gtest.h>

#include "core/plugins/tspush/filter/ts_interfaces.h"
#include "core/plugins/tspush/filter/ts_properties.h"
#include "core/plugins/tspush/filter/ts_property_page.h"
#include "core/plugins/tspush/filter/ts_renderer.h"
#include "strmbase/page_support.h"
#include "support/page_frame.h"
#include "ui/input.h"

namespace pages_test {
namespace {

const com::ClassEntry kTsPage = {CLSID_TSRendererPropertyPage, L"TS page", &CTSWriterProperties::CreateInstance};

class TsPageTest : public PageTest {};

TEST_F(TsPageTest, ShowsTheSegmentSizeAndTypingItMakesThePageDirty) {
  struct Case {
    std::wstring typed;
    LONGLONG stored;
  };
  // Text that is not a number ends as 0 in the filter, yet typing it still enables Apply.
  for (const Case& c : {Case{L"10", 10}, Case{L"x", 0}}) {
    SCOPED_TRACE(testing::Message() << "typed " << winbase::ToNarrow(c.typed));
    // Each case gets its own writer, otherwise the second page would open with the 10 stored by
    // the first.
    CComPtr<IUnknown> writer = MakeObject(&CRenderer::CreateInstance);
    std::wstring shown;
    // Both flags start opposite to what is expected below, so the test fails if the callback never
    // runs.
    bool applyBefore = true;
    bool applyAfter = false;
    // The callback only records what it sees. It reads the Apply button before Ok closes the page,
    // and the stored value is read from the filter after ShowPage has returned.
    ShowPage(writer, kTsPage, [&](const PageWindows& w) {
      shown = Text(w.page, kSegmentSizeEdit);
      applyBefore = ApplyEnabled(w);
      ui::input::ReplaceText(GetDlgItem(w.page, kSegmentSizeEdit), c.typed);
      applyAfter = ApplyEnabled(w);
      Ok(w);
    });
    EXPECT_EQ(shown, L"0");
    EXPECT_FALSE(applyBefore);
    EXPECT_TRUE(applyAfter);
    CComQIPtr<ICodecAPI> api(writer.p);
    const GUID segmentSize = PropertyIdOf(kTsWriterProperties, L"PROPID_orvaHLSWriterSegmentSize");
    EXPECT_EQ(ReadCodecNumber(api, segmentSize), c.stored);
  }
}

TEST_F(TsPageTest, AnObjectWithoutTheInterfaceIsRefused) {
  // The object lives on the stack, so AddRef and Release return fixed counts and never delete it.
  // Its QueryInterface refuses every interface, including the one the page needs, and SetObjects
  // must hand that E_NOINTERFACE on to its caller.
  struct Nothing final : IUnknown {
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } nothing;
  CComPtr<IUnknown> page = MakeObject(&CTSWriterProperties::CreateInstance);
  CComQIPtr<IPropertyPage> asPage(page.p);
  IUnknown* objects[] = {&nothing};
  EXPECT_EQ(asPage->SetObjects(1, objects), E_NOINTERFACE);
}

}  // namespace
}  // namespace pages_test
