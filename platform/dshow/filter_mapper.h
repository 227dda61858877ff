// The filter mapper (CLSID_FilterMapper2): registers filters with their
// merit, pins and media types in the registry store (filter_registry.h), for
// intelligent connect and for modules' registration.
#pragma once

#include "com/cunknown.h"
#include "strmbase/mapper.h"

namespace dshow {

class CFilterMapper final : public CUnknown, public IFilterMapper2 {
 public:
  explicit CFilterMapper(IUnknown* outer);
  DECLARE_IUNKNOWN

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Categories of their own are not kept: E_NOTIMPL.
  HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override;
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the filter is not registered.
  HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) override;
  // Versions 1 and 2 of REGFILTER2 (E_INVALIDARG otherwise); mediums are not
  // kept. No moniker is made: *moniker, when asked for, is null.
  HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                         LPCOLESTR instance, const REGFILTER2* data) override;
  // Monikers are not offered yet: E_NOTIMPL. Intelligent connect searches
  // through FindFiltersTaking (filter_registry.h).
  HRESULT EnumMatchingFilters(IEnumMoniker** enumerator, DWORD flags, BOOL exactMatch, DWORD merit,
                              BOOL inputNeeded, DWORD inputTypeCount, const GUID* inputTypes,
                              const REGPINMEDIUM* inputMedium, const CLSID* inputPinCategory, BOOL render,
                              BOOL outputNeeded, DWORD outputTypeCount, const GUID* outputTypes,
                              const REGPINMEDIUM* outputMedium, const CLSID* outputPinCategory) override;
};

}  // namespace dshow
