// The plug-in control keeps registered filters out of intelligent connect:
// the test pattern (YUY2) reaches a grabber that takes only RGB32 through the
// system converters, the one of higher merit first, and not at all once both
// are disabled.
#include "capture_fixture.h"

namespace capturetest {
namespace {

class PluginControlTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    control = Create<IAMPluginControl>(CLSID_DirectShowPluginControl);
    ASSERT_TRUE(control);
  }
  void TearDown() override {  // the disabled set is process-wide
    for (const CLSID& converter : {CLSID_AVIDec, CLSID_Colour}) control->SetDisabled(converter, FALSE);
    ComTest::TearDown();
  }

  // Connects the test pattern to an RGB32 grabber: the class of the filter
  // intelligent connect put between them, GUID_NULL when it found none.
  CLSID ConverterBetween() {
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    CComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
    auto grabber = Create<IBaseFilter>(CLSID_SampleGrabber);
    CComQIPtr<ISampleGrabber> settings(grabber.p);
    CMediaType rgb32(&MEDIATYPE_Video);
    rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
    settings->SetMediaType(&rgb32);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(grabber, L"Grabber");
    const HRESULT hr = graph->Connect(PinNamed(camera, L"Capture"), PinNamed(grabber, L"Input"));
    if (hr != S_OK) return GUID_NULL;
    CComPtr<IPin> converterOutput;
    PinNamed(grabber, L"Input")->ConnectedTo(&converterOutput);
    PIN_INFO info{};
    converterOutput->QueryPinInfo(&info);
    CLSID clsid = GUID_NULL;
    info.pFilter->GetClassID(&clsid);
    info.pFilter->Release();
    return clsid;
  }

  CComPtr<IAMPluginControl> control;
};

TEST_F(PluginControlTest, DisabledFiltersAreLeftOutOfIntelligentConnect) {
  EXPECT_EQ(ConverterBetween(), CLSID_AVIDec);
  ASSERT_HR_OK(control->SetDisabled(CLSID_AVIDec, TRUE));
  EXPECT_EQ(control->IsDisabled(CLSID_AVIDec), S_OK);
  EXPECT_EQ(ConverterBetween(), CLSID_Colour);
  ASSERT_HR_OK(control->SetDisabled(CLSID_Colour, TRUE));
  EXPECT_EQ(ConverterBetween(), GUID_NULL);

  ASSERT_HR_OK(control->SetDisabled(CLSID_AVIDec, FALSE));
  EXPECT_EQ(control->IsDisabled(CLSID_AVIDec), S_FALSE);
  EXPECT_EQ(ConverterBetween(), CLSID_AVIDec);
}

}  // namespace
}  // namespace capturetest
