// The system device enumerator, device monikers, property bags and the
// capture pins' stream configuration.
#include <vector>

#include "capture_fixture.h"
#include "com/property_bag.h"
#include "video/video_format.h"

namespace capturetest {
namespace {

using DeviceEnumerationTest = ComTest;

// Lists a category's devices in the enumerator's order. A category without devices gives S_FALSE
// and no enumerator, which is a success code, so the result is compared with S_OK before monikers
// is used.
std::vector<CComPtr<IMoniker>> Devices(REFGUID category) {
  std::vector<CComPtr<IMoniker>> devices;
  auto enumerator = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
  CComPtr<IEnumMoniker> monikers;
  if (!enumerator || enumerator->CreateClassEnumerator(category, &monikers, 0) != S_OK) return devices;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    devices.emplace_back();
    // Next hands over a reference; Attach takes it without adding another, so each moniker is
    // released once, with the vector.
    devices.back().Attach(moniker);
  }
  return devices;
}

// The name is allocated for the caller, so it is copied before being freed. A failure gives an
// empty string, which fails the prefix check in the test.
std::wstring DisplayName(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name))) return {};
  std::wstring text = name;
  CoTaskMemFree(name);
  return text;
}

TEST_F(DeviceEnumerationTest, SyntheticDevicesComeLastAsSoftwareDevices) {
  struct Case {
    GUID category;
    std::vector<const wchar_t*> names;  // the last devices, in order
  };
  for (const Case& c : {Case{CLSID_VideoInputDeviceCategory, {L"Test Pattern", L"Test Pattern 2"}},
                        Case{CLSID_AudioInputDeviceCategory, {L"Test Tone"}}}) {
    const auto devices = Devices(c.category);
    // Also guards the subtraction below, which is unsigned and would wrap if there were fewer
    // devices than names.
    ASSERT_GE(devices.size(), c.names.size());
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      // Counts from the end, because the machine may list devices of its own first. With three
      // devices and two names, i = 0 looks at device 3 - 2 + 0 = 1 and i = 1 at device 2.
      const auto& device = devices[devices.size() - c.names.size() + i];
      EXPECT_EQ(ReadProperty(device, L"FriendlyName"), c.names[i]);
      EXPECT_FALSE(ReadProperty(device, L"DevicePath").empty());
      // With a start position of 0, rfind can match only at the beginning, so this is a prefix
      // test.
      EXPECT_EQ(DisplayName(device).rfind(L"@device:sw:", 0), 0u);
      // No "Description": the name comes from "FriendlyName".
      CComPtr<IPropertyBag> bag;
      ASSERT_HR_OK(device->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)));
      CComVariant description;
      EXPECT_FALSE(SUCCEEDED(bag->Read(L"Description", &description, nullptr)));
    }
  }
}

TEST_F(DeviceEnumerationTest, OtherCategoriesHaveNoDevices) {
  auto enumerator = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
  CComPtr<IEnumMoniker> monikers;
  // An empty category is a success with no enumerator, not an error. Devices() above relies on the
  // same answer.
  EXPECT_EQ(enumerator->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers, 0), S_FALSE);
  EXPECT_FALSE(monikers);
}

TEST_F(DeviceEnumerationTest, EachBindMakesAFilterOfItsOwn) {
  // One moniker is bound twice, so two different pointers show that binding creates a filter
  // rather than handing out a shared one.
  CComPtr<IMoniker> moniker = FindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
  ASSERT_TRUE(moniker);
  CComPtr<IBaseFilter> first;
  CComPtr<IBaseFilter> second;
  ASSERT_HR_OK(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&first)));
  ASSERT_HR_OK(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&second)));
  EXPECT_NE(first.p, second.p);
  CComQIPtr<IAMFilterMiscFlags> flags(first.p);
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_SOURCE);
}

// The stream configuration is asked of the capture pin, not of the filter. The result is null if
// the pin lacks the interface, so callers check it first.
CComPtr<IAMStreamConfig> StreamConfigOf(IBaseFilter* filter) {
  CComQIPtr<IAMStreamConfig> config(PinNamed(filter, L"Capture").p);
  return config;
}

TEST_F(DeviceEnumerationTest, TestPatternCapabilitiesCoverTheStandardSizes) {
  auto config = StreamConfigOf(BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern"));
  ASSERT_TRUE(config);
  int count = 0;
  int size = 0;
  ASSERT_HR_OK(config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(size, 128);
  // Three subtypes with 13 sizes each, 39 in all, ordered by subtype and then by size. Index 18 is
  // 13 + 5, the sixth size of the second subtype; 12 and 38 are the last sizes of the first and
  // third.
  EXPECT_EQ(count, 3 * 13);
  struct Case {
    int index;
    GUID subtype;
    LONG width;
    LONG height;
  };
  for (const Case& c : {Case{0, MEDIASUBTYPE_YUY2, 160, 120}, Case{12, MEDIASUBTYPE_YUY2, 1920, 1080},
                        Case{18, MEDIASUBTYPE_I420, 640, 480}, Case{38, MEDIASUBTYPE_RGB24, 1920, 1080}}) {
    // GetStreamCaps allocates the type and its format block; DeleteMediaType below frees both.
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_HR_OK(config->GetStreamCaps(c.index, &type, reinterpret_cast<BYTE*>(&caps)));
    EXPECT_EQ(type->subtype, c.subtype) << c.index;
    EXPECT_EQ(caps.InputSize.cx, c.width) << c.index;
    EXPECT_EQ(caps.MaxOutputSize.cy, c.height) << c.index;
    EXPECT_EQ(caps.MinFrameInterval, 166666) << c.index;    // 60 frames/s
    EXPECT_EQ(caps.MaxFrameInterval, 10000000) << c.index;  // 1 frame/s
    DeleteMediaType(type);
  }
  AM_MEDIA_TYPE* type = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // The index one past the end gives S_FALSE. That is a success code, so a loop over the
  // capabilities can't rely on SUCCEEDED to stop.
  EXPECT_EQ(config->GetStreamCaps(count, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
}

TEST_F(DeviceEnumerationTest, SetFormatTakesOfferedFormatsAndGetFormatEchoesThem) {
  CComPtr<IBaseFilter> filter = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
  auto config = StreamConfigOf(filter);
  ASSERT_TRUE(config);
  struct Case {
    video::FrameFormat format;
    HRESULT expected;
  };
  // The refused rows each break one rule: a size not offered, an interval below the minimum of
  // 166666, and a subtype not offered.
  for (const Case& c : {Case{{MEDIASUBTYPE_I420, 1280, 720, false, 166666}, S_OK},
                        Case{{MEDIASUBTYPE_RGB24, 320, 240, true, 333667}, S_OK},  // 29.97 lies in the range
                        Case{{MEDIASUBTYPE_YUY2, 1000, 700, false, 333333}, VFW_E_INVALIDMEDIATYPE},
                        Case{{MEDIASUBTYPE_YUY2, 640, 480, false, 100000}, VFW_E_INVALIDMEDIATYPE},  // 100 frames/s
                        Case{{MEDIASUBTYPE_NV12, 640, 480, false, 333333}, VFW_E_INVALIDMEDIATYPE}}) {
    CMediaType wanted = video::VideoMediaType(c.format);
    EXPECT_EQ(config->SetFormat(&wanted), c.expected) << c.format.width;
    // A refused format has nothing to echo, so those rows end here.
    if (c.expected != S_OK) continue;
    AM_MEDIA_TYPE* current = nullptr;
    ASSERT_HR_OK(config->GetFormat(&current));
    // Compares the whole media type, format block included, so a changed interval or image size
    // would show up too.
    EXPECT_TRUE(CMediaType(*current) == wanted);
    DeleteMediaType(current);
  }
}

TEST_F(DeviceEnumerationTest, TestToneHonoursA48kHzFormat) {
  auto config = StreamConfigOf(BindDevice(CLSID_AudioInputDeviceCategory, L"Test Tone"));
  ASSERT_TRUE(config);
  int count = 0;
  int size = 0;
  ASSERT_HR_OK(config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(size, static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
  EXPECT_EQ(count, 4);
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_HR_OK(config->GetFormat(&current));
  // As the engine's source bridge does: the current format with 48000 Hz.
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(current->pbFormat);
  wave->nSamplesPerSec = 48000;
  // The byte rate must follow the sample rate: with a block of 4 bytes it becomes 4 * 48000 =
  // 192,000.
  wave->nAvgBytesPerSec = wave->nBlockAlign * 48000;
  EXPECT_HR_OK(config->SetFormat(current));
  DeleteMediaType(current);
  // Asks for a new copy after the edited one is freed, so the 48000 read below comes from the pin
  // and not from the test's own change.
  ASSERT_HR_OK(config->GetFormat(&current));
  EXPECT_EQ(reinterpret_cast<WAVEFORMATEX*>(current->pbFormat)->nSamplesPerSec, 48000u);
  DeleteMediaType(current);
}

TEST_F(DeviceEnumerationTest, CapturePinsTellTheirCategory) {
  for (const auto& [category, name] : {std::pair{CLSID_VideoInputDeviceCategory, L"Test Pattern"},
                                       std::pair{CLSID_AudioInputDeviceCategory, L"Test Tone"}}) {
    CComQIPtr<IKsPropertySet> properties(PinNamed(BindDevice(category, name), L"Capture").p);
    ASSERT_TRUE(properties);
    GUID pinCategory = GUID_NULL;
    DWORD returned = 0;
    ASSERT_HR_OK(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &pinCategory,
                                 sizeof(pinCategory), &returned));
    EXPECT_EQ(pinCategory, PIN_CATEGORY_CAPTURE);
    EXPECT_EQ(returned, sizeof(GUID));
    // Four bytes can't hold a 16-byte GUID, so the call has to fail rather than return part of it.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &pinCategory, 4, &returned),
              E_UNEXPECTED);
  }
}

TEST_F(DeviceEnumerationTest, VideoControlListsTheFrameRatesOfACapability) {
  CComPtr<IBaseFilter> filter = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
  CComQIPtr<IAMVideoControl> control(filter.p);
  ASSERT_TRUE(control);
  LONG count = 0;
  LONGLONG* intervals = nullptr;
  // Capability 5 is the 640 x 480 entry in the first subtype's group of 13. The list is allocated
  // for the caller, who frees it with CoTaskMemFree.
  ASSERT_HR_OK(control->GetFrameRateList(PinNamed(filter, L"Capture"), 5, SIZE{640, 480}, &count, &intervals));
  ASSERT_EQ(count, 10);
  EXPECT_EQ(intervals[0], 333333);
  EXPECT_TRUE(std::find(intervals, intervals + count, 166666) != intervals + count);
  CoTaskMemFree(intervals);
  // The capabilities end at index 38, so 99 is out of range.
  EXPECT_EQ(control->GetFrameRateList(PinNamed(filter, L"Capture"), 99, SIZE{640, 480}, &count, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace capturetest
