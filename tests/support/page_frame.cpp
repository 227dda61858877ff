/*
 * Shows a property page in its frame without a screen, lets a test press buttons and read controls
 * there, and provides the object whose properties the page edits. ShowPage leaves a script with
 * the headless front end and then stays inside OleCreatePropertyFrame, whose modal loop runs the
 * script with the two windows; the script has to end the frame with Ok or Cancel. RecordingObject
 * answers the page's reads from `values` and logs its writes in `sets`, both under lock_, so a
 * test can compare them afterwards.
 */
#include "page_frame.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <span>

#include "com/bstr.h"
#include "com/builtin_classes.h"
#include "com/cocreate.h"
#include "com/cunknown.h"
#include "com/taskmem.h"
#include "ui/dialogs.h"
#include "ui/headless.h"
#include "ui/property_frame.h"
#include "winbase/window.h"

namespace pages_test {
namespace {

void PressButton(const PageWindows& windows, int id) {
  // Posted, so the command waits in the queue and the frame does not close under a script that is
  // still using its windows.
  PostMessageW(windows.frame, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

}  // namespace

void PageTest::SetUp() {
  CoInitialize(nullptr);
  // The front end is one shared instance, so a script left by an earlier test is dropped here, and
  // again in TearDown.
  ui::HeadlessFrontEnd::Instance().ClearScript();
  ui::SetHeadlessFrameApplies(true);
}

void PageTest::TearDown() {
  ui::HeadlessFrontEnd::Instance().ClearScript();
  CoUninitialize();
}

CComPtr<IUnknown> MakeObject(com::NewObjectFunction create) {
  HRESULT hr = S_OK;
  CUnknown* made = create(nullptr, &hr);
  IUnknown* unknown = nullptr;
  if (made) made->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  CComPtr<IUnknown> object;
  // Attach takes over the reference that the query handed out, without adding another. When
  // nothing was made, `unknown` is null and the result is empty.
  object.Attach(unknown);
  return object;
}

HRESULT ShowPage(IUnknown* object, const com::ClassEntry& page, const PageScript& script) {
  const std::span<const com::ClassEntry> pages(&page, 1);
  com::RegisterBuiltinClasses(pages);
  auto& headless = ui::HeadlessFrontEnd::Instance();
  if (script) {
    headless.SetModalScript([&](HWND frame) {
      // Only the frame's loop runs the script (choosers run loops of their own).
      if (!GetDlgItem(frame, kFrameApplyId)) return;
      // The page is taken to be the last window that ChildWindows lists for the frame, so it has
      // to come after the frame's own controls.
      script({frame, winbase::ChildWindows(frame).back()});
    });
  }
  const HRESULT hr = OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, &object, 1, &page.clsid, 0, 0, nullptr);
  // The script refers to this call's arguments, so it must be gone before ShowPage returns; a
  // later frame would otherwise run it.
  headless.SetModalScript(nullptr);
  com::RemoveBuiltinClasses(pages);
  return hr;
}

void Ok(const PageWindows& windows) { PressButton(windows, IDOK); }
void Cancel(const PageWindows& windows) { PressButton(windows, IDCANCEL); }
void PressApply(const PageWindows& windows) {
  // Sent, unlike OK and Cancel: the frame has handled the command when this returns, so a script
  // can look at the outcome in its next statement.
  SendMessageW(windows.frame, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(kFrameApplyId), BN_CLICKED), 0);
}
bool ApplyEnabled(const PageWindows& windows) { return IsWindowEnabled(GetDlgItem(windows.frame, kFrameApplyId)); }

std::wstring Text(HWND page, int id) {
  wchar_t text[1100] = {};
  // The size includes the terminating zero, so a longer text comes back cut to 1099 characters.
  GetDlgItemTextW(page, id, text, 1100);
  return text;
}

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
int Selection(HWND page, int id) { return static_cast<int>(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0)); }

std::vector<std::wstring> ListEntries(HWND page, int id) {
  std::vector<std::wstring> entries;
  // On failure the count is CB_ERR, which is -1; the loop then does not run and the list is empty.
  const auto count = SendDlgItemMessageW(page, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // CB_GETLBTEXT is not told the size of the buffer, so entries must stay below 256 characters.
    wchar_t text[256] = {};
    SendDlgItemMessageW(page, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    entries.emplace_back(text);
  }
  return entries;
}

// The type picks the union member: a VT_BOOL of 5 becomes VARIANT_TRUE, VT_I8 keeps 64 bits, and
// other types keep the low 32. The entry also makes the property exist: without one, IsSupported
// answers S_FALSE and GetValue E_INVALIDARG.
void RecordingObject::SetNumber(const GUID& id, VARTYPE type, LONGLONG value) {
  std::lock_guard<std::mutex> guard(lock_);
  CComVariant v;
  v.vt = type;
  if (type == VT_BOOL) {
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (type == VT_I8) {
    v.llVal = value;
  } else {
    v.lVal = static_cast<LONG>(value);
  }
  values[id] = v;
}

void RecordingObject::SetText(const GUID& id, const std::wstring& text) {
  std::lock_guard<std::mutex> guard(lock_);
  values[id] = CComVariant(text.c_str());
}

// The pointer leads into `sets` and holds only until the next SetValue, which may move the
// elements.
const SetCall* RecordingObject::LastSet(const GUID& id) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (auto it = sets.rbegin(); it != sets.rend(); ++it) {
    if (it->id == id) return &*it;
  }
  return nullptr;
}

// IUnknown goes through ICodecAPI, as in Unknown(), so the object has one identity. No reference
// is counted, as AddRef and Release return fixed numbers: the object's owner must keep it alive
// while a page uses it.
HRESULT RecordingObject::QueryInterface(REFIID iid, void** object) {
  if (iid == IID_IUnknown || iid == IID_ICodecAPI) {
    *object = static_cast<ICodecAPI*>(this);
  } else if (iid == IID_IFileSinkFilter) {
    *object = static_cast<IFileSinkFilter*>(this);
  } else if (iid == IID_ISinkMode) {
    *object = static_cast<ISinkMode*>(this);
  } else if (iid == IID_IMP4MuxInternal) {
    *object = static_cast<IMP4MuxInternal*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

HRESULT RecordingObject::IsSupported(const GUID* api) {
  std::lock_guard<std::mutex> guard(lock_);
  return values.count(*api) ? S_OK : S_FALSE;
}

HRESULT RecordingObject::GetValue(const GUID* api, VARIANT* value) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = values.find(*api);
  if (found == values.end()) return E_INVALIDARG;
  return VariantCopy(value, &found->second);
}

HRESULT RecordingObject::SetValue(const GUID* api, VARIANT* value) {
  std::lock_guard<std::mutex> guard(lock_);
  SetCall call{*api, value->vt, 0, {}};
  if (value->vt == VT_BSTR) {
    call.text = value->bstrVal ? value->bstrVal : L"";
  } else if (value->vt == VT_I8) {
    call.number = value->llVal;
  } else if (value->vt == VT_BOOL) {
    // Only VARIANT_TRUE (-1) is logged as 1, so a page that stores a plain 1 shows up as 0.
    call.number = value->boolVal == VARIANT_TRUE ? 1 : 0;
  } else {
    call.number = value->lVal;
  }
  // Logged before the refusal, so `sets` holds refused attempts too. A property missing from
  // `values` is logged and answered with S_OK, but does not become supported.
  sets.push_back(call);
  if (refused.count(*api)) return E_FAIL;
  if (values.count(*api)) VariantCopy(&values[*api], value);
  return S_OK;
}

HRESULT RecordingObject::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) {
  fileName = name ? name : L"";
  return S_OK;
}

HRESULT RecordingObject::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE*) {
  // The caller frees the name with CoTaskMemFree. The extra character is the terminating zero, so
  // an empty name still gives a valid string.
  const size_t bytes = (fileName.size() + 1) * sizeof(wchar_t);
  *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  std::wmemcpy(*name, fileName.c_str(), fileName.size() + 1);
  return S_OK;
}

HRESULT RecordingObject::SetLiveMode(BOOL on) {
  live = on;
  return S_OK;
}

HRESULT RecordingObject::GetLiveMode(BOOL* on) {
  *on = live;
  return S_OK;
}

HRESULT RecordingObject::GetAudioDelay(LONG* milliseconds) {
  *milliseconds = 0;
  return S_OK;
}

}  // namespace pages_test
