/*
 * Implements a property page whose overrides write each call into one shared record, which the
 * tests read back through ToyPageCalls(). The class entry at the end lets the page be created by
 * CLSID.
 */
#include "toy_page.h"

namespace ui_test {
namespace {

class ToyPage final : public CBasePropertyPage {
 public:
  explicit ToyPage(IUnknown* outer)
      : CBasePropertyPage(L"toy page", outer,
                          ui::DialogTemplate{L"",
                                             150,
                                             60,
                                             WS_CHILD,
                                             0,
                                             L"MS Shell Dlg",
                                             8,
                                             {{kToyPageEdit, WC_EDITW, L"", 5, 5, 100, 14,
                                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER}}},
                          L"Main") {}

  HRESULT OnConnect(IUnknown*) override { return Record("Connect"); }
  HRESULT OnDisconnect() override { return Record("Disconnect"); }
  HRESULT OnActivate() override {
    // Lets a test check which thread the frame ran on.
    ToyPageCalls().activatedOn = std::this_thread::get_id();
    return Record("Activate");
  }
  HRESULT OnDeactivate() override { return Record("Deactivate"); }
  HRESULT OnApplyChanges() override { return Record("Apply"); }
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override {
    // Only the first change of a clean page is recorded; while m_bDirty is set, further typing
    // goes to the base class, so "abc" would log one "dirty".
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && !m_bDirty) {
      Record("dirty");
      SetDirty();
      return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
  }

 private:
  // Returns S_OK so that an override can record and succeed in one statement.
  static HRESULT Record(const char* call) {
    ToyPageCalls().calls.push_back(call);
    return S_OK;
  }
};

CUnknown* CreateToyPage(IUnknown* outer, HRESULT* hr) {
  *hr = S_OK;
  return new ToyPage(outer);
}

}  // namespace

// One record for the whole process, without a lock, and not cleared here: each test empties the
// calls itself.
ToyPageRecord& ToyPageCalls() {
  static ToyPageRecord record;
  return record;
}

const com::ClassEntry kToyPageClass[1] = {{CLSID_ToyPage, L"toy page", &CreateToyPage}};

}  // namespace ui_test
