// Factory templates: class objects from the table, init routines, and the
// registration of a filter's setup data with the mapper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/classfactory.h"
#include "strmbase/factory.h"
#include "test_filters.h"

namespace strmbasetest {
namespace {

CUnknown* CreateTransform(IUnknown*, HRESULT*) { return new TestTransform; }

// A template's init routine is a plain function pointer and can carry no state, so the calls are
// recorded in a global. It outlives a single test, so a test that reads it clears it first.
std::vector<BOOL> g_initCalls;
void RecordInit(BOOL loading, const CLSID*) { g_initCalls.push_back(loading); }

const REGPINTYPES kVideo = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32};
const AMOVIESETUP_PIN kPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideo},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kVideo},
};
// The 2 must equal the number of entries in kPins. The registration passes the count and the array
// on separately, so nothing else ties them together.
const AMOVIESETUP_FILTER kSetup = {&CLSID_TestTransform, L"Test Transform", MERIT_UNLIKELY, 2, kPins};
const CFactoryTemplate kTemplates[] = {
    {L"Test Transform", &CLSID_TestTransform, CreateTransform, RecordInit, &kSetup},
};

// Records what the registration asks of the mapper.
class RecordingMapper : public CUnknown, public IFilterMapper2 {
 public:
  RecordingMapper() : CUnknown(L"RecordingMapper", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
  // Answers as a mapper that may not have the filter: until RegisterFilter has set `known`,
  // removal reports ERROR_FILE_NOT_FOUND as an HRESULT. The first registration in the test below
  // therefore goes through this failure and must carry on to RegisterFilter.
  HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR, REFCLSID filter) override {
    calls.push_back(L"unregister");
    EXPECT_EQ(*category, CLSID_LegacyAmFilterCategory);
    EXPECT_EQ(filter, CLSID_TestTransform);
    return known ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker**, const CLSID* category, LPCOLESTR,
                         const REGFILTER2* data) override {
    calls.push_back(L"register");
    EXPECT_EQ(filter, CLSID_TestTransform);
    EXPECT_EQ(std::wstring(name), L"Test Transform");
    EXPECT_EQ(*category, CLSID_LegacyAmFilterCategory);
    // A shallow copy: rgPins still points at the caller's pin array. That array is the static
    // kPins, so the pointer stays valid after the call and can be compared by address.
    registered = *data;
    known = true;
    return S_OK;
  }
  HRESULT EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                              const CLSID*, BOOL, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                              const CLSID*) override {
    return E_NOTIMPL;
  }

  std::vector<std::wstring> calls;
  REGFILTER2 registered{};
  bool known = false;
};

TEST(FactoryTemplates, ClassObjectsCreateTheTemplatesClasses) {
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(strmbase::GetTemplateClassObject(kTemplates, 1, CLSID_TestTransform, IID_IClassFactory,
                                             reinterpret_cast<void**>(&factory)),
            S_OK);
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  CLSID clsid{};
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestTransform);

  // CLSID_TestSource is a real class id but has no entry in kTemplates, so the lookup must fail
  // and leave the pointer null.
  CComPtr<IClassFactory> none;
  EXPECT_EQ(strmbase::GetTemplateClassObject(kTemplates, 1, CLSID_TestSource, IID_IClassFactory,
                                             reinterpret_cast<void**>(&none)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(none);
}

TEST(FactoryTemplates, InitRoutinesRunAtLoadAndUnload) {
  g_initCalls.clear();
  strmbase::InitTemplates(kTemplates, 1, TRUE);
  strmbase::InitTemplates(kTemplates, 1, FALSE);
  // Compares contents and order at once: one call with TRUE for loading, then one with FALSE for
  // unloading, and no further calls.
  EXPECT_EQ(g_initCalls, (std::vector<BOOL>{TRUE, FALSE}));
}

TEST(FactoryTemplates, SetupDataIsRegisteredAfterRemovingTheOldEntry) {
  auto* mapper = new RecordingMapper;
  // The object starts with no references, so `keep` holds the one that keeps it alive. The raw
  // pointer is used only to read the recorded fields and is valid as long as `keep` is.
  CComPtr<IFilterMapper2> keep(mapper);
  ASSERT_EQ(AMovieSetupRegisterFilter2(&kSetup, mapper, TRUE), S_OK);
  EXPECT_EQ(mapper->calls, (std::vector<std::wstring>{L"unregister", L"register"}));
  EXPECT_EQ(mapper->registered.dwVersion, 1u);
  EXPECT_EQ(mapper->registered.dwMerit, MERIT_UNLIKELY);
  EXPECT_EQ(mapper->registered.cPins, 2u);
  // Compares addresses, not contents: the pin table is handed over as it stands in the setup data.
  EXPECT_EQ(mapper->registered.rgPins, kPins);

  // Removing a filter the mapper does not know is no failure.
  mapper->known = false;
  // With `known` reset, UnregisterFilter returns the not-found error, which the FALSE (remove)
  // path must turn into S_OK. The call after it shows that a template without setup data gives
  // S_FALSE, a success code, rather than an error.
  EXPECT_EQ(AMovieSetupRegisterFilter2(&kSetup, mapper, FALSE), S_OK);
  EXPECT_EQ(AMovieSetupRegisterFilter2(nullptr, mapper, TRUE), S_FALSE);
}

}  // namespace
}  // namespace strmbasetest
