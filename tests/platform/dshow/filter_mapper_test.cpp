// The filter mapper: registrations kept in the registry store, found again by
// media type and merit, removed; modules' registration through it.
#include <gtest/gtest.h>

#include "com/cocreate.h"
#include "dshow/filter_registry.h"
#include "graph_fixture.h"
#include "strmbase/factory.h"
#include "winbase/registry.h"

namespace dshowtest {
namespace {

using dshow::FindFiltersTaking;
using dshow::ReadFilterRegistrations;
using dshow::RegisteredFilter;
using dshow::RegisteredPinType;

// Made-up class ids; nothing is created from them, they serve only as keys for registrations.
inline constexpr CLSID CLSID_First = com::GuidLiteral("{6A1B2C3D-0000-4000-8000-000000000001}");
inline constexpr CLSID CLSID_Second = com::GuidLiteral("{6A1B2C3D-0000-4000-8000-000000000002}");
inline constexpr CLSID CLSID_Third = com::GuidLiteral("{6A1B2C3D-0000-4000-8000-000000000003}");
constexpr HRESULT kNotRegistered = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

class FilterMapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    // Each test counts what is registered, so entries left by an earlier one would spoil its
    // numbers.
    ClearFilterRegistrations();
    ASSERT_SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      reinterpret_cast<void**>(&mapper)));
  }
  void TearDown() override {
    // Must come before CoUninitialize. Left to the member's destructor, the release would happen
    // only after COM was shut down.
    mapper.Release();
    CoUninitialize();
  }

  // A transform from `input` to `output` (major type video), registration version 2.
  HRESULT RegisterTransform(REFCLSID clsid, DWORD merit, const GUID* input, const GUID* output) {
    // A null `input` or `output` leaves the subtype open, which makes the pin take any video.
    const REGPINTYPES inputType{&MEDIATYPE_Video, input};
    const REGPINTYPES outputType{&MEDIATYPE_Video, output};
    // Pin 0 has no flags and is the input; pin 1 is marked as the output. The records point at
    // locals of this function, so they are valid only until RegisterFilter returns.
    const REGFILTERPINS2 pins[] = {{0, 1, 1, &inputType, 0, nullptr, nullptr},
                                   {REG_PINFLAG_B_OUTPUT, 1, 1, &outputType, 0, nullptr, nullptr}};
    REGFILTER2 data{};
    // The version tells which pin records the structure points to: 2 means rgPins2, as filled in
    // below.
    data.dwVersion = 2;
    data.dwMerit = merit;
    data.cPins2 = 2;
    data.rgPins2 = pins;
    // With no category given, the registration lands in CLSID_LegacyAmFilterCategory, where the
    // tests look for it.
    return mapper->RegisterFilter(clsid, L"Transform", nullptr, nullptr, nullptr, &data);
  }

  // Keeps the order of the filters, so that comparing the result also checks the ranking.
  static std::vector<CLSID> Classes(const std::vector<RegisteredFilter>& filters) {
    std::vector<CLSID> classes;
    for (const RegisteredFilter& filter : filters) classes.push_back(filter.clsid);
    return classes;
  }

  CComPtr<IFilterMapper2> mapper;
};

TEST_F(FilterMapperTest, AModulesSetupDataIsKeptAsGivenAndRemovedAgain) {
  // What a module's factory template table registers (version 1 records).
  const REGPINTYPES audioIn{&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC};
  const REGPINTYPES videoIn{&MEDIATYPE_Video, &MEDIASUBTYPE_H264};
  // The four booleans are rendered, output, zero and many. The mapper stores them as flags: TRUE,
  // FALSE, FALSE, FALSE becomes B_RENDERER alone, and TRUE, FALSE, TRUE, TRUE becomes B_RENDERER,
  // B_ZERO and B_MANY, as checked below.
  const REGFILTERPINS pins[] = {
      {L"Audio", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &audioIn},
      {L"Video", TRUE, FALSE, TRUE, TRUE, nullptr, nullptr, 1, &videoIn},
  };
  const AMOVIESETUP_FILTER setup{&CLSID_First, L"Stream Writer", MERIT_DO_NOT_USE, 2, pins};
  ASSERT_EQ(strmbase::RegisterFilterSetup(&setup, TRUE), S_OK);

  const std::vector<RegisteredFilter> registered = ReadFilterRegistrations(CLSID_LegacyAmFilterCategory);
  ASSERT_EQ(registered.size(), 1u);
  const RegisteredFilter& writer = registered[0];
  EXPECT_EQ(writer.clsid, CLSID_First);
  EXPECT_EQ(writer.name, L"Stream Writer");
  EXPECT_EQ(writer.merit, MERIT_DO_NOT_USE);
  ASSERT_EQ(writer.pins.size(), 2u);
  EXPECT_EQ(writer.pins[0].flags, REG_PINFLAG_B_RENDERER);
  EXPECT_EQ(writer.pins[1].flags, REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY);
  ASSERT_EQ(writer.pins[1].types.size(), 1u);
  EXPECT_EQ(writer.pins[1].types[0].majorType, MEDIATYPE_Video);
  EXPECT_EQ(writer.pins[1].types[0].subType, MEDIASUBTYPE_H264);

  ASSERT_EQ(strmbase::RegisterFilterSetup(&setup, FALSE), S_OK);
  EXPECT_TRUE(ReadFilterRegistrations(CLSID_LegacyAmFilterCategory).empty());
  // The setup data was already removed, so a second removal through the mapper must report that
  // nothing is there.
  EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, CLSID_First), kNotRegistered);
}

TEST_F(FilterMapperTest, RegisteringAgainReplacesTheEarlierPins) {
  ASSERT_EQ(RegisterTransform(CLSID_First, MERIT_NORMAL, &MEDIASUBTYPE_H264, &MEDIASUBTYPE_YUY2), S_OK);
  const REGPINTYPES only{&MEDIATYPE_Audio, nullptr};
  const REGFILTERPINS2 pin{0, 1, 1, &only, 0, nullptr, nullptr};
  REGFILTER2 data{};
  data.dwVersion = 2;
  data.dwMerit = MERIT_UNLIKELY;
  data.cPins2 = 1;
  data.rgPins2 = &pin;
  // Same class and same category as before, so this overwrites the entry and does not add a second
  // one.
  ASSERT_EQ(mapper->RegisterFilter(CLSID_First, L"Again", nullptr, nullptr, nullptr, &data), S_OK);

  const std::vector<RegisteredFilter> registered = ReadFilterRegistrations(CLSID_LegacyAmFilterCategory);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].merit, MERIT_UNLIKELY);
  // The first registration had two pins and this one has one. A count of 2 would mean that the old
  // output pin was left behind in the store.
  ASSERT_EQ(registered[0].pins.size(), 1u);
  EXPECT_EQ(registered[0].pins[0].types[0].subType, GUID_NULL);  // a missing subtype means any
}

TEST_F(FilterMapperTest, OtherCategoriesAndInstanceNamesAreKeptApart) {
  REGFILTER2 data{};
  data.dwVersion = 1;
  data.dwMerit = MERIT_DO_NOT_USE;
  ASSERT_EQ(mapper->RegisterFilter(CLSID_First, L"Encoder", nullptr, &CLSID_VideoCompressorCategory, L"Encoder",
                                   &data),
            S_OK);
  EXPECT_TRUE(ReadFilterRegistrations(CLSID_LegacyAmFilterCategory).empty());
  EXPECT_EQ(ReadFilterRegistrations(CLSID_VideoCompressorCategory).size(), 1u);
  // The instance name is part of the key. Without one the mapper looks under the class id, where
  // nothing was stored, so the entry named "Encoder" stays until the next line names it.
  EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, nullptr, CLSID_First), kNotRegistered);
  EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoCompressorCategory, L"Encoder", CLSID_First), S_OK);
}

TEST_F(FilterMapperTest, RefusesRegistrationsItCannotRead) {
  REGFILTER2 data{};
  // A version with no known pin layout must be refused before anything is written; the empty list
  // at the end checks that neither failed call left a partial entry.
  data.dwVersion = 3;
  EXPECT_EQ(mapper->RegisterFilter(CLSID_First, L"Future", nullptr, nullptr, nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(mapper->RegisterFilter(CLSID_First, L"Nothing", nullptr, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_TRUE(ReadFilterRegistrations(CLSID_LegacyAmFilterCategory).empty());
}

TEST_F(FilterMapperTest, IntelligentConnectFindsFittingFiltersByFallingMerit) {
  ASSERT_EQ(RegisterTransform(CLSID_First, MERIT_NORMAL, &MEDIASUBTYPE_H264, &MEDIASUBTYPE_YUY2), S_OK);
  ASSERT_EQ(RegisterTransform(CLSID_Second, MERIT_PREFERRED, nullptr, &MEDIASUBTYPE_YUY2), S_OK);  // any video
  // Fits H.264 as well as the first filter does, but its merit keeps it out of every expected list
  // below.
  ASSERT_EQ(RegisterTransform(CLSID_Third, MERIT_DO_NOT_USE, &MEDIASUBTYPE_H264, &MEDIASUBTYPE_YUY2), S_OK);

  // `offered` lists the types an output pin proposes, and a filter fits when it takes at least one
  // of them. For AVC1 the first filter drops out, because it takes H.264 only, while the second
  // takes any video and stays. GUID_NULL in an offer fits every type.
  struct Case {
    const char* what;
    std::vector<RegisteredPinType> offered;
    std::vector<CLSID> expected;
  };
  // The system converters take any video, at merits just below normal and just above unlikely.
  const Case cases[] = {
      {"H.264", {{MEDIATYPE_Video, MEDIASUBTYPE_H264}}, {CLSID_Second, CLSID_First, CLSID_AVIDec, CLSID_Colour}},
      {"other video", {{MEDIATYPE_Video, MEDIASUBTYPE_AVC1}}, {CLSID_Second, CLSID_AVIDec, CLSID_Colour}},
      {"audio", {{MEDIATYPE_Audio, MEDIASUBTYPE_AAC}}, {}},
      {"unnamed types", {{GUID_NULL, GUID_NULL}}, {CLSID_Second, CLSID_First, CLSID_AVIDec, CLSID_Colour}},
      {"one of several", {{MEDIATYPE_Audio, MEDIASUBTYPE_AAC}, {MEDIATYPE_Video, MEDIASUBTYPE_H264}},
       {CLSID_Second, CLSID_First, CLSID_AVIDec, CLSID_Colour}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Classes(FindFiltersTaking(c.offered, true)), c.expected);
  }
}

TEST_F(FilterMapperTest, TheStoreOverridesThePlatformsOwnRegistration) {
  // The colour converter registered anew: preferred, and for H.264 only.
  ASSERT_EQ(RegisterTransform(CLSID_Colour, MERIT_PREFERRED, &MEDIASUBTYPE_H264, &MEDIASUBTYPE_YUY2), S_OK);
  // Normally the converter comes last, behind CLSID_AVIDec; its stored merit now puts it first.
  EXPECT_EQ(Classes(FindFiltersTaking({{MEDIATYPE_Video, MEDIASUBTYPE_H264}}, true)),
            (std::vector<CLSID>{CLSID_Colour, CLSID_AVIDec}));
  // The platform's own entry would take any video, YUY2 included. That the converter is missing
  // here shows that the stored entry replaces it and is not merged with it.
  EXPECT_EQ(Classes(FindFiltersTaking({{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}, true)),
            std::vector<CLSID>{CLSID_AVIDec});
}

TEST_F(FilterMapperTest, ADamagedRegistrationIsLeftOutAndTheOthersStillFound) {
  ASSERT_EQ(RegisterTransform(CLSID_First, MERIT_NORMAL, &MEDIASUBTYPE_H264, &MEDIASUBTYPE_YUY2), S_OK);
  ASSERT_EQ(RegisterTransform(CLSID_Second, MERIT_NORMAL, &MEDIASUBTYPE_H264, &MEDIASUBTYPE_YUY2), S_OK);
  // The store's layout: category, then instance, which is the class id when no name was given,
  // then the pins as three-digit numbers. "000" is the first pin.
  const std::wstring damagedPin = L"CLSID\\" + winbase::GuidToString(CLSID_LegacyAmFilterCategory) +
                                  L"\\Instance\\" + winbase::GuidToString(CLSID_First) + L"\\Pins\\000";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, damagedPin.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  // A pin without its flags cannot be read, since nothing tells input from output any more.
  ASSERT_EQ(RegDeleteValueW(key, L"Flags"), ERROR_SUCCESS);
  RegCloseKey(key);

  // One bad pin drops the whole filter from the list, while the intact registration beside it is
  // still returned.
  EXPECT_EQ(Classes(ReadFilterRegistrations(CLSID_LegacyAmFilterCategory)), std::vector<CLSID>{CLSID_Second});
  // Registering again repairs it.
  ASSERT_EQ(RegisterTransform(CLSID_First, MERIT_NORMAL, &MEDIASUBTYPE_H264, &MEDIASUBTYPE_YUY2), S_OK);
  EXPECT_EQ(ReadFilterRegistrations(CLSID_LegacyAmFilterCategory).size(), 2u);
}

}  // namespace
}  // namespace dshowtest
