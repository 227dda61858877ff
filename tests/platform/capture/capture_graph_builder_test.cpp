// The capture graph builder's searches: FindInterface (pin, filter, then
// upstream) and FindPin, and the plug-in control's effect on intelligent connect.
#include "capture_fixture.h"

namespace capturetest {
namespace {

// Each test starts with a new graph that already holds the test pattern device, and a builder tied
// to that graph. A failed ASSERT in SetUp keeps the test body from running, so the bodies use all
// three pointers without checking them.
class CaptureGraphBuilderTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    builder = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2);
    ASSERT_TRUE(graph && builder);
    // Has to come before any RenderStream call: a builder without a graph answers E_UNEXPECTED, as
    // the last test shows.
    ASSERT_HR_OK(builder->SetFiltergraph(graph));
    camera = BindDevice(CLSID_VideoInputDeviceCategory, L"Test Pattern");
    ASSERT_TRUE(camera);
    ASSERT_HR_OK(graph->AddFilter(camera, L"Video Capture Source"));
  }

  CComPtr<IGraphBuilder> graph;
  CComPtr<ICaptureGraphBuilder2> builder;
  CComPtr<IBaseFilter> camera;
};

TEST_F(CaptureGraphBuilderTest, FindInterfaceLooksAtThePinTheFilterAndUpstream) {
  CComPtr<IBaseFilter> tee = Create<IBaseFilter>(CLSID_SmartTee);
  ASSERT_HR_OK(graph->AddFilter(tee, L"SmartTee"));
  // Connects the camera to the tee before the table runs. The fourth row starts at the tee and can
  // reach the camera's IAMVideoControl only by following this connection back.
  ASSERT_HR_OK(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, tee));
  struct Case {
    const GUID* category;
    const GUID* type;
    IBaseFilter* filter;
    IID iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMStreamConfig, S_OK},      // the pin's
      {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, IID_IAMVideoControl, S_OK},      // the filter's
      {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, camera, IID_IAMStreamConfig, E_NOINTERFACE},
      {nullptr, &MEDIATYPE_Video, tee, IID_IAMVideoControl, S_OK},                       // upstream of the tee
      {&PIN_CATEGORY_ANALOGVIDEOIN, &MEDIATYPE_AnalogVideo, camera, IID_IAMCrossbar, E_NOINTERFACE},
      {nullptr, &MEDIATYPE_Audio, camera, IID_IAMCrossbar, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // A new pointer for each row, so one row's result can't pass for the next one's.
    CComPtr<IUnknown> found;
    EXPECT_EQ(builder->FindInterface(c.category, c.type, c.filter, c.iid, reinterpret_cast<void**>(&found)),
              c.expected);
    EXPECT_EQ(found != nullptr, c.expected == S_OK);
  }
}

TEST_F(CaptureGraphBuilderTest, FindPinByCategoryDirectionAndType) {
  struct Case {
    PIN_DIRECTION direction;
    const GUID* category;
    const GUID* type;
    // Zero-based among the pins that match: the camera has one video capture pin, so index 0 finds
    // it and index 1 fails.
    int index;
    bool found;
  };
  const Case cases[] = {
      {PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, 0, true},
      {PINDIR_OUTPUT, nullptr, nullptr, 0, true},
      {PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, 1, false},
      {PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, 0, false},
      {PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, 0, false},
      {PINDIR_INPUT, nullptr, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    CComPtr<IPin> pin;
    const HRESULT hr = builder->FindPin(camera, c.direction, c.category, c.type, FALSE, c.index, &pin);
    EXPECT_EQ(SUCCEEDED(hr), c.found);
    EXPECT_EQ(pin != nullptr, c.found);
  }
}

TEST_F(CaptureGraphBuilderTest, RenderStreamNeedsAGraphAndAMatchingPin) {
  auto lone = Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2);
  CComPtr<IBaseFilter> renderer = Create<IBaseFilter>(CLSID_NullRenderer);
  EXPECT_EQ(lone->RenderStream(nullptr, nullptr, camera, nullptr, renderer), E_UNEXPECTED);
  ASSERT_HR_OK(graph->AddFilter(renderer, L"Null Renderer"));
  // The camera has no audio pin, so this must fail and leave the renderer's input free, or the
  // video call after it could not succeed.
  EXPECT_FALSE(SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, camera, nullptr, renderer)));
  EXPECT_HR_OK(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, renderer));
  // The capture pin is taken now.
  EXPECT_FALSE(SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, nullptr, renderer)));
}

}  // namespace
}  // namespace capturetest
