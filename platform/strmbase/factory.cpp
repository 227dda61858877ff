/*
 * Turns a module's template table into class objects, load and unload calls, and registration.
 * Registration has two halves: RegisterServers records the COM classes, and RegisterFilters passes
 * the setup data to the filter mapper, which WithFilterMapper creates for the length of one call.
 * Each loop stops at the first failure, and entries already handled stay as they are.
 */
#include "strmbase/factory.h"

#include <string>

#include "com/classfactory.h"
#include "com/cocreate.h"
#include "com/inprocserver.h"
#include "strmbase/uuids.h"

namespace {

// The filter mapper answers this when asked to remove a filter it does not know.
constexpr HRESULT kFilterNotRegistered = static_cast<HRESULT>(0x80070002);

// Runs `use` with a new CLSID_FilterMapper2, inside COM on this thread.
template <class Use>
HRESULT WithFilterMapper(Use use) {
  const HRESULT coInit = CoInitialize(nullptr);
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  if (SUCCEEDED(hr)) {
    hr = use(mapper);
    mapper->Release();
  }
  // CoInitialize must be balanced whenever it succeeds, S_FALSE included. It fails if the thread
  // already runs in another apartment model; COM is usable then, so the work goes on without a
  // matching CoUninitialize. The mapper is released before this point because COM must still be up
  // for that.
  if (SUCCEEDED(coInit)) CoUninitialize();
  return hr;
}

bool HasFilters(const CFactoryTemplate* templates, int count) {
  for (int i = 0; i < count; ++i) {
    if (templates[i].m_pAMovieSetup_Filter) return true;
  }
  return false;
}

HRESULT RegisterFilters(const CFactoryTemplate* templates, int count, BOOL doRegister) {
  // A module of plain COM classes registers without needing the mapper at all.
  if (!HasFilters(templates, count)) return S_OK;
  return WithFilterMapper([&](IFilterMapper2* mapper) {
    for (int i = 0; i < count; ++i) {
      // Entries without setup data answer S_FALSE, which FAILED doesn't catch, so the loop moves
      // on to the next one.
      const HRESULT hr = AMovieSetupRegisterFilter2(templates[i].m_pAMovieSetup_Filter, mapper, doRegister);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT RegisterServers(const CFactoryTemplate* templates, int count, const std::wstring& modulePath, BOOL doRegister) {
  for (int i = 0; i < count; ++i) {
    const CFactoryTemplate& entry = templates[i];
    const HRESULT hr = doRegister ? com::RegisterInprocServer(*entry.m_ClsID, entry.m_Name, modulePath)
                                  : com::UnregisterInprocServer(*entry.m_ClsID);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* setup, IFilterMapper2* mapper, BOOL doRegister) {
  if (!setup) return S_FALSE;
  if (!mapper) return E_POINTER;
  // Remove any earlier registration first: pins that are gone must not stay.
  HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
  if (doRegister) {
    REGFILTER2 data{};
    // Version 1 of REGFILTER2 describes the pins through cPins and rgPins, the form the setup data
    // has.
    data.dwVersion = 1;
    data.dwMerit = setup->dwMerit;
    data.cPins = setup->nPins;
    data.rgPins = setup->lpPin;
    // Overwrites the result of the removal above, so when registering only this call decides the
    // outcome.
    hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                &data);
  }
  // Makes removal repeatable: unregistering a filter the mapper doesn't know counts as success.
  return hr == kFilterNotRegistered ? S_OK : hr;
}

namespace strmbase {

HRESULT GetTemplateClassObject(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid,
                               void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (int i = 0; i < count; ++i) {
    const CFactoryTemplate& entry = templates[i];
    // The first entry with a matching CLSID wins; a later duplicate is never reached.
    if (!entry.IsClassID(clsid)) continue;
    const com::ClassEntry classEntry{clsid, entry.m_Name, entry.m_lpfnNew};
    return com::GetClassObject({&classEntry, 1}, clsid, iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void InitTemplates(const CFactoryTemplate* templates, int count, BOOL loading) {
  for (int i = 0; i < count; ++i) {
    // Each routine gets its own entry's CLSID, so one function can serve several entries.
    if (templates[i].m_lpfnInit) templates[i].m_lpfnInit(loading, templates[i].m_ClsID);
  }
}

HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, const std::wstring& modulePath, BOOL doRegister) {
  if (doRegister) {
    const HRESULT hr = RegisterServers(templates, count, modulePath, TRUE);
    if (FAILED(hr)) return hr;
    // Filters come after their classes here and go before them when unregistering, so the mapper
    // doesn't list a filter whose class is not registered.
    return RegisterFilters(templates, count, TRUE);
  }
  const HRESULT hr = RegisterFilters(templates, count, FALSE);
  if (FAILED(hr)) return hr;
  return RegisterServers(templates, count, modulePath, FALSE);
}

HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, BOOL doRegister) {
  if (!setup) return S_FALSE;
  return WithFilterMapper(
      [&](IFilterMapper2* mapper) { return AMovieSetupRegisterFilter2(setup, mapper, doRegister); });
}

}  // namespace strmbase
