// Threads: everything here runs on the UI thread (OleCreatePropertyFrame
// moves there first). The page sites' reference counts are atomic, as pages
// may hold them on their own threads.
#include "ui/property_frame.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/taskmem.h"
#include "ui/dialogs.h"
#include "ui/front_end.h"
#include "ui/headless.h"
#include "ui/ui_thread.h"
#include "winbase/guid.h"
#include "winbase/text.h"

namespace ui {
namespace {

constexpr int kMargin = 7;        // pixels around the page
constexpr int kButtonWidth = 75;  // pixels
constexpr int kButtonHeight = 23;
constexpr int kGap = 6;
std::atomic<bool> g_headlessApplies{true};

struct FramePage {
  CComPtr<IPropertyPage> page;
  std::wstring title;
  SIZE size{};
};

// Lives on RunFrame's stack while the dialog runs; the page site refers to it, and FrameProc finds
// it through the window's user data.
struct Frame {
  std::vector<FramePage> pages;
  HWND window = nullptr;
  size_t shown = 0;
};

// One site serves all pages of a frame. Its count starts at 1 for RunFrame's own reference, which
// is given up at the end.
class PageSite final : public IPropertyPageSite {
 public:
  explicit PageSite(Frame& frame) : frame_(frame) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IPropertyPageSite) return E_NOINTERFACE;
    *object = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because the object may be gone after the decrement.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT OnStatusChange(DWORD flags) override {
    // The window is null until WM_INITDIALOG, so what pages report while MakePage sets them up is
    // ignored.
    if ((flags & PROPPAGESTATUS_DIRTY) && frame_.window) EnableWindow(GetDlgItem(frame_.window, kFrameApplyId), TRUE);
    return S_OK;
  }
  HRESULT GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = 0;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

  // The frame is gone: status changes are no longer shown.
  void Detach() { frame_.window = nullptr; }

 private:
  Frame& frame_;
  std::atomic<ULONG> references_{1};
};

SIZE LargestPage(const Frame& frame) {
  // Width and height are taken separately, from at least 200 x 100: pages of 300 x 80 and 150 x
  // 250 give 300 x 250.
  SIZE largest{200, 100};
  for (const FramePage& p : frame.pages) {
    largest.cx = std::max(largest.cx, p.size.cx);
    largest.cy = std::max(largest.cy, p.size.cy);
  }
  return largest;
}

void ShowPage(Frame& frame, size_t index) {
  for (size_t i = 0; i < frame.pages.size(); ++i) frame.pages[i].page->Show(i == index ? SW_SHOW : SW_HIDE);
  frame.shown = index;
}

// Applies every dirty page; false when one refused (the frame stays open then).
bool ApplyDirtyPages(Frame& frame) {
  // Stops at the first refusal: pages before it stay applied, those after it are not asked, and
  // the Apply button is left as it was.
  for (FramePage& p : frame.pages) {
    if (p.page->IsPageDirty() == S_OK && FAILED(p.page->Apply())) return false;
  }
  EnableWindow(GetDlgItem(frame.window, kFrameApplyId), FALSE);
  return true;
}

// Lays out the pages (a row of page buttons above them) and the buttons in pixels.
void LayOut(Frame& frame) {
  // Works downwards from the top margin. With two pages, the largest 300 x 200, the tab row takes
  // 23 + 6 = 29, the page rectangle is {7, 36, 307, 236}, the width is max(314, 250) = 314 and the
  // buttons start at 242.
  const SIZE page = LargestPage(frame);
  const int tabsHeight = frame.pages.size() > 1 ? kButtonHeight + kGap : 0;
  const RECT pageRect{kMargin, kMargin + tabsHeight, kMargin + page.cx, kMargin + tabsHeight + page.cy};
  for (size_t i = 0; i < frame.pages.size(); ++i) {
    // Every page is activated in the same rectangle, so ShowPage only has to show one and hide the
    // others.
    frame.pages[i].page->Activate(frame.window, &pageRect, TRUE);
    if (HWND tab = GetDlgItem(frame.window, kFrameFirstTabId + static_cast<int>(i))) {
      MoveWindow(tab, kMargin + static_cast<int>(i) * (kButtonWidth + kGap), kMargin, kButtonWidth, kButtonHeight,
                 TRUE);
    }
  }
  const int width = std::max<int>(pageRect.right + kMargin, 3 * (kButtonWidth + kGap) + kMargin);
  const int buttonsTop = pageRect.bottom + kGap;
  const int ids[] = {IDOK, IDCANCEL, kFrameApplyId};
  for (int i = 0; i < 3; ++i) {
    // Counted from the right edge: at width 314 the buttons start at 70, 151 and 232, and the last
    // ends at 307, one margin from the edge.
    const int left = width - kMargin - (3 - i) * kButtonWidth - (2 - i) * kGap;
    MoveWindow(GetDlgItem(frame.window, ids[i]), left, buttonsTop, kButtonWidth, kButtonHeight, TRUE);
  }
  SetWindowPos(frame.window, nullptr, 0, 0, width, buttonsTop + kButtonHeight + kMargin, SWP_NOMOVE | SWP_NOZORDER);
}

INT_PTR FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* frame = reinterpret_cast<Frame*>(lParam);
    // Set before LayOut, which passes the window to the pages as their parent; they are activated
    // there before ShowPage shows the first.
    frame->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    LayOut(*frame);
    ShowPage(*frame, 0);
    // Comes last, since a page that reports itself dirty while it is activated enables Apply.
    EnableWindow(GetDlgItem(window, kFrameApplyId), FALSE);
    return TRUE;
  }
  auto* frame = reinterpret_cast<Frame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that come before WM_INITDIALOG find no frame and are answered as not handled.
  if (!frame || message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id == IDOK) {
    if (ApplyDirtyPages(*frame)) EndDialog(window, IDOK);
  } else if (id == IDCANCEL) {
    EndDialog(window, IDCANCEL);
  } else if (id == kFrameApplyId) {
    ApplyDirtyPages(*frame);
  } else if (id >= kFrameFirstTabId && id < kFrameFirstTabId + static_cast<int>(frame->pages.size())) {
    ShowPage(*frame, static_cast<size_t>(id - kFrameFirstTabId));
  } else {
    return FALSE;
  }
  return TRUE;
}

DialogTemplate FrameTemplate(const std::wstring& caption, const Frame& frame) {
  DialogTemplate t;
  t.caption = caption.empty() ? L"Properties" : caption + L" Properties";
  t.cx = 200;  // laid out in pixels once the pages are known
  t.cy = 100;
  t.items = {{IDOK, WC_BUTTONW, L"OK", 0, 0, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
             {IDCANCEL, WC_BUTTONW, L"Cancel", 0, 0, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP},
             {kFrameApplyId, WC_BUTTONW, L"&Apply", 0, 0, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP}};
  if (frame.pages.size() > 1) {
    for (size_t i = 0; i < frame.pages.size(); ++i) {
      t.items.push_back({kFrameFirstTabId + static_cast<int>(i), WC_BUTTONW, frame.pages[i].title, 0, 0, 50, 14,
                         WS_CHILD | WS_VISIBLE});
    }
  }
  return t;
}

// Each step runs only if those before it succeeded, so hr keeps the first failure. A page that
// fails is dropped and the frame goes on with the rest.
bool MakePage(REFCLSID clsid, PageSite* site, ULONG objectCount, IUnknown** objects, FramePage* made) {
  HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, reinterpret_cast<void**>(&made->page));
  if (SUCCEEDED(hr)) hr = made->page->SetPageSite(site);
  if (SUCCEEDED(hr)) hr = made->page->SetObjects(objectCount, objects);
  PROPPAGEINFO info{};
  info.cb = sizeof info;
  if (SUCCEEDED(hr)) hr = made->page->GetPageInfo(&info);
  if (FAILED(hr)) {
    std::fprintf(stderr, "UI: the property page %s could not be made (0x%08X) and is left out\n",
                 winbase::GuidToStringA(clsid).c_str(), static_cast<unsigned>(hr));
    if (made->page) made->page->SetPageSite(nullptr);
    made->page.Release();
    return false;
  }
  // The strings are the caller's to free, so the title is copied first. The structure started
  // zeroed, so strings a page leaves unset are null, which CoTaskMemFree accepts.
  made->title = info.pszTitle ? info.pszTitle : L"";
  made->size = info.size;
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  return true;
}

HRESULT RunFrame(HWND owner, const std::wstring& caption, ULONG objectCount, IUnknown** objects, ULONG pageCount,
                 const CLSID* pages) {
  Frame frame;
  auto* site = new PageSite(frame);
  for (ULONG i = 0; i < pageCount; ++i) {
    FramePage made;
    if (MakePage(pages[i], site, objectCount, objects, &made)) frame.pages.push_back(std::move(made));
  }
  if (!frame.pages.empty()) {
    const DialogTemplate frameTemplate = FrameTemplate(caption, frame);
    auto& headless = HeadlessFrontEnd::Instance();
    // With no script set, this one supplies the answer to a headless frame by pressing OK or
    // Cancel. A script that is already set is left in place.
    if (&CurrentFrontEnd() == &headless && !headless.HasModalScript()) {
      const bool applies = g_headlessApplies.load();
      headless.SetModalScript([applies](HWND dialog) {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(applies ? IDOK : IDCANCEL), BN_CLICKED), 0);
      });
      DialogBoxIndirectParamW(nullptr, &frameTemplate, owner, &FrameProc, reinterpret_cast<LPARAM>(&frame));
      // Removed again so that it does not answer the next dialog.
      headless.SetModalScript(nullptr);
    } else {
      DialogBoxIndirectParamW(nullptr, &frameTemplate, owner, &FrameProc, reinterpret_cast<LPARAM>(&frame));
    }
  }
  // Comes before the pages are taken down, so a status change they report meanwhile finds no
  // window.
  site->Detach();
  for (FramePage& p : frame.pages) {
    // A page is deactivated while its objects and site are still set; both are then taken away
    // before its release below.
    p.page->Deactivate();
    p.page->SetObjects(0, nullptr);
    p.page->SetPageSite(nullptr);
  }
  frame.pages.clear();
  site->Release();
  // Also the answer after Cancel, or when no page could be made.
  return S_OK;
}

}  // namespace

void SetHeadlessFrameApplies(bool applies) { g_headlessApplies.store(applies); }

}  // namespace ui

HRESULT OleCreatePropertyFrame(HWND owner, UINT, UINT, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages, LCID, DWORD, void*) {
  if ((pageCount && !pages) || (objectCount && !objects)) return E_POINTER;
  HRESULT hr = S_OK;
  const std::wstring title = caption ? caption : L"";
  // The lambda captures by reference and hr is read right after, which relies on RunOnUiThread
  // returning only once the lambda has finished.
  const bool ran = ui::RunOnUiThread([&] { hr = ui::RunFrame(owner, title, objectCount, objects, pageCount, pages); });
  return ran ? hr : E_FAIL;
}
