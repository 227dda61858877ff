// What the filters' property pages share: the page list of a filter with
// one page, connecting to an interface of the page's object, reading and
// writing ICodecAPI values, and reading typed numbers from edits by the C
// formatter's rules (text that does not parse gives 0).
//
// The helpers keep no state; a page calls them on its window thread, and its
// own threads may read values through them too.
#pragma once

#include <string>

#include "com/codecapi.h"
#include "com/comptr.h"
#include "com/unknown.h"
#include "strmbase/cprop.h"
#include "strmbase/stream_interfaces.h"
#include "winbase/types.h"

// Fills `pages` with the one page, in a CoTaskMemAlloc block the caller
// frees: E_POINTER for null, E_OUTOFMEMORY (no pages) when the block cannot
// be allocated (ISpecifyPropertyPages::GetPages).
HRESULT GetSinglePropertyPage(REFCLSID page, CAUUID* pages);

// The page's query for an interface of its object: E_POINTER for a null
// object, E_NOINTERFACE when the object refuses, E_FAIL when it answers null.
HRESULT QueryPageInterface(IUnknown* object, REFIID iid, void** out);

template <class Interface>
HRESULT QueryPageInterface(IUnknown* object, Interface** out) {
  return QueryPageInterface(object, com::IidOf<Interface>(), reinterpret_cast<void**>(out));
}

// A property's value as a number (integers, VT_BOOL as 1 or 0); 0 when it
// cannot be read.
LONGLONG ReadCodecNumber(ICodecAPI* api, const GUID& id);
// A property's text; empty when it cannot be read or is no text.
std::wstring ReadCodecText(ICodecAPI* api, const GUID& id);
// Sets a number as a VARIANT of `type` (VT_I4, VT_INT, VT_UI4, VT_I8, VT_BOOL: non-zero is VARIANT_TRUE).
HRESULT WriteCodecNumber(ICodecAPI* api, const GUID& id, VARTYPE type, LONGLONG value);
HRESULT WriteCodecText(ICodecAPI* api, const GUID& id, const std::wstring& text);

// An edit's text, at most `limit` characters.
std::wstring DialogItemText(HWND dialog, int id, int limit = 1024);
// Numbers as "%d", "%u" and "%I64d" read them: leading blanks, a sign, digits; 0 without digits.
LONG ParseSignedText(const std::wstring& text);
ULONG ParseUnsignedText(const std::wstring& text);
LONGLONG ParseInt64Text(const std::wstring& text);
// Shows a number in a control as "%d" (or "%I64d").
void SetDialogItemNumber(HWND dialog, int id, LONGLONG value);

// A page whose every command (a click, a choice, typing) marks it dirty and
// tells the page site; WM_INITDIALOG answers TRUE. The notifications its own
// writes raise while it fills its controls at activation change nothing, so
// they leave it clean.
class CCommandDirtyPage : public CBasePropertyPage {
 public:
  using CBasePropertyPage::CBasePropertyPage;
  HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_filling = false;
};

// A page that holds one interface of its object from connect to disconnect
// (E_UNEXPECTED for a disconnect without one).
template <class Interface, class Base = CCommandDirtyPage>
class CInterfacePage : public Base {
 public:
  using Base::Base;
  HRESULT OnConnect(IUnknown* object) override { return QueryPageInterface(object, &m_object); }
  HRESULT OnDisconnect() override {
    if (!m_object) return E_UNEXPECTED;
    m_object.Release();
    return S_OK;
  }

 protected:
  CComPtr<Interface> m_object;
};
