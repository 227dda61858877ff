// The preview branch with the synthetic devices: the branch filters a build
// makes, the picture reaching the renderer or the sample grabber (preview
// frames and snapshots), and the audio branch's levels and volumes. The graph
// body here puts the devices in itself and then runs the engine's own steps.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include "core/plugins/processing/fanout/fanout_interfaces.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/util/jpeg_image.h"
#include "engine_fixture.h"
#include "strmbase/uuids.h"
#include "video/video_format.h"
#include "winbase/text.h"
#include "winbase/window.h"

namespace enginetest {
namespace {

using engine::CGraphBuilder;
using engine::GraphKind;

CLSID ClassOf(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  if (filter) filter->GetClassID(&clsid);
  return clsid;
}

std::string ProbeJpeg(const std::filesystem::path& file) {
  return orvatest::RunCommandOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + file.string());
}

// The capture format the source set-up would choose: YUY2 at the capture size.
HRESULT SetCaptureSize(IBaseFilter* camera, int width, int height) {
  CComPtr<IPin> pin;
  pin.Attach(engine::GetPin(camera, PINDIR_OUTPUT, engine::kVideoPin, false));
  CComQIPtr<IAMStreamConfig> config(pin.p);
  if (!config) return E_NOINTERFACE;
  CMediaType type = video::VideoMediaType({MEDIASUBTYPE_YUY2, width, height, false, 333333});
  return config->SetFormat(&type);
}

class PreviewGraphTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseSyntheticDevices();
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_videoSource[0] = pattern_;
      s.m_audioSource = tone_;
      s.m_videoWidth[0] = 320;
      s.m_videoHeight[0] = 240;
    });
  }

  // The devices, the video tee and the engine's preview and audio branches.
  void UseDeviceRecipe() {
    UseRecipe([this](CGraphBuilder& engine, GraphKind kind) {
      const bool broadcast = kind == GraphKind::kBroadcast;
      CComPtr<IBaseFilter> camera, microphone, tee, renderer, converter, audioTee, audioRenderer;
      engine.CreateTeesAndRenderers(true, true, engine.Setting(&EngineSettings::m_audioPreview), tee, renderer,
                                    converter, audioTee, audioRenderer);
      HRESULT hr = engine.GetCaptureDevice(true, pattern_, &camera);
      if (SUCCEEDED(hr)) hr = engine.AddFilter(camera, L"Video Capture Source");
      if (SUCCEEDED(hr)) hr = SetCaptureSize(camera, 320, 240);
      engine.GraphInterfaces().m_pVideoSourceFilter[0] = camera;
      if (SUCCEEDED(hr)) hr = engine.AddFilter(tee, L"SmartTee");
      if (SUCCEEDED(hr)) hr = engine.ConnectFilters(camera, tee, true, L"connect camera -> SmartTee Video");
      HRESULT carried = S_OK;
      if (SUCCEEDED(hr)) hr = engine.SetupVideoPreviewBranch(broadcast, tee, renderer, window_, carried);
      if (FAILED(hr) || FAILED(carried)) return FAILED(hr) ? hr : carried;
      if (FAILED(hr = engine.GetCaptureDevice(false, tone_, &microphone))) return hr;
      if (FAILED(hr = engine.AddFilter(microphone, L"Audio Capture Source"))) return hr;
      engine.GraphInterfaces().m_pAudioSourceFilter = microphone;
      CComPtr<IBaseFilter> tail = microphone;
      std::wstring tailName = L"AudioCaptureSource";
      if (FAILED(hr = engine.SetupAudioPreview(audioTee, tail, tailName))) return hr;
      return engine.SetupAudioRenderers(broadcast, audioRenderer, tail, tailName);
    });
  }

  // Waits for the first preview frame.
  bool WaitForFrame(std::vector<BYTE>& frame, int& width, int& height) {
    return WaitUntil([&] { return SUCCEEDED(engine_->GetPreviewFrame(frame, width, height)); });
  }

  HWND window_ = nullptr;  // the preview's window; none: headless
};

TEST_F(PreviewGraphTest, TheBranchFiltersFollowTheSourceAndTheSettings) {
  const struct {
    int videoSource, audioPreview, vmr9;
    CLSID tee, renderer;
    bool audioBranch;
  } cases[] = {
      {0, 1, 0, CLSID_SmartTee, CLSID_VideoMixingRenderer, false},
      {100, 2, 1, CLSID_SmartTee, CLSID_VideoMixingRenderer9, true},
      {105, 3, 0, CLSID_InfTee, CLSID_VideoMixingRenderer, true},
      {110, 0, 0, CLSID_OrvaInfTee, CLSID_VideoMixingRenderer, false},
  };
  for (const auto& c : cases) {
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_videoSource[0] = c.videoSource;
      s.m_useVideoMixingRenderer9 = c.vmr9;
    });
    CComPtr<IBaseFilter> tee, renderer, converter, audioTee, audioRenderer;
    engine_->CreateTeesAndRenderers(true, true, c.audioPreview, tee, renderer, converter, audioTee, audioRenderer);
    if (c.tee == CLSID_OrvaInfTee && !tee) {
      // The module's class is not registered by its CLSID alone here: the failure is recorded.
      EXPECT_EQ(engine_->LastErrorMessage(), L"Can't create orva InfTee(video branch)");
    } else {
      EXPECT_EQ(ClassOf(tee), c.tee) << c.videoSource;
    }
    EXPECT_EQ(ClassOf(renderer), c.renderer) << c.videoSource;
    EXPECT_EQ(ClassOf(converter), CLSID_AVIDec);
    EXPECT_EQ(ClassOf(audioTee), c.audioBranch ? CLSID_SmartTee : GUID_NULL) << c.audioPreview;
    EXPECT_EQ(ClassOf(audioRenderer), c.audioBranch ? CLSID_DSoundRender : GUID_NULL) << c.audioPreview;
  }
  CComPtr<IBaseFilter> tee, renderer, converter, audioTee, audioRenderer;
  engine_->CreateTeesAndRenderers(false, false, 2, tee, renderer, converter, audioTee, audioRenderer);
  EXPECT_FALSE(tee || renderer || converter || audioTee || audioRenderer);
}

// A mixer of the system that is not installed falls back to the first one,
// and without that the graph has no mixer; both failures are reported. The
// second-generation mixer is a module of the build and is created.
TEST_F(PreviewGraphTest, AMissingMixerModuleLeavesNoMixer) {
  engine_->SetVideoMixer(48);  // kind 3 mode 1
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_videoMixerKind), 3);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_videoMixerMode), 1);
  CComPtr<IBaseFilter> tee, renderer, converter, audioTee, audioRenderer;
  engine_->CreateTeesAndRenderers(true, false, 1, tee, renderer, converter, audioTee, audioRenderer);
  EXPECT_TRUE(InOrder(LogText(), {"VideoMixerMode 1", "Can't create 3dtv VideoMixer - using orva VideoMixer",
                                  "Can't create orva VideoMixer"}));
  EXPECT_FALSE(engine_->GraphInterfaces().m_pVideoMixer);
  engine_->SetVideoMixer(17);  // kind 1 mode 1
  tee.Release(), renderer.Release(), converter.Release();
  engine_->CreateTeesAndRenderers(true, false, 1, tee, renderer, converter, audioTee, audioRenderer);
  EXPECT_TRUE(engine_->GraphInterfaces().m_pVideoMixer);
  engine_->SetVideoMixer(20);  // kind 1 mode 4: not supported
  EXPECT_NE(LogText().find("SetVideoMixer: the current mixing mode is not supported by this mixer - mixing is disabled"),
            std::string::npos);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_videoMixerMode), 0);
}

// The pattern's top row shows its colour bars: every channel is off or at 75 %.
void ExpectColourBars(const std::vector<BYTE>& frame, int width, int height, int bitCount) {
  const int stride = engine::DibStride(width, bitCount);
  const BYTE* top = frame.data() + static_cast<std::size_t>(height - 1) * stride;  // bottom-up rows
  std::set<int> colours;
  for (int x = 2; x < width; x += 8) {
    const BYTE* pixel = top + x * (bitCount / 8);
    int colour = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const int value = pixel[channel];
      const bool off = value < 24, on = value > 167 && value < 215;
      EXPECT_TRUE(off || on) << "x " << x << " channel " << channel << " value " << value;
      colour = colour * 2 + (on ? 1 : 0);
    }
    colours.insert(colour);
  }
  EXPECT_GE(colours.size(), 6u);
}

// The picture reaches the preview frame reader and the snapshots, from the
// renderer without a grabber and from the grabber in either of its modes.
TEST_F(PreviewGraphTest, ThePreviewFrameAndSnapshotsShowThePattern) {
  const struct {
    int grabber, rgb32, bitCount;
    const wchar_t* renderedBy;
  } cases[] = {{0, 0, 32, L"VMR7"}, {1, 0, 24, L"Null Renderer"}, {2, 1, 32, L"VMR7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("UseSampleGrabber " + std::to_string(c.grabber));
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_useSampleGrabber = c.grabber;
      s.m_sampleGrabberRGB32 = c.rgb32;
    });
    UseDeviceRecipe();
    ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
    EXPECT_TRUE(engine_->KnownFilterNames().count(c.renderedBy));
    EXPECT_EQ(engine_->KnownFilterNames().count(L"SampleGrabber"), c.grabber ? 1u : 0u);
    std::vector<BYTE> frame;
    int width = 0, height = 0;
    ASSERT_TRUE(WaitForFrame(frame, width, height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    ASSERT_EQ(frame.size(), static_cast<std::size_t>(engine::DibStride(320, c.bitCount)) * 240);
    ExpectColourBars(frame, width, height, c.bitCount);

    const std::filesystem::path jpeg = runtime_.path() / "snapshot.jpg";
    ASSERT_EQ(engine_->SaveSnapshot(jpeg.wstring()), S_OK);
    EXPECT_EQ(ProbeJpeg(jpeg), "mjpeg,320,240\n");
    std::wstring base64;
    ASSERT_EQ(engine_->GetSnapshotBase64(base64), S_OK);
    const std::filesystem::path text = runtime_.path() / "snapshot.b64", decoded = runtime_.path() / "decoded.jpg";
    std::ofstream(text) << winbase::ToNarrow(base64);
    orvatest::RunCommandOutput("base64 -d " + text.string() + " > " + decoded.string());
    EXPECT_EQ(ProbeJpeg(decoded), "mjpeg,320,240\n");
    if (c.grabber == 0) {
      // Stopped, the renderer keeps its last frame: both snapshots are the same JPEG.
      ASSERT_EQ(engine_->MediaControl()->Stop(), S_OK);
      ASSERT_EQ(engine_->SaveSnapshot(jpeg.wstring()), S_OK);
      ASSERT_EQ(engine_->GetSnapshotBase64(base64), S_OK);
      std::ofstream(text, std::ios::trunc) << winbase::ToNarrow(base64);
      orvatest::RunCommandOutput("base64 -d " + text.string() + " > " + decoded.string());
      EXPECT_EQ(orvatest::RunCommandOutput("cmp " + jpeg.string() + " " + decoded.string() + " && echo same"), "same\n");
    }
    engine_->StopPreview();
  }
}

LRESULT PreviewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// In a window the renderer draws the whole client area; a preview size of
// another shape shows the centred cut of the frame.
TEST_F(PreviewGraphTest, TheWindowShowsTheCentredCutOfThePreviewSize) {
  const WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW), 0, &PreviewProcedure, 0, 0, nullptr, nullptr, nullptr,
                                nullptr,             nullptr, L"EnginePreviewTest", nullptr};
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, L"EnginePreviewTest", L"Preview", 0, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_TRUE(window);
  window_ = window;
  RECT client{};
  GetClientRect(window, &client);
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_previewWidth = 160;
    s.m_previewHeight = 90;
  });
  UseDeviceRecipe();
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, window), S_OK);
  CComPtr<IVMRWindowlessControl> control = engine_->GraphInterfaces().m_pWindowlessControl;
  ASSERT_TRUE(control);
  RECT source{}, destination{};
  ASSERT_EQ(control->GetVideoPosition(&source, &destination), S_OK);
  EXPECT_EQ(source.left, 80);
  EXPECT_EQ(source.top, 75);
  EXPECT_EQ(source.right, 240);
  EXPECT_EQ(source.bottom, 165);
  EXPECT_EQ(destination.right, client.right - client.left);
  EXPECT_EQ(destination.bottom, client.bottom - client.top);
  engine_->DestroyGraph();
  DestroyWindow(window);
}

TEST_F(PreviewGraphTest, WithoutAFrameThereIsNoSnapshot) {
  std::vector<BYTE> frame;
  int width = 0, height = 0;
  EXPECT_TRUE(FAILED(engine_->GetPreviewFrame(frame, width, height)));
  const std::filesystem::path jpeg = runtime_.path() / "none.jpg";
  EXPECT_TRUE(FAILED(engine_->SaveSnapshot(jpeg.wstring())));
  EXPECT_FALSE(std::filesystem::exists(jpeg));
  std::wstring base64 = L"old";
  EXPECT_TRUE(FAILED(engine_->GetSnapshotBase64(base64)));
  EXPECT_TRUE(base64.empty());
}

// The tone's levels reach the engine through the audio volume filter, and a
// capture volume of 0 set in software silences them.
TEST_F(PreviewGraphTest, TheLevelsFollowTheToneAndItsVolume) {
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_audioPreview = 1;
    s.m_audioVolumePerSoftware = 1;
  });
  UseDeviceRecipe();
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"orvantis Audio Volume"));
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"Audio Renderer"));
  EXPECT_TRUE(WaitUntil([&] { return engine_->GetAudioLevel(0) > 4096 && engine_->GetAudioLevel(1) > 4096; }));
  EXPECT_EQ(engine_->GetAudioVolume(), 100);
  ASSERT_EQ(engine_->SetAudioVolume(0), S_OK);
  EXPECT_EQ(engine_->GetAudioVolume(), 0);
  EXPECT_TRUE(WaitUntil([&] { return engine_->GetAudioLevel(0) == 0 && engine_->GetAudioLevel(1) == 0; }));
  EXPECT_EQ(engine_->SetAudioVolume(101), E_INVALIDARG);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_audioVolume), 0);
  engine_->StopPreview();
}

// Mode 0 ends the chain in a null renderer without a volume filter: the
// levels stay at the capture volume.
TEST_F(PreviewGraphTest, WithoutTheVolumeFilterTheLevelIsTheCaptureVolume) {
  engine_->UpdateSettings([](EngineSettings& s) { s.m_audioPreview = 0; });
  UseDeviceRecipe();
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  EXPECT_FALSE(engine_->GraphInterfaces().m_pAudioVol);
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"Audio Renderer"));
  EXPECT_EQ(engine_->GetAudioLevel(0), engine_->Setting(&EngineSettings::m_audioVolume));
}

// The audible preview starts silent after every build; the host's volume is
// then set on the renderer in hundredths of a decibel.
TEST_F(PreviewGraphTest, TheAudioPreviewVolumeStartsSilentAndIsSetOnTheRenderer) {
  EXPECT_EQ(engine_->SetAudioPreviewVolume(150), S_OK);  // no renderer: only kept, clamped
  EXPECT_EQ(engine_->GetAudioPreviewVolume(), 100);
  engine_->UpdateSettings([](EngineSettings& s) { s.m_audioPreview = 2; });
  UseDeviceRecipe();
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"Audio Smart Tee"));
  CComPtr<IBasicAudio> renderer = engine_->GraphInterfaces().m_pAudioRenderer;
  ASSERT_TRUE(renderer);
  EXPECT_EQ(engine_->GetAudioPreviewVolume(), 0);
  ASSERT_EQ(engine_->SetAudioPreviewVolume(50), S_OK);
  LONG volume = 0;
  ASSERT_EQ(renderer->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -1505);
  EXPECT_EQ(engine_->GetAudioPreviewVolume(), 50);
}

// Without the rotation module the chain stays as it was and the failure is answered.
TEST_F(PreviewGraphTest, AMissingRotationFilterLeavesTheChain) {
  HRESULT rotated = S_OK;
  std::wstring tailName = L"Video Capture Source";
  CComPtr<IBaseFilter> camera, tail;
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    HRESULT hr = engine.GetCaptureDevice(true, pattern_, &camera);
    if (SUCCEEDED(hr)) hr = engine.AddFilter(camera, L"Video Capture Source");
    tail = camera;
    rotated = engine.SetupRotation(tailName, tail);
    return hr;
  });
  ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  EXPECT_TRUE(FAILED(rotated));
  EXPECT_EQ(tail, camera);
  EXPECT_EQ(tailName, L"Video Capture Source");
  EXPECT_FALSE(engine_->KnownFilterNames().count(L"Rotation Filter"));
}

// The latency is suggested to the capture pin; none below 1 ms, nor without the pin's interfaces.
TEST_F(PreviewGraphTest, TheAudioLatencySizesTheCaptureBuffers) {
  CComPtr<IBaseFilter> microphone;
  ASSERT_EQ(engine_->GetCaptureDevice(false, tone_, &microphone), S_OK);
  CComPtr<IPin> pin;
  pin.Attach(engine::GetPin(microphone, PINDIR_OUTPUT, engine::kAudioPin, false));
  ASSERT_TRUE(pin);
  EXPECT_EQ(engine_->SetAudioLatency(pin, 0), E_FAIL);
  ASSERT_EQ(engine_->SetAudioLatency(pin, 100), S_OK);
  EXPECT_EQ(engine_->SetAudioLatency(nullptr, 100), E_NOINTERFACE);
}

}  // namespace
}  // namespace enginetest
