// The plug-in control keeps a registered filter out of intelligent connect.
#include "capture_fixture.h"
#include "video/video_format.h"

namespace capturetest {
namespace {

class PluginControlTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    mapper = Create<IFilterMapper2>(CLSID_FilterMapper2);
    ASSERT_TRUE(mapper);
    // The colour space converter registered as any filter maker's converter would be.
    static const REGPINTYPES kVideo{&MEDIATYPE_Video, &GUID_NULL};
    static const REGFILTERPINS kPins[] = {{L"Input", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kVideo},
                                          {L"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, &kVideo}};
    REGFILTER2 registration{};
    registration.dwVersion = 1;
    registration.dwMerit = MERIT_NORMAL;
    registration.cPins = 2;
    registration.rgPins = kPins;
    ASSERT_HR_OK(mapper->RegisterFilter(CLSID_Colour, L"Color Space Converter", nullptr, nullptr, nullptr,
                                        &registration));
  }
  void TearDown() override {
    mapper->UnregisterFilter(nullptr, nullptr, CLSID_Colour);
    ComTest::TearDown();
  }

  // Connects the test pattern (YUY2) to a grabber that takes only RGB32.
  HRESULT ConnectThroughConverter() {
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    CComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
    auto grabber = Create<IBaseFilter>(CLSID_SampleGrabber);
    CComQIPtr<ISampleGrabber> settings(grabber.p);
    CMediaType rgb32(&MEDIATYPE_Video);
    rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
    settings->SetMediaType(&rgb32);
    graph->AddFilter(camera, L"Camera");
    graph->AddFilter(grabber, L"Grabber");
    return graph->Connect(PinNamed(camera, L"Capture"), PinNamed(grabber, L"Input"));
  }

  CComPtr<IFilterMapper2> mapper;
};

TEST_F(PluginControlTest, DisabledFilterIsLeftOutOfIntelligentConnect) {
  EXPECT_HR_OK(ConnectThroughConverter());
  auto control = Create<IAMPluginControl>(CLSID_DirectShowPluginControl);
  ASSERT_TRUE(control);
  ASSERT_HR_OK(control->SetDisabled(CLSID_Colour, TRUE));
  EXPECT_EQ(control->IsDisabled(CLSID_Colour), S_OK);
  EXPECT_EQ(ConnectThroughConverter(), VFW_E_CANNOT_CONNECT);
  ASSERT_HR_OK(control->SetDisabled(CLSID_Colour, FALSE));
  EXPECT_EQ(control->IsDisabled(CLSID_Colour), S_FALSE);
  EXPECT_HR_OK(ConnectThroughConverter());
}

}  // namespace
}  // namespace capturetest
