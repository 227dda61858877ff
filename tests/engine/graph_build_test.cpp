// The engine's own graph recipe: the failures of a build as the host sees
// them (result, last error and log line), the preview of the synthetic
// devices, and a broadcast of them to nginx and into an MP4 file.
#include <algorithm>
#include <cstdio>

#include "engine/pipeline/graph_utils.h"
#include "engine_fixture.h"
#include "recording_probe.h"
#include "support/nginx_rtmp.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

using engine::GraphKind;

class GraphBuildTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseSyntheticDevices();
    Sources(pattern_, tone_);
  }
  void Sources(int video, int audio) {
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_videoSource[0] = video;
      s.m_audioSource = audio;
      s.m_videoWidth[0] = 320;
      s.m_videoHeight[0] = 240;
    });
  }
};

// A build without a stream to carry fails before any filter is made.
TEST_F(GraphBuildTest, ABuildWithNeitherVideoNorAudioFails) {
  const struct {
    int video, audio, videoOnly;
    bool illegalVideo;
  } cases[] = {{-1, -1, 0, true}, {111, -1, 0, true}, {-1, 0, 1, true}};
  for (const auto& c : cases) {
    Sources(c.video, c.audio == 0 ? tone_ : c.audio);
    engine_->SetConfig(L"VideoOnly", c.videoOnly ? L"1" : L"0");
    const std::size_t logged = LogText().size();
    for (GraphKind kind : {GraphKind::kPreview, GraphKind::kBroadcast}) {
      EXPECT_EQ(engine_->BuildGraph(kind, nullptr), E_FAIL) << c.video;
    }
    const std::string log = LogText().substr(logged);
    EXPECT_EQ(Count(log, "BuildGraph: Error - Neither Video nor Audio stream enabled"), 2) << c.video;
    EXPECT_EQ(log.find("Illegal Video Device - switching off video") != std::string::npos, c.illegalVideo);
    EXPECT_TRUE(engine_->KnownFilterNames().empty());
    engine_->DestroyGraph();
  }
}

// A device index past the list is the device error, not a broadcast without
// that stream (half a recording); the build makes no filter.
TEST_F(GraphBuildTest, ADeviceIndexPastTheListIsAnError) {
  const int videoDevices = static_cast<int>(engine_->VideoDeviceNames().size());
  const int audioDevices = static_cast<int>(engine_->AudioDeviceNames().size());
  const struct {
    int video, audio;
    std::wstring text;
  } cases[] = {
      {videoDevices, tone_,
       L"Could not access source device or file: there is no video device " + std::to_wstring(videoDevices) + L" (" +
           std::to_wstring(videoDevices) + L" listed)"},
      {pattern_, audioDevices + 3,
       L"Could not access source device or file: there is no audio device " + std::to_wstring(audioDevices + 3) +
           L" (" + std::to_wstring(audioDevices) + L" listed)"},
  };
  for (const auto& c : cases) {
    Sources(c.video, c.audio);
    for (GraphKind kind : {GraphKind::kPreview, GraphKind::kBroadcast}) {
      EXPECT_EQ(static_cast<unsigned>(engine_->BuildGraph(kind, nullptr)), 0x80040506u);
      EXPECT_EQ(engine_->LastErrorMessage(), c.text);
      EXPECT_TRUE(engine_->KnownFilterNames().empty());
      engine_->DestroyGraph();
    }
  }
}

// A source mode counts as video whatever the number of devices.
TEST_F(GraphBuildTest, ASourceModeIsAVideoSource) {
  Sources(105, -1);
  EXPECT_TRUE(FAILED(engine_->BuildGraph(GraphKind::kPreview, nullptr)));  // no network source module here
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040506));
  EXPECT_EQ(LogText().find("Illegal Video Device"), std::string::npos);
  EXPECT_EQ(LogText().find("Neither Video nor Audio"), std::string::npos);
}

// The busy-device test opens the devices only when asked to.
TEST_F(GraphBuildTest, TheDevicesAreCheckedOnlyWhenAsked) {
  engine_->BuildGraph(GraphKind::kPreview, nullptr);
  EXPECT_EQ(LogText().find("CheckIfDeviceIsBusy"), std::string::npos);
  EXPECT_NE(engine_->GetLastError(), static_cast<HRESULT>(0x80040502));
  engine_->DestroyGraph();
  engine_->UpdateSettings([](EngineSettings& s) { s.m_checkBusyDevices = 1; });
  EXPECT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);  // the synthetic devices are free
  EXPECT_NE(engine_->GetLastError(), static_cast<HRESULT>(0x80040502));
  EXPECT_EQ(LogText().find("A Capture Device is busy"), std::string::npos);
}

// A writer that cannot be made ends a broadcast at the writers' step.
TEST_F(GraphBuildTest, AWriterThatCannotBeMadeEndsTheBroadcast) {
  Sources(-1, tone_);  // audio only: the writers come first
  engine_->UpdateOutput(0, [](engine::OutputConfiguration& output) { output.url = L"rtmp://127.0.0.1:1/live"; });
  engine_->SetConfig(L"LoadLibraryPath", runtime_.path().wstring().c_str());  // no modules there
  const HRESULT hr = engine_->BuildGraph(GraphKind::kBroadcast, nullptr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(LogText().find("SetupSinks failed!"), std::string::npos);
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040401));
}

// An encoder module that cannot be loaded ends the broadcast with its creation
// error: the module folder holds the MP4 writer and nothing else.
TEST_F(GraphBuildTest, AMissingEncoderModuleEndsTheBroadcast) {
  const std::filesystem::path modules = runtime_.path() / "writer-only";
  std::filesystem::create_directory(modules);
  std::filesystem::create_symlink(std::filesystem::path(ORVA_BUILD_LIB_DIR) / "isowriter.so", modules / "isowriter.so");
  const std::filesystem::path recording = runtime_.path() / "encoderless.mp4";
  engine_->UpdateOutput(0, [&](engine::OutputConfiguration& output) { output.url = recording.wstring(); });
  engine_->SetConfig(L"LoadLibraryPath", modules.wstring().c_str());
  const HRESULT hr = engine_->BuildGraph(GraphKind::kBroadcast, nullptr);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(LogText().find("Can't Setup Encoder(s)"), std::string::npos);
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040401));
}

// The synthetic devices in a preview: the tee, the preview renderer, the
// audio volume filter and the audio renderer, and the picture arrives.
TEST_F(GraphBuildTest, ThePreviewOfTheSyntheticDevicesRuns) {
  const HRESULT hr = engine_->StartPreview(nullptr);
  ASSERT_EQ(hr, S_OK);
  const std::set<std::wstring> names = engine_->KnownFilterNames();
  for (const wchar_t* name : {L"SmartTee", L"VMR7", L"orvantis Audio Volume", L"Audio Renderer"}) {
    EXPECT_TRUE(names.count(name)) << winbase::ToNarrow(name);
  }
  std::vector<BYTE> frame;
  int width = 0, height = 0;
  EXPECT_TRUE(WaitUntil([&] { return SUCCEEDED(engine_->GetPreviewFrame(frame, width, height)); }));
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_TRUE(WaitUntil([&] { return engine_->GetAudioLevel(0) > 0; }));
  engine_->StopPreview();
}

// The engine's defaults with one RTMP output (nginx) and one MP4 output: the
// graph holds the filters by their names, and both recordings hold H.264 and
// AAC over the whole run.
TEST_F(GraphBuildTest, ABroadcastToNginxAndAnMp4FileHoldsBothStreams) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const std::filesystem::path recording = runtime_.path() / "broadcast.mp4";
  engine_->UpdateOutput(0, [&](engine::OutputConfiguration& output) {
    output.url = winbase::ToWide(nginx.Url());
    output.streamName = L"graphs1";
  });
  const int mp4 = engine_->AddOutputConfiguration();
  engine_->UpdateOutput(mp4, [&](engine::OutputConfiguration& output) { output.url = recording.wstring(); });
  const HRESULT hr = engine_->StartBroadcast(nullptr, false);
  ASSERT_EQ(hr, S_OK);
  const std::string graph = winbase::ToNarrow(engine::DescribeGraph(engine_->Graph()));
  for (const char* name : {"Video Capture Source", "SmartTee", "orvantis H.264 Video Encoder", "InfTee Video",
                           "orvantis RTMP Sink", "orvantis MP4 muxer", "orvantis Audio Volume", "Audio Encoder",
                           "InfTee Audio"}) {
    EXPECT_NE(graph.find(name), std::string::npos) << name;
  }
  // Ten seconds of pictures at the server, whatever the encoders' delay.
  EXPECT_TRUE(WaitUntil([&] {
    Sleep(200);  // between two readings of the growing file
    return PacketSpan(nginx.Recording("graphs1"), "v:0").last >= 10.0;
  }));
  engine_->StopBroadcast(nullptr, false);
  nginx.Stop();
  for (const std::filesystem::path& file : {nginx.Recording("graphs1"), recording}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(Codec(file, "v:0"), "h264");
    EXPECT_EQ(Codec(file, "a:0"), "aac");
    const Span video = PacketSpan(file, "v:0"), audio = PacketSpan(file, "a:0");
    EXPECT_GE(video.last, 10.0);
    EXPECT_NEAR(video.Length(), audio.Length(), 0.5);
    EXPECT_NEAR(video.first, audio.first, 0.1);
  }
}

}  // namespace
}  // namespace enginetest
