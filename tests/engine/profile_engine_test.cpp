// Settings profiles on an engine: the documents both layouts print, what a
// save and a reload carry, how a record is applied and collected, and the
// profile's safety (escaping, refused keys, credentials, atomic saves).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "common/event_callback.h"
#include "common/file_utils.h"
#include "common/string_utils.h"
#include "engine/config/engine_settings_table.h"
#include "engine/config/profile_file.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_options.h"
#include "engine_fixture.h"
#include "fake_capture.h"
#include "profile_golden.h"

namespace enginetest {
namespace {

using engine::PluginOptions;

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The events "error" raised while it lives.
class ErrorEvents {
 public:
  ErrorEvents() { RegisterEventCallback(reinterpret_cast<LONG_PTR>(this), &Record); }
  ~ErrorEvents() { UnregisterEventCallback(reinterpret_cast<LONG_PTR>(this), &Record); }
  std::vector<std::wstring> texts;

 private:
  static LONG Record(LONG_PTR context, BSTR name, const wchar_t* text) {
    if (std::wstring(name) == L"error") reinterpret_cast<ErrorEvents*>(context)->texts.push_back(text);
    return 0;
  }
};

class ProfileEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    UseDevices(engine_);
  }
  void UseDevices(const std::shared_ptr<engine::CGraphBuilder>& engine) {
    FakeDeviceEnumerator* devices = nullptr;
    CComPtr<ICreateDevEnum> enumerator = FakeDeviceEnumerator::Make(&devices);
    for (const wchar_t* name : {L"Cam One", L"USB Camera", L"A & B <x>", L"Cámara Ñ"}) {
      devices->video.push_back(FakeMoniker::Make({{L"FriendlyName", name}}, L"@device:pnp:cam"));
    }
    for (const wchar_t* name : {L"Mic One", L"Line In"}) {
      devices->audio.push_back(FakeMoniker::Make({{L"FriendlyName", name}}, L"@device:pnp:mic"));
    }
    engine->EnumerateCaptureDevices(enumerator);
  }
  void SetOutputs(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> outputs) {
    for (int count = engine_->GetOutputCount(); count > 0; --count) engine_->RemoveOutputConfiguration(count - 1);
    for (const auto& [url, stream] : outputs) {
      const int index = engine_->AddOutputConfiguration();
      engine_->UpdateOutput(index, [&](engine::OutputConfiguration& o) {
        o.url = url;
        o.streamName = stream;
      });
    }
  }
  // The engine of the golden documents: two sources mixed side by side, an
  // RTMP and an MP4 output, keys set.
  void ConfigureStudio() {
    engine_->SetConfig(L"ProfileDescription", L"Studio A");
    engine_->UpdateSettings([](EngineSettings& s) {
      s.m_videoSource[0] = 0;
      s.m_videoSource[1] = 1;
      s.m_videoWidth[0] = 640;
      s.m_videoHeight[0] = 360;
      s.m_videoFrameRate[0] = 29.97;
      s.m_audioSource = 0;
    });
    engine_->SetVideoMixer(17);
    SetOutputs({{L"rtmp://127.0.0.1/live", L"key1"}, {L"/tmp/rec.mp4", L""}});
    engine_->SetVideoBitrateOfOutput(0, 1000000);
    engine_->SetConfig(L"H264Level", L"31");
    engine_->SetConfig(L"ReconnectPeriod", L"3000");
    engine_->SetConfig(L"TcpNoDelay", L"1");
  }
  std::wstring Document(int mode) {
    std::wstring text;
    EXPECT_EQ(mode == 1 ? engine_->GetConfigXml_FMLE(text) : engine_->GetConfigXml(text), S_OK);
    return text;
  }

  orvatest::TempDir dir_{"orva-profile"};
};

template <std::size_t N>
std::string Lines(const char* const (&lines)[N]) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

TEST_F(ProfileEngineTest, BothLayoutsPrintTheirDocumentsLineForLine) {
  ConfigureStudio();
  EXPECT_EQ(WideToUtf8(Document(0)), Lines(kStudioPluginOptionsLines));
  EXPECT_EQ(WideToUtf8(Document(1)), Lines(kStudioLiveEncoderLines));
  for (int mode : {0, 1, 2}) {
    const std::filesystem::path file = dir_ / ("studio" + std::to_string(mode) + ".xml");
    ASSERT_EQ(engine_->SaveXmlProfile(mode, file.wstring()), S_OK);
    EXPECT_EQ(ReadBytes(file), engine::ProfileFileBytes(Document(mode == 1 ? 1 : 0))) << mode;
  }
  EXPECT_EQ(std::filesystem::status(dir_ / "studio0.xml").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// ---- applying a record

PluginOptions WithVideoDevice(const wchar_t* device, int sourceMode = -1) {
  PluginOptions record;
  record.capture.video[0].device.Set(device);
  if (sourceMode >= 0) record.capture.video[0].sourceMode.Set(sourceMode);
  return record;
}

TEST_F(ProfileEngineTest, VideoDeviceTextsSelectDevicesFilesAndStreams) {
  const struct {
    const wchar_t* text;
    int source;
    const wchar_t* fileName;
  } cases[] = {
      {L"USB  Camera", 1, L""},          // spaces do not count
      {L"2", 2, L""},                    {L"03", 3, L""},
      {L"9", -1, L""},                   {L"c:\\clips\\a.MP4", 101, L"c:\\clips\\a.MP4"},
      {L"c:\\clips\\b.wmv", 103, L"c:\\clips\\b.wmv"}, {L"c:\\clips\\c.mxf", 102, L"c:\\clips\\c.mxf"},
      {L"d:\\video_ts\\vts_01_0.ifo", 104, L"d:\\video_ts\\vts_01_0.ifo"},
      {L"rtmp://h/app/clip.mp4", 106, L"rtmp://h/app/clip.mp4"},
      {L"udp://127.0.0.1:1234", 105, L"udp://127.0.0.1:1234"},
      {L"/clips/*.mpg", 101, L"/clips/*.mpg"},
      {L"Live Screen Capture", 100, L"Live Screen Capture"},
  };
  for (const auto& c : cases) {
    ErrorEvents errors;
    PluginOptions record = WithVideoDevice(c.text);
    engine_->SetSourceFileName(0, L"");
    EXPECT_TRUE(engine_->ApplyOption(record));
    EXPECT_EQ(engine_->Settings().m_videoSource[0], c.source) << c.text;
    EXPECT_EQ(engine_->SourceFileName(0), c.fileName) << c.text;
    const std::vector<std::wstring> expected =
        c.source < 0 ? std::vector<std::wstring>{std::wstring(L"Invalid video device specified: ") + c.text}
                     : std::vector<std::wstring>{};
    EXPECT_EQ(errors.texts, expected) << c.text;
  }
  engine_->UpdateSettings([](EngineSettings& s) { s.m_captureWindowMode = 1; });
  PluginOptions screen = WithVideoDevice(L"Live Screen Capture", 2);
  engine_->ApplyOption(screen);
  EXPECT_EQ(engine_->Settings().m_captureWindowMode, 2);
}

TEST_F(ProfileEngineTest, ApplyingResetsThenTakesWhatTheRecordHolds) {
  ErrorEvents errors;
  engine_->SetConfig(L"MP4MuxMode", L"2");  // reset by the application
  PluginOptions record;
  record.capture.audioDevice.Set(L"No Such Mic");
  record.capture.audioSampleRate.Set(48000);
  record.capture.video[0].regionLeft.Set(10);
  record.capture.video[0].regionTop.Set(20);
  record.capture.video[1].regionTop.Set(30);
  record.output.urls[0].Set(L"udp://127.0.0.1:1234");
  record.output.urls[1].Set(L"/tmp/b.mp4");
  record.output.destinationCount = 2;
  for (int rate : {400000, 600000, 800000}) record.encode.videoBitrates.push_back({true, rate});
  record.encode.iFrameDistance.Set(12);
  record.encode.h264Level.Set(L"4.1");
  record.encode.h264Profile.Set(L"Main");
  record.encode.audioDelay.Set(0.25);
  record.encode.deinterlacing.Set(L"always");
  record.reconnect.interval.Set(50);
  record.options = {{true, L"ProfileDescription", L"from the list"}, {true, L"TcpNoDelay", L"1"}};
  record.description.Set(L"Profile D");
  ASSERT_TRUE(engine_->ApplyOption(record));

  const EngineSettings s = engine_->Settings();
  EXPECT_EQ(s.m_audioSource, -1);
  EXPECT_EQ(s.m_audioSampleRate, 48000) << "the sample rate is taken with an unknown device";
  EXPECT_EQ(errors.texts, std::vector<std::wstring>{L"audio device < 0 , switch off: No Such Mic"});
  EXPECT_EQ(s.m_captureRegion[0], 10);
  EXPECT_EQ(s.m_captureRegion[2], 30) << "source 2's region replaces source 1's member by member";
  EXPECT_EQ(s.m_videoWidth[0], 0) << "no capture width: 0";
  EXPECT_EQ(s.m_mp4MuxMode, 0);
  EXPECT_EQ(s.m_mpegIFrameDistance, 12) << "the first output is an MPEG-2 transport stream";
  EXPECT_EQ(s.m_h264Level, 41);
  EXPECT_EQ(s.m_h264Profile, 2);
  EXPECT_EQ(s.m_audioDelay, 250);
  EXPECT_EQ(s.m_deinterlacingMode, 2);
  EXPECT_EQ(s.m_reconnectPeriod, 100);
  EXPECT_EQ(s.m_tcpNoDelay, 1);
  EXPECT_EQ(s.m_profileDescription, L"Profile D");
  ASSERT_EQ(engine_->GetOutputCount(), 2);
  EXPECT_EQ(engine_->GetVideoBitrate(1), 600000);
  EXPECT_NE(LogText().find("SetVideoBitrate 800000 failed, no URL supplied yet or wrong index"), std::string::npos);
  EXPECT_EQ(engine_->Outputs()[0].sinkType, engine_->GetSinkTypeFromUrl(L"udp://127.0.0.1:1234"));
}

// ---- collecting the settings

TEST_F(ProfileEngineTest, CollectingReportsTheEnginesSettings) {
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_h264Level = 31;
    s.m_h264Profile = 7;
    s.m_audioDelay = 250;
    s.m_audioSource = 3;  // two audio devices
    s.m_videoSource[0] = 101;
    s.m_videoSource[1] = 1;
    s.m_videoMixerMode = 0;
  });
  engine_->SetSourceFileName(0, L"/clips/a.mp4");
  engine_->GetConfig(L"CpuLoad");                  // looked up only
  engine_->SetConfig(L"LoadLibraryPath", L"/opt");  // never saved
  engine_->SetConfig(L"VideoOnly", L"");            // an empty answer
  engine_->SetConfig(L"CrossbarIn", L"3");          // read only where it is used: the stored text
  engine_->SetConfig(L"ForceRtmpReconnect", L"1");  // a command
  PluginOptions record;
  ASSERT_TRUE(engine_->GetGBOption(record));
  EXPECT_EQ(record.description.value, L"No Description");
  EXPECT_EQ(engine_->Settings().m_profileDescription, L"No Description");
  EXPECT_EQ(record.encode.h264Level.value, L"3.1");
  EXPECT_EQ(record.encode.h264Profile.value, L"Baseline");
  EXPECT_EQ(record.encode.audioDelay.value, 0.25);
  EXPECT_EQ(record.capture.audioDevice.value, L"-1");
  EXPECT_EQ(record.capture.video[0].device.value, L"/clips/a.mp4");
  EXPECT_FALSE(record.capture.video[1].device.set) << "no second source without mixing";
  std::set<std::wstring> keys;
  for (const auto& option : record.options) keys.insert(option.key + L"=" + option.value);
  EXPECT_TRUE(keys.contains(L"CrossbarIn=3"));
  EXPECT_TRUE(keys.contains(L"H264Level=31")) << "a setting the registry load looked up";
  for (const wchar_t* left : {L"CpuLoad=0", L"LoadLibraryPath=/opt", L"VideoOnly=", L"ForceRtmpReconnect=1"}) {
    EXPECT_FALSE(keys.contains(left)) << left;
  }
  EXPECT_EQ(keys.size(), record.options.size());

  engine_->UpdateSettings([](EngineSettings& s) { s.m_h264Level = 4; s.m_videoSource[0] = -1; s.m_videoSource[1] = 100; s.m_videoMixerMode = 1; });
  PluginOptions second;
  ASSERT_TRUE(engine_->GetGBOption(second));
  EXPECT_EQ(second.encode.h264Level.value, L"0");
  EXPECT_EQ(second.capture.video[0].fileSource.value, L"/clips/a.mp4");
  EXPECT_FALSE(second.capture.video[0].device.set);
  EXPECT_EQ(second.capture.video[1].device.value, L"orvantis Live Screen Capture");
}

TEST_F(EngineTest, NothingIsCollectedOrSavedBeforeInitialisation) {
  PluginOptions record;
  EXPECT_FALSE(engine_->GetGBOption(record));
  std::wstring text = L"kept";
  EXPECT_EQ(engine_->GetConfigXml(text), E_FAIL);
  EXPECT_EQ(text, L"kept");
  orvatest::TempDir dir("orva-profile");
  EXPECT_EQ(engine_->SaveXmlProfile(0, (dir / "p.xml").wstring()), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(dir / "p.xml"));
}

}  // namespace
}  // namespace enginetest
