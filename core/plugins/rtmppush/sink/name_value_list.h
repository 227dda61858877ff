// A typed name/value list: the arguments of an RTMP command as a host builds
// them, passed to the writer as an interface pointer in a VT_UNKNOWN VARIANT.
// A value may itself hold a list (a nested object).
//
// Threads: any; the list's own lock guards its entries.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/cunknown.h"
#include "com/guidliteral.h"
#include "com/variant.h"

ORVA_INTERFACE(INameValueList, "EA1D98DC-411C-42D1-89CB-1F93573E71A6") : public IUnknown {
  virtual HRESULT GetCount(LONG* count) = 0;
  // The entry's name (a new BSTR the caller frees) and a copy of its value
  // (the caller clears it); E_INVALIDARG for an index outside the list.
  virtual HRESULT GetEntry(LONG index, BSTR* name, VARIANT* value) = 0;
};

class CNameValueList : public CUnknown, public INameValueList {
 public:
  // A new list with one reference held by the caller (Release ends it).
  static CNameValueList* Create();
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Appends a copy of `value` under `name`.
  HRESULT Add(const wchar_t* name, const VARIANT& value);

  HRESULT GetCount(LONG* count) override;
  HRESULT GetEntry(LONG index, BSTR* name, VARIANT* value) override;

 private:
  CNameValueList() : CUnknown(L"CNameValueList", nullptr) {}

  std::mutex lock_;
  std::vector<std::pair<std::wstring, CComVariant>> entries_;
};
