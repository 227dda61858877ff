// The processing modules as the engine meets them: loaded by file name,
// registered through their own DllRegisterServer (COM class and filter
// registration with name, merit and pins) and created by CLSID.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "com/inprocserver.h"
#include "com/registrykey.h"
#include "core/plugins/processing/bytesink/dump_interfaces.h"
#include "core/plugins/processing/fanout/fanout_interfaces.h"
#include "core/plugins/processing/framescale/framescale_interfaces.h"
#include "core/plugins/processing/framemix2/framemix2_interfaces.h"
#include "core/plugins/processing/gainstage/gainstage_interfaces.h"
#include "core/plugins/processing/pixconvert/pixconvert_interfaces.h"
#include "core/plugins/processing/textstamp/textstamp_interfaces.h"
#include "dshow/filter_registry.h"
#include "graph_harness.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace processingtest {
namespace {

// A registered pin: its direction and its media types (GUID_NULL: any).
struct PinRegistration {
  // Compared with IsOutput() of the pin read back from the registry.
  bool output;
  GUID majorType;
  // Order matters, because ExpectPins compares the types index by index. Each is paired with the
  // one major type above.
  std::vector<GUID> subTypes;
};

// What one module must show in three places: the COM class entry, the filter registration and a
// live filter. Class name and filter name are kept apart because they can differ, as with
// "orvantis Dump" and "orvantis File Dump".
struct ModuleCase {
  const char* file;
  CLSID clsid;
  const wchar_t* className;
  const wchar_t* filterName;
  DWORD merit;
  // Pins as the registry describes them, which need not match the order or number of those on a
  // new filter.
  std::vector<PinRegistration> registeredPins;
  std::vector<std::wstring> pins;  // of a new filter
};

const PinRegistration kPcmIn{false, MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}};
const PinRegistration kPcmOut{true, MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}};
// A null major type and a null subtype are stored as one explicit type entry, so ExpectPins
// expects one type here, not an empty list.
const PinRegistration kAnyIn{false, GUID_NULL, {GUID_NULL}};
const PinRegistration kAnyOut{true, GUID_NULL, {GUID_NULL}};
// Input and output lists differ: NV12, ARGB32 and RGB24 are registered for output only, I420 and
// IYUV for input only.
const PinRegistration kConverterIn{false,
                                   MEDIATYPE_Video,
                                   {MEDIASUBTYPE_YV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV, MEDIASUBTYPE_YUY2,
                                    MEDIASUBTYPE_UYVY, MEDIASUBTYPE_RGB32}};
const PinRegistration kConverterOut{true,
                                    MEDIATYPE_Video,
                                    {MEDIASUBTYPE_NV12, MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2, MEDIASUBTYPE_UYVY,
                                     MEDIASUBTYPE_RGB32, MEDIASUBTYPE_ARGB32, MEDIASUBTYPE_RGB24}};
const PinRegistration kResizerIn{false, MEDIATYPE_Video, {MEDIASUBTYPE_YV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV}};
const PinRegistration kResizerOut{true, MEDIATYPE_Video, {MEDIASUBTYPE_YV12, MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV}};

const PinRegistration kYuy2In{false, MEDIATYPE_Video, {MEDIASUBTYPE_YUY2}};
const PinRegistration kYuy2Out{true, MEDIATYPE_Video, {MEDIASUBTYPE_YUY2}};

// The two resizer modules share names, merit and pins, so only the CLSID tells their registrations
// apart. The mixer registers its input first, yet a new filter lists "Output" before "Input1". A
// new module needs a row here, with its pins in the order the filter enumerates them.
const ModuleCase kModules[] = {
    {"gainstage.so", CLSID_AudioVolume, L"Audio Volume", L"orvantis Audio Volume", MERIT_UNLIKELY,
     {kPcmIn, kPcmOut}, {L"Input", L"Output"}},
    {"fanout.so", CLSID_OrvaInfTee, L"orvantis Infinite Pin Tee Filter", L"orvantis Infinite Pin Tee Filter",
     MERIT_DO_NOT_USE, {kAnyIn, kAnyOut}, {L"Input", L"Output1"}},
    {"bytesinkx.so", CLSID_OrvaDump, L"orvantis Dump", L"orvantis File Dump", MERIT_DO_NOT_USE, {kAnyIn},
     {L"Input"}},
    {"pixconvert.so", CLSID_OrvaColorConverter, L"orvantis Color Space Converter", L"orvantis Color Space Converter",
     MERIT_UNLIKELY, {kConverterIn, kConverterOut}, {L"Input", L"Output"}},
    {"textstamp.so", CLSID_OrvaTextOverlay, L"orvantis Text Overlay", L"orvantis Text Overlay", MERIT_DO_NOT_USE,
     {kAnyIn, kAnyOut}, {L"Input", L"Output"}},
    {"framescale2.so", CLSID_OrvaVideoResizer, L"orvantis Video Resizer 2", L"orvantis Video Resizer 2",
     MERIT_DO_NOT_USE, {kResizerIn, kResizerOut}, {L"Input", L"Output"}},
    {"framescale.so", CLSID_OrvaVideoResizer, L"orvantis Video Resizer 2", L"orvantis Video Resizer 2",
     MERIT_DO_NOT_USE, {kResizerIn, kResizerOut}, {L"Input", L"Output"}},
    {"framemix2.so", CLSID_VideoComposer, L"orvantis Video Mixer 2", L"orvantis Video Mixer 2", MERIT_DO_NOT_USE,
     {kYuy2In, kYuy2Out}, {L"Output", L"Input1"}},
};

void ExpectPins(const std::vector<dshow::RegisteredPin>& got, const std::vector<PinRegistration>& expected) {
  // The sizes are asserted before indexing, since a longer list on one side would read past the
  // end of the other. A failed assertion leaves only this helper; the calling test goes on to its
  // next check.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("registered pin " + std::to_string(i));
    EXPECT_EQ(got[i].IsOutput(), expected[i].output);
    ASSERT_EQ(got[i].types.size(), expected[i].subTypes.size());
    for (std::size_t t = 0; t < got[i].types.size(); ++t) {
      EXPECT_EQ(got[i].types[t].majorType, expected[i].majorType);
      EXPECT_EQ(got[i].types[t].subType, expected[i].subTypes[t]);
    }
  }
}

std::vector<std::wstring> PinNames(IBaseFilter* filter) {
  std::vector<std::wstring> names;
  // The pin is declared in the loop condition, so the loop ends at the first index that yields no
  // pin, and each pin is released before the next is fetched.
  for (int i = 0; CComPtr<IPin> pin = PinAt(filter, i); ++i) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    // QueryPinInfo hands out a counted reference to the owning filter; without this release the
    // filter would never be destroyed.
    if (info.pFilter) info.pFilter->Release();
    names.emplace_back(info.achName);
  }
  return names;
}

class ModuleRegistrationTest : public GraphTest {};

// Each module goes through the full path in order: load, register, read the registry back, create.
// The modules share one registry during the loop, so entries of earlier ones are still there and
// lookups must go by CLSID. A failed ASSERT ends the whole test, leaving the later modules
// unchecked.
TEST_F(ModuleRegistrationTest, EachModuleRegistersAndCreatesItsFilter) {
  for (const ModuleCase& module : kModules) {
    SCOPED_TRACE(module.file);
    // The directory is fixed at build time, so the freshly built module is loaded whatever the
    // working directory is.
    const std::wstring path = winbase::ToWide((std::filesystem::path(ORVA_BUILD_LIB_DIR) / module.file).string());
    HMODULE loaded = LoadLibraryW(path.c_str());
    ASSERT_TRUE(loaded);
    auto registerServer = reinterpret_cast<com::DllRegisterServerFunction>(GetProcAddress(loaded, "DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    // Has to come before the registry reads and CoCreateInstance below, which depend on the
    // entries it writes.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_EQ(com::ReadTextValue(HKEY_CLASSES_ROOT, L"CLSID\\" + winbase::GuidToString(module.clsid), nullptr),
              module.className);

    const auto filters = dshow::ReadFilterRegistrations(CLSID_LegacyAmFilterCategory);
    // Searches by CLSID rather than name, because both resizers register as "orvantis Video
    // Resizer 2".
    const auto registered = std::find_if(filters.begin(), filters.end(),
                                         [&](const dshow::RegisteredFilter& f) { return f.clsid == module.clsid; });
    // Must stop the test here: the lines below dereference the iterator.
    ASSERT_NE(registered, filters.end());
    EXPECT_EQ(registered->name, module.filterName);
    EXPECT_EQ(registered->merit, module.merit);
    ExpectPins(registered->pins, module.registeredPins);

    CComPtr<IBaseFilter> filter;
    // Goes through the class registration instead of the module handle, so it also proves that the
    // registered entry leads to a working class factory.
    ASSERT_SUCCEEDED(CoCreateInstance(module.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&filter)));
    CLSID clsid{};
    ASSERT_SUCCEEDED(filter->GetClassID(&clsid));
    EXPECT_EQ(clsid, module.clsid);
    // Names are compared in enumeration order, so a renamed, added or reordered pin fails.
    EXPECT_EQ(PinNames(filter), module.pins);
  }
}

}  // namespace
}  // namespace processingtest
