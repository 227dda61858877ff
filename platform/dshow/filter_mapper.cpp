/*
 * Turns the COM structures that describe a filter into RegisteredFilter values and hands them to
 * the registry store. Registering converts the pins first and writes only when that succeeds;
 * unregistering derives the category and instance name the same way and deletes that entry. The
 * class holds no registrations itself, so FindFiltersTaking sees a newly registered filter only
 * through the store.
 */
#include "dshow/filter_mapper.h"

#include <new>
#include <string>

#include "dshow/filter_registry.h"
#include "strmbase/uuids.h"

namespace dshow {
namespace {

// Null picks the legacy category, the only one FindFiltersTaking reads from the store.
REFCLSID CategoryOrLegacy(const CLSID* category) { return category ? *category : CLSID_LegacyAmFilterCategory; }

// Registering and unregistering both name the entry here, so a filter registered with a null
// instance is found again under its CLSID text.
std::wstring InstanceOrClsid(LPCOLESTR instance, REFCLSID filter) {
  return instance ? std::wstring(instance) : winbase::GuidToString(filter);
}

// A null array yields no types even when the count is not zero, and a null GUID becomes GUID_NULL,
// which the search matches with anything.
std::vector<RegisteredPinType> TypesOf(UINT count, const REGPINTYPES* types) {
  std::vector<RegisteredPinType> converted;
  for (UINT i = 0; types && i < count; ++i) {
    converted.push_back(RegisteredPinType{types[i].clsMajorType ? *types[i].clsMajorType : GUID_NULL,
                                          types[i].clsMinorType ? *types[i].clsMinorType : GUID_NULL});
  }
  return converted;
}

// Version 1 pins carry separate booleans, folded here into the flag bits that version 2 passes
// directly; instances and category keep their defaults.
RegisteredPin PinOf(const REGFILTERPINS& pin) {
  RegisteredPin converted;
  if (pin.bRendered) converted.flags |= REG_PINFLAG_B_RENDERER;
  if (pin.bOutput) converted.flags |= REG_PINFLAG_B_OUTPUT;
  if (pin.bZero) converted.flags |= REG_PINFLAG_B_ZERO;
  if (pin.bMany) converted.flags |= REG_PINFLAG_B_MANY;
  converted.types = TypesOf(pin.nMediaTypes, pin.lpMediaType);
  return converted;
}

RegisteredPin PinOf(const REGFILTERPINS2& pin) {
  RegisteredPin converted;
  converted.flags = pin.dwFlags;
  converted.instances = pin.cInstances;
  converted.category = pin.clsPinCategory ? *pin.clsPinCategory : GUID_NULL;
  converted.types = TypesOf(pin.nMediaTypes, pin.lpMediaType);
  return converted;
}

// The pins of a version 1 or 2 registration; false for another version.
bool ReadPins(const REGFILTER2& data, std::vector<RegisteredPin>* pins) {
  // The version decides which union member of REGFILTER2 is valid; the two pin structures differ
  // in layout, so the wrong one would be misread.
  if (data.dwVersion == 1) {
    for (ULONG i = 0; data.rgPins && i < data.cPins; ++i) pins->push_back(PinOf(data.rgPins[i]));
    return true;
  }
  if (data.dwVersion == 2) {
    for (ULONG i = 0; data.rgPins2 && i < data.cPins2; ++i) pins->push_back(PinOf(data.rgPins2[i]));
    return true;
  }
  return false;
}

}  // namespace

CFilterMapper::CFilterMapper(IUnknown* outer) : CUnknown(L"Filter mapper", outer) {}

CUnknown* CFilterMapper::CreateInstance(IUnknown* outer, HRESULT*) { return new (std::nothrow) CFilterMapper(outer); }

HRESULT CFilterMapper::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IFilterMapper2) return GetInterface(static_cast<IFilterMapper2*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CFilterMapper::CreateCategory(REFCLSID, DWORD, LPCWSTR) { return E_NOTIMPL; }

HRESULT CFilterMapper::UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
  return DeleteFilterRegistration(CategoryOrLegacy(category), InstanceOrClsid(instance, filter));
}

HRESULT CFilterMapper::RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                      LPCOLESTR instance, const REGFILTER2* data) {
  if (moniker) *moniker = nullptr;
  if (!data) return E_POINTER;
  RegisteredFilter registration;
  registration.clsid = filter;
  registration.name = name ? name : L"";
  registration.merit = data->dwMerit;
  // Exceptions must not cross a COM call, so memory running out in here becomes E_OUTOFMEMORY.
  try {
    // Conversion precedes the write, which deletes the old entry, so an unsupported version leaves
    // an earlier registration intact.
    if (!ReadPins(*data, &registration.pins)) return E_INVALIDARG;
    return WriteFilterRegistration(CategoryOrLegacy(category), InstanceOrClsid(instance, filter), registration);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CFilterMapper::EnumMatchingFilters(IEnumMoniker** enumerator, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                           const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD, const GUID*,
                                           const REGPINMEDIUM*, const CLSID*) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  return E_NOTIMPL;
}

}  // namespace dshow
