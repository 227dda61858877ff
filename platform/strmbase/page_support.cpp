/*
 * Gives property pages their shared plumbing: interface queries, codec values moved in and out of
 * VARIANTs, numbers parsed from edit text, and dirty tracking. The readers turn failure into 0 or
 * empty text, so a caller cannot tell an unreadable value from a real 0. CCommandDirtyPage raises
 * m_filling around the base activation so that OnReceiveMessage can tell the page's own writes
 * from the user's.
 */
#include "strmbase/page_support.h"

#include <cwchar>
#include <vector>

#include "com/bstr.h"
#include "com/taskmem.h"
#include "ui/dialogs.h"

HRESULT GetSinglePropertyPage(REFCLSID page, CAUUID* pages) {
  if (!pages) return E_POINTER;
  // Set before the allocation, so a failure leaves an empty list.
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = page;
  pages->cElems = 1;
  return S_OK;
}

HRESULT QueryPageInterface(IUnknown* object, REFIID iid, void** out) {
  *out = nullptr;
  if (!object) return E_POINTER;
  if (FAILED(object->QueryInterface(iid, out))) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  return *out ? S_OK : E_FAIL;
}

LONGLONG ReadCodecNumber(ICodecAPI* api, const GUID& id) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(api->GetValue(&id, &value))) return 0;
  LONGLONG number = 0;
  switch (value.vt) {
    case VT_I4:
    case VT_INT: number = value.lVal; break;
    case VT_UI4:
    // Reading through ulVal keeps large values positive: 0xFFFFFFFF gives 4294967295, not -1.
    case VT_UINT: number = value.ulVal; break;
    case VT_I8:
    case VT_UI8: number = value.llVal; break;
    case VT_BOOL: number = value.boolVal == VARIANT_TRUE ? 1 : 0; break;
    default: break;
  }
  VariantClear(&value);
  return number;
}

std::wstring ReadCodecText(ICodecAPI* api, const GUID& id) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(api->GetValue(&id, &value))) return {};
  // The text is copied before VariantClear frees the BSTR; a null BSTR counts as empty.
  std::wstring text = value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L"";
  VariantClear(&value);
  return text;
}

HRESULT WriteCodecNumber(ICodecAPI* api, const GUID& id, VARTYPE type, LONGLONG number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = type;
  if (type == VT_BOOL) {
    value.boolVal = number ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (type == VT_I8 || type == VT_UI8) {
    value.llVal = number;
  } else {
    // Only the low 32 bits are kept. For VT_UI4, 4294967295 is stored as -1, the same bits ulVal
    // reads back.
    value.lVal = static_cast<LONG>(number);
  }
  return api->SetValue(&id, &value);
}

HRESULT WriteCodecText(ICodecAPI* api, const GUID& id, const std::wstring& text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text.c_str());
  if (!value.bstrVal) return E_OUTOFMEMORY;
  const HRESULT hr = api->SetValue(&id, &value);
  // The BSTR still belongs to this function after SetValue and is freed on success and failure
  // alike.
  VariantClear(&value);
  return hr;
}

std::wstring DialogItemText(HWND dialog, int id, int limit) {
  // One extra character holds the terminator, and the zero fill makes a failed read come back as
  // empty text.
  std::vector<wchar_t> buffer(static_cast<size_t>(limit) + 1, L'\0');
  GetDlgItemTextW(dialog, id, buffer.data(), limit + 1);
  return buffer.data();
}

LONG ParseSignedText(const std::wstring& text) {
  int value = 0;
  return std::swscanf(text.c_str(), L"%d", &value) == 1 ? value : 0;
}

ULONG ParseUnsignedText(const std::wstring& text) {
  unsigned value = 0;
  // Parsing stops at the first character that does not fit, so "12abc" gives 12. A minus sign
  // wraps: "-5" gives 4294967291.
  return std::swscanf(text.c_str(), L"%u", &value) == 1 ? value : 0;
}

LONGLONG ParseInt64Text(const std::wstring& text) {
  long long value = 0;
  return std::swscanf(text.c_str(), L"%lld", &value) == 1 ? value : 0;
}

void SetDialogItemNumber(HWND dialog, int id, LONGLONG value) {
  SetDlgItemTextW(dialog, id, std::to_wstring(value).c_str());
}

HRESULT CCommandDirtyPage::Activate(HWND parent, const RECT* rect, BOOL modal) {
  // Controls send their change notifications while they are being written, so the flag has to
  // cover the whole base call.
  m_filling = true;
  const HRESULT hr = CBasePropertyPage::Activate(parent, rect, modal);
  m_filling = false;
  return hr;
}

INT_PTR CCommandDirtyPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND) {
    if (!m_filling) SetDirty();
    // Commands end here and do not reach the base class, even while the page is filling.
    return TRUE;
  }
  return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
