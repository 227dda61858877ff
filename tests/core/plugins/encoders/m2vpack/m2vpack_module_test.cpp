// m2vpack.so as the engine uses it: the output's bit rate written under the
// module's key, the filter created from the module file, default options
// for the preset profile and level, the engine's options, deinterlacing and
// threading; every value saved and read back; registration under the video
// compressor category.
#include <gtest/gtest.h>

#include "com/classfactory.h"
#include "com/cocreate.h"
#include "com/comptr.h"
#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"
#include "core/plugins/encoders/m2vpack/mpeg2_settings.h"
#include "strmbase/stream_interfaces.h"
#include "winbase/module.h"
#include "winbase/registry.h"

namespace {

// Loads the encoder module as a host would, reaches it through its exported functions and checks
// what it leaves in the registry. The fixture loads the module and initialises COM, Create()
// obtains a filter from the class factory, and the tests then work through interfaces queried from
// that filter. The state they share is the module's key under HKEY_CURRENT_USER: a bit rate
// written there before Create() must show up in the new filter, and options set through the
// interfaces must be found there afterwards. That makes the order of calls in the first test part
// of what it checks.
DWORD ReadDword(const char* key, const char* name) {
  HKEY handle = nullptr;
  // This marker survives when the key or the value is missing, so a failed read cannot pass for an
  // expected 0 or 1.
  DWORD value = 0xDEAD;
  DWORD size = sizeof value;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return value;
  RegQueryValueExA(handle, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(handle);
  return value;
}

void WriteDword(const char* key, const char* name, DWORD value) {
  HKEY handle = nullptr;
  // ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the calling
  // test runs on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(handle);
}

using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);

class M2vpackModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    module_ = LoadLibraryW(L"" ORVA_BUILD_LIB_DIR "/m2vpack.ax");
    // A failure here makes googletest skip the test body, so no test looks up exports in a null
    // module.
    ASSERT_NE(module_, nullptr);
  }
  // Runs after the test body, whose local smart pointers have by then released their filters and
  // interfaces; COM must outlast them.
  void TearDown() override { CoUninitialize(); }

  // Takes the path COM itself takes: exported entry point, class factory, then instance. Each call
  // yields a separate filter, which the second half of the settings test relies on.
  CComPtr<IBaseFilter> Create() {
    auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
    CComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject(CLSID_Mpeg2Encoder, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    return filter;
  }

  HMODULE module_ = nullptr;
};

TEST_F(M2vpackModuleTest, TheEnginesCallSequenceSavesItsSettings) {
  WriteDword(kM2vpackKey, "bitrate", 4000000);  // the output's bit rate, before the filter exists
  CComPtr<IBaseFilter> filter = Create();
  CComPtr<IOrvaCodecOpts> options;
  ASSERT_EQ(filter->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options)), S_OK);
  BYTE buffer[96] = {};  // the engine's buffer for the MPEG-2 record
  auto* record = reinterpret_cast<Mpeg2CodecOptions*>(buffer);
  ASSERT_EQ(options->GetOptions(record, 30), S_OK);
  // The registry holds bit/s and the record kbit/s: 4000000 / 1000 = 4000.
  EXPECT_EQ(record->common.bitrate, 4000);  // the filter started from the registry

  // Clears what GetOptions filled in, so the values checked next can only come from
  // GetDefaultOptions. Profile and level have to be set after this, because they are inputs to
  // that call.
  std::fill(std::begin(buffer), std::end(buffer), 0);
  record->profile = 1;  // preset before the defaults: a 1280-pixel source
  record->level = 2;
  ASSERT_EQ(options->GetDefaultOptions(record, 30), S_OK);
  EXPECT_EQ(record->distanceI, 12);
  record->common.reserved1 = 1;
  record->common.bitrate = 4000;
  record->common.aspectX = record->common.aspectY = 1;
  record->distanceI = 15;
  record->distanceP = 0;
  record->vbr = 0;
  ASSERT_EQ(options->SetOptions(record, 30), S_OK);

  CComPtr<IOrvaDeinterlacing> deinterlacing;
  ASSERT_EQ(filter->QueryInterface(IID_IOrvaDeinterlacing, reinterpret_cast<void**>(&deinterlacing)), S_OK);
  EXPECT_EQ(deinterlacing->SetDeinterlacingMode(2), S_OK);
  // 9 is above the highest method; the call still succeeds and 5 is stored, as the registry check
  // below shows.
  EXPECT_EQ(deinterlacing->SetDeinterlacingMethod(9), S_OK);
  CComPtr<IOrvaThreading> threading;
  ASSERT_EQ(filter->QueryInterface(IID_IOrvaThreading, reinterpret_cast<void**>(&threading)), S_OK);
  EXPECT_EQ(threading->SetThreadingMode(2), S_OK);

  // The filter is still alive here, so the setters themselves must have saved the values; nothing
  // waits for its release. The record's 4000 has been turned back into 4000000.
  EXPECT_EQ(ReadDword(kM2vpackKey, "bitrate"), 4000000u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "profile"), 1u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "level"), 2u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "vbr"), 0u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "distanceI"), 15u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "distanceP"), 0u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "deinterlacingMode"), 2u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "deinterlacingMethod"), 5u);
  EXPECT_EQ(ReadDword(kM2vpackKey, "threadingMode"), 2u);

  // A new filter starts from what was saved.
  CComPtr<IBaseFilter> again = Create();
  CComPtr<IOrvaCodecOpts> againOptions;
  again->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&againOptions));
  // Zeroed first, so the 15 below has to come from the second filter's own settings.
  Mpeg2CodecOptions read{};
  ASSERT_EQ(againOptions->GetOptions(&read, 30), S_OK);
  EXPECT_EQ(read.distanceI, 15);
  EXPECT_EQ(read.vbr, 0);
}

TEST_F(M2vpackModuleTest, TheFilterAnswersItsInterfacesAndVersions) {
  CComPtr<IBaseFilter> filter = Create();
  for (const IID* iid : {&IID_ICodecProp, &IID_IOrvaPageProps, &IID_IOrvaCodecOpts, &IID_IOrvaCodecOpts2,
                         &IID_IOrvaDeinterlacing, &IID_IOrvaThreading, &IID_IOrvaCodecStatistics}) {
    // One pointer type serves for every interface, since each COM interface begins with IUnknown;
    // the reference is dropped at the end of each pass.
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(filter->QueryInterface(*iid, reinterpret_cast<void**>(&unknown)), S_OK);
  }
  CComPtr<IOrvaPageProps> page;
  filter->QueryInterface(IID_IOrvaPageProps, reinterpret_cast<void**>(&page));
  CComPtr<IOrvaCodecOpts2> options2;
  filter->QueryInterface(IID_IOrvaCodecOpts2, reinterpret_cast<void**>(&options2));
  // Starting from 0 makes a GetVersion that writes nothing fail the comparison.
  int pageVersion = 0;
  int optionsVersion = 0;
  page->GetVersion(&pageVersion);
  options2->GetVersion(&optionsVersion);
  EXPECT_EQ(pageVersion, 10);
  // The same number that callers pass as the version to GetOptions and SetOptions.
  EXPECT_EQ(optionsVersion, 30);
  CComPtr<ICodecProp> properties;
  filter->QueryInterface(IID_ICodecProp, reinterpret_cast<void**>(&properties));
  int version = 0;
  EXPECT_EQ(properties->GetProp(CODECPROP_VERSION, &version), S_OK);
  EXPECT_EQ(version, 2500);
}

TEST_F(M2vpackModuleTest, RegistrationAddsTheVideoCompressorCategory) {
  using Register = HRESULT (*)();
  auto registerServer = reinterpret_cast<Register>(GetProcAddress(module_, "DllRegisterServer"));
  ASSERT_EQ(registerServer(), S_OK);
  CComPtr<IBaseFilter> created;
  // Creation by CLSID goes through the registry, so it depends on the registration just made and
  // not on the module handle held by the fixture.
  EXPECT_EQ(CoCreateInstance(CLSID_Mpeg2Encoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&created)),
            S_OK);
  HKEY key = nullptr;
  // The GUID is DirectShow's video compressor category; filters registered in a category are
  // listed below its Instance key.
  const std::string instance = "CLSID\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\Instance\\orvantis MPEG-2 Video Encoder";
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, instance.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
