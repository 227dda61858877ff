// The engine's display of an object's property pages: its answers and log
// lines for no object, an object without pages, an empty page list and a
// page the frame shows, and the asynchronous form's own reference.
#include <atomic>

#include "com/builtin_classes.h"
#include "com/taskmem.h"
#include "engine_fixture.h"
#include "support/toy_page.h"
#include "support/wait_until.h"
#include "ui/headless.h"

namespace enginetest {
namespace {

// An object that names the pages it is given, counting its references.
class PagedObject final : public ISpecifyPropertyPages {
 public:
  // gone is only stored here and written by the last Release, so the flag must outlive the object.
  PagedObject(bool specifies, std::vector<CLSID> pages, std::atomic<bool>* gone)
      : specifies_(specifies), pages_(std::move(pages)), gone_(gone) {}
  // Every success adds a reference that the caller has to release. out is cleared first, so a
  // refused interface leaves null behind. With specifies_ false only IUnknown is answered.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || (specifies_ && iid == IID_ISpecifyPropertyPages)) *out = this;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because the object, and references_ with it, no longer exists
    // after delete this. For the same reason the flag is set through gone_ before the delete.
    const ULONG left = --references_;
    if (left == 0) {
      gone_->store(true);
      delete this;
    }
    return left;
  }
  HRESULT GetPages(CAUUID* pages) override {
    pages->cElems = static_cast<ULONG>(pages_.size());
    // The caller owns the array and frees it with the COM task allocator. One GUID more than
    // needed is allocated, so an empty list still asks for 16 bytes and hands out a real pointer
    // with cElems 0.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * (pages_.size() + 1)));
    std::copy(pages_.begin(), pages_.end(), pages->pElems);
    return S_OK;
  }

 private:
  bool specifies_;
  std::vector<CLSID> pages_;
  std::atomic<bool>* gone_;
  // The creator holds the first reference, so a test that calls new must call Release once.
  std::atomic<ULONG> references_{1};
};

class PropertyPagesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The record of page calls and the front end's script are shared between tests, so both are
    // emptied before anything is shown.
    ui_test::ToyPageCalls().calls.clear();
    ui::HeadlessFrontEnd::Instance().ClearScript();
    com::RegisterBuiltinClasses(ui_test::kToyPageClass);
  }
  void TearDown() override {
    com::RemoveBuiltinClasses(ui_test::kToyPageClass);
    EngineTest::TearDown();
  }
};

TEST_F(PropertyPagesTest, AnswersAndLogsEachKindOfObject) {
  struct Case {
    const char* name;
    bool object;
    bool specifies;
    std::vector<CLSID> pages;
    HRESULT result;
    const char* line;
    bool shown;
  };
  const Case cases[] = {
      {"no object", false, false, {}, E_POINTER, "ShowPropertyPages: NULL ppointer as input", false},
      {"no pages interface",
       true,
       false,
       {},
       S_FALSE,
       "ShowPropertyPages: ISpecifyPropertyPages is not supported by this pin",
       false},
      {"an empty list", true, true, {}, S_FALSE, "ShowPropertyPages: Less then zero property pages counter (0)", false},
      {"a page",
       true,
       true,
       {ui_test::CLSID_ToyPage},
       S_OK,
       "ShowPropertyPages: Call the property pages (result 0x0)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_test::ToyPageCalls().calls.clear();
    std::atomic<bool> gone{false};
    auto* object = c.object ? new PagedObject(c.specifies, c.pages, &gone) : nullptr;
    EXPECT_EQ(engine::CGraphBuilder::ShowPropertyPages(object, nullptr), c.result);
    // The log keeps growing over the cases. This check still tells them apart because the four
    // expected lines all differ.
    EXPECT_NE(LogText().find(c.line), std::string::npos);
    EXPECT_EQ(!ui_test::ToyPageCalls().calls.empty(), c.shown);
    if (object) object->Release();
    // The test has just given up its own reference, so a set flag proves that the synchronous call
    // released whatever it took.
    EXPECT_TRUE(!object || gone);
  }
  EXPECT_NE(LogText().find("ShowPropertyPages: ISpecifyPropertyPages is supported"), std::string::npos);
}

TEST_F(PropertyPagesTest, TheAsyncFormHoldsItsOwnReference) {
  std::atomic<bool> gone{false};
  auto* object = new PagedObject(true, {ui_test::CLSID_ToyPage}, &gone);
  EXPECT_EQ(engine::CGraphBuilder::ShowPropertyPagesAsync(object), S_OK);
  // The creator's reference goes right after the call returns, possibly while the page is still on
  // display. From here on only a reference taken by the asynchronous call can keep the object
  // alive.
  object->Release();
  // Waiting for the object's end comes before reading the record, as the page runs on another
  // thread and its calls may still be arriving until then.
  EXPECT_TRUE(orvatest::WaitUntil([&] { return gone.load(); })) << "the frame's thread never let go";
  EXPECT_EQ(ui_test::ToyPageCalls().calls,
            (std::vector<std::string>{"Connect", "Activate", "Deactivate", "Disconnect"}));
}

}  // namespace
}  // namespace enginetest
