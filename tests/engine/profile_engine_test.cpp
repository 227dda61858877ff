// Settings profiles on an engine: the documents both layouts print, what a
// save and a reload carry, how a record is applied and collected, and the
// profile's safety (escaping, refused keys, credentials, atomic saves).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "common/event_callback.h"
#include "common/file_utils.h"
#include "common/string_utils.h"
#include "control_fixture.h"
#include "engine/config/engine_settings_table.h"
#include "engine/config/profile_file.h"
#include "engine/config/profile_layouts.h"
#include "engine/config/profile_options.h"
#include "engine/config/profile_rules.h"
#include "engine_fixture.h"
#include "fake_capture.h"
#include "profile_golden.h"
#include "tools/castctl/command_line.h"
#include "tools/castctl/session.h"

namespace enginetest {
namespace {

using engine::PluginOptions;

// The events "error" raised while it lives.
class ErrorEvents {
 public:
  // The object itself is the callback's context, so it must stay at this address while registered.
  // The destructor names the same pair, which keeps later events from reaching a dead object.
  ErrorEvents() { RegisterEventCallback(reinterpret_cast<LONG_PTR>(this), &Record); }
  ~ErrorEvents() { UnregisterEventCallback(reinterpret_cast<LONG_PTR>(this), &Record); }
  std::vector<std::wstring> texts;

 private:
  static LONG Record(LONG_PTR context, BSTR name, const wchar_t* text) {
    // A plain function pointer carries no object, so the context is cast back to find the list.
    // Events of other names are dropped.
    if (std::wstring(name) == L"error") reinterpret_cast<ErrorEvents*>(context)->texts.push_back(text);
    return 0;
  }
};

class ProfileEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Collecting and saving answer a failure on the bare engine of EngineTest; loading the
    // registry settings makes them work in the tests of this fixture.
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    UseDevices(engine_);
  }
  // Takes the engine as a parameter because a reloaded engine needs the same devices in the same
  // order. A profile names a device by its text, and the tests compare the index that text
  // resolves to.
  void UseDevices(const std::shared_ptr<engine::CGraphBuilder>& engine) {
    // The raw pointer is for filling the lists only; the enumerator beside it holds the object.
    FakeDeviceEnumerator* devices = nullptr;
    CComPtr<ICreateDevEnum> enumerator = FakeDeviceEnumerator::Make(&devices);
    // The positions are the source numbers the tests use: "USB Camera" is 1 and "A & B <x>" is 2.
    // The last two names need XML escaping and characters outside ASCII.
    for (const wchar_t* name : {L"Cam One", L"USB Camera", L"A & B <x>", L"Cámara Ñ"}) {
      devices->video.push_back(FakeMoniker::Make({{L"FriendlyName", name}}, L"@device:pnp:cam"));
    }
    for (const wchar_t* name : {L"Mic One", L"Line In"}) {
      devices->audio.push_back(FakeMoniker::Make({{L"FriendlyName", name}}, L"@device:pnp:mic"));
    }
    engine->EnumerateCaptureDevices(enumerator);
  }
  void SetOutputs(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> outputs) {
    // Removing from the end keeps every remaining index valid while the count falls.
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
    // 17 is kind 1 mode 1, the side by side layout. Without a mixing mode the second source would
    // be missing from the documents.
    engine_->SetVideoMixer(17);
    SetOutputs({{L"rtmp://127.0.0.1/live", L"key1"}, {L"/tmp/rec.mp4", L""}});
    // A bitrate belongs to an output, so it can be set only after SetOutputs has created output 0.
    engine_->SetVideoBitrateOfOutput(0, 1000000);
    engine_->SetConfig(L"H264Level", L"31");
    engine_->SetConfig(L"ReconnectPeriod", L"3000");
    engine_->SetConfig(L"TcpNoDelay", L"1");
  }
  std::wstring Document(int mode) {
    std::wstring text;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return.
    EXPECT_EQ(mode == 1 ? engine_->GetConfigXml_FMLE(text) : engine_->GetConfigXml(text), S_OK);
    return text;
  }

  orvatest::TempDir dir_{"orva-profile"};
};

// Ends each golden line with CR LF, the last one too, so parts can be joined by plain
// concatenation. N is deduced, and the golden arrays can grow without a count to maintain.
template <std::size_t N>
std::string DocumentText(const char* const (&lines)[N]) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Both layouts end in the same option lines; what differs is the part before them and the closing
// tag. The golden text for the options is therefore kept once and used for both.
TEST_F(ProfileEngineTest, BothLayoutsPrintTheirDocumentsLineForLine) {
  ConfigureStudio();
  const std::string options = DocumentText(kStudioOptionLines);
  EXPECT_EQ(WideToUtf8(Document(0)),
            DocumentText(kStudioPluginOptionsLines) + options + "</orvantisVelcasterPluginOptions>\r\n");
  EXPECT_EQ(WideToUtf8(Document(1)), DocumentText(kStudioLiveEncoderLines) + options + "</profile>\r\n");
  // Mode 2 is saved in the same layout as mode 0; of these three, mode 1 alone selects the
  // live-encoder document.
  for (int mode : {0, 1, 2}) {
    const std::filesystem::path file = dir_ / ("studio" + std::to_string(mode) + ".xml");
    ASSERT_EQ(engine_->SaveXmlProfile(mode, file.wstring()), S_OK);
    EXPECT_EQ(orvatest::ReadFileText(file), engine::ProfileFileBytes(Document(mode == 1 ? 1 : 0))) << mode;
  }
  // The permissions are compared exactly: group and others get no access to a file that carries
  // stream names such as "key1".
  EXPECT_EQ(std::filesystem::status(dir_ / "studio0.xml").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// ---- applying a record

PluginOptions WithVideoDevice(const wchar_t* device, int sourceMode = -1) {
  // Set marks a field as present in the record, and applying tells an absent field from a present
  // one. The default of -1 therefore leaves sourceMode absent instead of storing -1.
  PluginOptions record;
  record.capture.video[0].device.Set(device);
  if (sourceMode >= 0) record.capture.video[0].sourceMode.Set(sourceMode);
  return record;
}

// A number selects a device by index, so "03" is 3, and 9 is beyond the four devices and gives -1
// with an error event. Otherwise the text is taken as a source: the extension decides for files,
// in either case of letters, but a URL's scheme comes first, as rtmp with .mp4 gives 106 and not
// 101.
TEST_F(ProfileEngineTest, VideoDeviceTextsSelectDevicesFilesAndStreams) {
  const struct {
    const wchar_t* text;
    int source;
    const wchar_t* fileName;
  } cases[] = {
      {L"USB  Camera", 1, L""},  // spaces do not count
      {L"2", 2, L""},
      {L"03", 3, L""},
      {L"9", -1, L""},
      {L"c:\\clips\\a.MP4", 101, L"c:\\clips\\a.MP4"},
      {L"c:\\clips\\b.wmv", 103, L"c:\\clips\\b.wmv"},
      {L"c:\\clips\\c.mxf", 102, L"c:\\clips\\c.mxf"},
      {L"d:\\video_ts\\vts_01_0.ifo", 104, L"d:\\video_ts\\vts_01_0.ifo"},
      {L"rtmp://h/app/clip.mp4", 106, L"rtmp://h/app/clip.mp4"},
      {L"udp://127.0.0.1:1234", 105, L"udp://127.0.0.1:1234"},
      {L"/clips/*.mpg", 101, L"/clips/*.mpg"},
      {L"Live Screen Capture", 100, L"Live Screen Capture"},
  };
  for (const auto& c : cases) {
    // Constructed inside the loop, so each row sees only the errors of its own ApplyOption.
    ErrorEvents errors;
    PluginOptions record = WithVideoDevice(c.text);
    // Clears what the row before stored; the device rows expect an empty name.
    engine_->SetSourceFileName(0, L"");
    EXPECT_TRUE(engine_->ApplyOption(record));
    EXPECT_EQ(engine_->Settings().m_videoSource[0], c.source) << c.text;
    EXPECT_EQ(engine_->SourceFileName(0), c.fileName) << c.text;
    const std::vector<std::wstring> expected =
        c.source < 0 ? std::vector<std::wstring>{std::wstring(L"Invalid video device specified: ") + c.text}
                     : std::vector<std::wstring>{};
    EXPECT_EQ(errors.texts, expected) << c.text;
  }
  // Starting from 1 proves that the 2 below comes from the record's source mode.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_captureWindowMode = 1; });
  PluginOptions screen = WithVideoDevice(L"Live Screen Capture", 2);
  engine_->ApplyOption(screen);
  EXPECT_EQ(engine_->Settings().m_captureWindowMode, 2);
}

// One record covers the conversions and the precedence rules at once. Units change on the way in:
// a level of "4.1" becomes 41, and a delay of 0.25 seconds becomes 250 milliseconds.
TEST_F(ProfileEngineTest, ApplyingResetsThenTakesWhatTheRecordHolds) {
  ErrorEvents errors;
  engine_->SetConfig(L"MP4MuxMode", L"2");  // reset by the application
  PluginOptions record;
  record.capture.audioDevice.Set(L"No Such Mic");
  record.capture.audioSampleRate.Set(48000);
  record.capture.video[0].regionLeft.Set(10);
  record.capture.video[0].regionTop.Set(20);
  // Both sources write into the one capture region. Left 10 survives because source 2 sets no
  // left, while top 20 is replaced by 30.
  record.capture.video[1].regionTop.Set(30);
  record.output.urls[0].Set(L"udp://127.0.0.1:1234");
  record.output.urls[1].Set(L"/tmp/b.mp4");
  record.output.destinationCount = 2;
  // Three rates meet two outputs: output 1 takes 600000, and the third rate finds no output and is
  // logged as failed, without failing the whole record.
  for (int rate : {400000, 600000, 800000}) record.encode.videoBitrates.push_back({true, rate});
  record.encode.iFrameDistance.Set(12);
  record.encode.h264Level.Set(L"4.1");
  record.encode.h264Profile.Set(L"Main");
  record.encode.audioDelay.Set(0.25);
  record.encode.deinterlacing.Set(L"always");
  // Below the lower limit: the engine keeps 100.
  record.reconnect.interval.Set(50);
  // The description comes twice, here and in the field below, and the field's own value wins.
  // TcpNoDelay shows that the rest of the list is applied.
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
  // These values are picked to need translation: level 31 must read "3.1", and audio source 3 lies
  // beyond the two devices and must read "-1". Mixer mode 0 must hide the second source although
  // one is set.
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
  engine_->GetConfig(L"CpuLoad");                   // looked up only
  engine_->SetConfig(L"LoadLibraryPath", L"/opt");  // never saved
  engine_->SetConfig(L"VideoOnly", L"");            // an empty answer
  engine_->SetConfig(L"CrossbarIn", L"3");          // read only where it is used: the stored text
  engine_->SetConfig(L"ForceRtmpReconnect", L"1");  // a command
  PluginOptions record;
  ASSERT_TRUE(engine_->GetGBOption(record));
  // With no description set, collecting supplies this text and also stores it in the engine, as
  // the next check shows. Collecting is thus not free of side effects.
  EXPECT_EQ(record.description.value, L"No Description");
  EXPECT_EQ(engine_->Settings().m_profileDescription, L"No Description");
  EXPECT_EQ(record.encode.h264Level.value, L"3.1");
  EXPECT_EQ(record.encode.h264Profile.value, L"Baseline");
  EXPECT_EQ(record.encode.audioDelay.value, 0.25);
  EXPECT_EQ(record.capture.audioDevice.value, L"-1");
  EXPECT_EQ(record.capture.video[0].device.value, L"/clips/a.mp4");
  EXPECT_FALSE(record.capture.video[1].device.set) << "no second source without mixing";
  // Key and value are joined into one string, so a key that is present with another value does not
  // match.
  std::set<std::wstring> keys;
  for (const auto& option : record.options) keys.insert(option.key + L"=" + option.value);
  EXPECT_TRUE(keys.contains(L"CrossbarIn=3"));
  EXPECT_TRUE(keys.contains(L"H264Level=31")) << "a setting the registry load looked up";
  for (const wchar_t* left : {L"CpuLoad=0", L"LoadLibraryPath=/opt", L"VideoOnly=", L"ForceRtmpReconnect=1"}) {
    EXPECT_FALSE(keys.contains(left)) << left;
  }
  // Equal pairs collapse in the set, so equal sizes show that no pair is listed twice.
  EXPECT_EQ(keys.size(), record.options.size());

  // The second round takes the opposite cases: a level of 4 that reads "0", and a mixing mode that
  // lets the second source appear. With source -1 the file name left from above is reported as the
  // file source and not as a device.
  engine_->UpdateSettings([](EngineSettings& s) {
    s.m_h264Level = 4;
    s.m_videoSource[0] = -1;
    s.m_videoSource[1] = 100;
    s.m_videoMixerMode = 1;
  });
  PluginOptions second;
  ASSERT_TRUE(engine_->GetGBOption(second));
  EXPECT_EQ(second.encode.h264Level.value, L"0");
  EXPECT_EQ(second.capture.video[0].fileSource.value, L"/clips/a.mp4");
  EXPECT_FALSE(second.capture.video[0].device.set);
  EXPECT_EQ(second.capture.video[1].device.value, L"orvantis Live Screen Capture");
}

// Based on EngineTest on purpose: ProfileEngineTest would load the registry settings first. A
// failure must leave the caller's text as it was and create no file.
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

// ---- save and reload

// One setting: how the test sets it on the saved engine, how it reads it on
// either engine, and whether each layout carries it (else the reloaded
// engine holds the default).
struct CarriedSetting {
  const char* name;
  std::function<void(engine::CGraphBuilder&)> set;
  std::function<std::wstring(engine::CGraphBuilder&)> get;
  bool plugin, fmle;
};

// Turns each value into text so that settings of any type can share one getter signature. Doubles
// print with the stream's six significant digits, which is enough for 29.97.
template <class T>
std::wstring Shown(const T& value) {
  std::wostringstream text;
  text << value;
  return text.str();
}

// Adapts a reader of the settings record to the engine getter the table needs. The reader is
// captured by value because the returned function outlives this call.
std::function<std::wstring(engine::CGraphBuilder&)> Field(std::function<std::wstring(const EngineSettings&)> read) {
  return [read](engine::CGraphBuilder& e) { return read(e.Settings()); };
}

// The two flags stand for the plugin-options and the live-encoder layout, in this order. Where a
// flag is false the reloaded engine must show the default, so the value a row sets has to differ
// from the default; otherwise the row could not tell carried from dropped.
const std::vector<CarriedSetting>& CarriedSettings() {
  using E = engine::CGraphBuilder;
  static const std::vector<CarriedSetting> settings = {
      {"video device with & and <", [](E& e) { e.UpdateSettings([](EngineSettings& s) { s.m_videoSource[0] = 2; }); },
       Field([](const EngineSettings& s) { return Shown(s.m_videoSource[0]); }), true, true},
      {"capture size",
       [](E& e) {
         e.UpdateSettings([](EngineSettings& s) {
           s.m_videoWidth[0] = 1280;
           s.m_videoHeight[0] = 720;
         });
       },
       Field([](const EngineSettings& s) { return Shown(s.m_videoWidth[0]) + L"x" + Shown(s.m_videoHeight[0]); }), true,
       true},
      {"frame rate", [](E& e) { e.UpdateSettings([](EngineSettings& s) { s.m_videoFrameRate[0] = 29.97; }); },
       Field([](const EngineSettings& s) { return Shown(s.m_videoFrameRate[0]); }), true, true},
      {"second source and mixer",
       [](E& e) {
         // Set together with the mixer, because the second source is collected only while a mixing
         // mode is on.
         e.UpdateSettings([](EngineSettings& s) { s.m_videoSource[1] = 3; });
         e.SetVideoMixer(17);
       },
       [](E& e) { return Shown(e.Settings().m_videoSource[1]) + L"/" + Shown(e.GetVideoMixer()); }, true, true},
      {"audio device", [](E& e) { e.UpdateSettings([](EngineSettings& s) { s.m_audioSource = 1; }); },
       Field([](const EngineSettings& s) { return Shown(s.m_audioSource); }), true, true},
      {"audio sample rate", [](E& e) { e.UpdateSettings([](EngineSettings& s) { s.m_audioSampleRate = 48000; }); },
       Field([](const EngineSettings& s) { return Shown(s.m_audioSampleRate); }), false, true},
      {"bitrates",
       [](E& e) {
         // Needs output 0 to exist, so the test creates its outputs before it runs the setters.
         e.SetVideoBitrateOfOutput(0, 800000);
         e.SetAudioBitrate(0, 64000);
       },
       [](E& e) { return Shown(e.GetVideoBitrate(0)) + L"/" + Shown(e.GetAudioBitrate(0)); }, true, true},
      {"resize",
       [](E& e) {
         e.SetVideoResizeWidth(0, 640);
         e.SetVideoResizeHeight(0, 360);
       },
       [](E& e) { return Shown(e.GetVideoResizeWidth(0)) + L"x" + Shown(e.GetVideoResizeHeight(0)); }, true, true},
      {"output frame rate", [](E& e) { e.SetOutputFrameRate(0, 25); },
       [](E& e) { return Shown(e.GetOutputFrameRate(0)); }, false, true},
      {"deinterlacing", [](E& e) { e.UpdateSettings([](EngineSettings& s) { s.m_deinterlacingMode = 1; }); },
       Field([](const EngineSettings& s) { return Shown(s.m_deinterlacingMode); }), true, true},
      {"overlay",
       [](E& e) {
         // The text holds an ampersand and angle brackets, so it survives only if the layout
         // escapes it and reads it back.
         e.SetOverlayText(0, L"On Air & <live>");
         e.SetVideoEffect(1);
       },
       [](E& e) { return Shown(e.Settings().m_videoEffect) + L"/" + e.OverlayText(0); }, true, false},
      {"H.264 profile, level and key frames",
       [](E& e) {
         e.UpdateSettings([](EngineSettings& s) {
           s.m_h264Profile = 4;
           s.m_h264Level = 41;
           s.m_h264IFrameDistance = 60;
         });
       },
       Field([](const EngineSettings& s) {
         return Shown(s.m_h264Profile) + L"/" + Shown(s.m_h264Level) + L"/" + Shown(s.m_h264IFrameDistance);
       }),
       false, true},
      {"audio delay", [](E& e) { e.UpdateSettings([](EngineSettings& s) { s.m_audioDelay = 250; }); },
       Field([](const EngineSettings& s) { return Shown(s.m_audioDelay); }), true, true},
      {"first destination's URL", [](E&) {}, [](E& e) { return e.Outputs()[0].url; }, true, true},
      {"stream names and the second destination", [](E& e) { e.SetVideoBitrateOfOutput(1, 700000); },
       [](E& e) {
         // The count is checked before index 1 is read, because this getter also runs on the
         // untouched engine and on a plugin-options reload, which carries no second destination.
         // Both must give the same text.
         return e.GetOutputCount() > 1
                    ? e.Outputs()[0].streamName + L" " + e.GetOutputURL(1) + L" " + Shown(e.GetVideoBitrate(1))
                    : L"none";
       },
       false, true},
      {"description", [](E& e) { e.SetConfig(L"ProfileDescription", L"Night & Day"); },
       Field([](const EngineSettings& s) { return s.m_profileDescription; }), false, true},
      {"reconnection",
       [](E& e) {
         e.UpdateSettings([](EngineSettings& s) {
           s.m_reconnectAttempts = 9;
           s.m_useUnlimitedReconnect = 1;
         });
       },
       Field([](const EngineSettings& s) {
         return Shown(s.m_reconnectAttempts) + L"/" + Shown(s.m_useUnlimitedReconnect);
       }),
       false, true},
      {"MP4 mux mode", [](E& e) { e.UpdateSettings([](EngineSettings& s) { s.m_mp4MuxMode = 1; }); },
       Field([](const EngineSettings& s) { return Shown(s.m_mp4MuxMode); }), true, false},
      {"preview",
       [](E& e) {
         e.UpdateSettings([](EngineSettings& s) {
           s.m_previewEnabled = 0;
           s.m_previewUseOriginalSize = 1;
         });
       },
       Field([](const EngineSettings& s) {
         return Shown(s.m_previewEnabled) + L"/" + Shown(s.m_previewUseOriginalSize);
       }),
       true, false},
      {"key server flag and property page",
       [](E& e) {
         e.UpdateSettings([](EngineSettings& s) {
           s.m_keyServerEnabled = 1;
           s.m_showPropertyPage = 1;
         });
       },
       Field([](const EngineSettings& s) { return Shown(s.m_keyServerEnabled) + L"/" + Shown(s.m_showPropertyPage); }),
       true, false},
      {"a configuration key", [](E& e) { e.SetConfig(L"TcpNoDelay", L"1"); },
       [](E& e) { return e.GetConfig(L"TcpNoDelay"); }, false, true},
  };
  return settings;
}

class ProfileRoundTripTest : public ProfileEngineTest {
 protected:
  // Prepared like the fixture's engine, with the same devices, so a name in the profile resolves
  // to the index it was saved from.
  std::shared_ptr<engine::CGraphBuilder> NewEngine() {
    auto engine = engine::CGraphBuilder::Create();
    EXPECT_EQ(engine->LoadRegistrySettings(nullptr), S_OK);
    UseDevices(engine);
    return engine;
  }
};

TEST_F(ProfileRoundTripTest, EachLayoutCarriesItsSettings) {
  // The ampersand in the URL must be escaped in the document. Both outputs must exist before the
  // setters below, which address outputs 0 and 1.
  SetOutputs({{L"rtmp://127.0.0.1/app?a=1&b=2", L"live"}, {L"/tmp/second.mp4", L""}});
  for (const CarriedSetting& setting : CarriedSettings()) setting.set(*engine_);
  // Supplies the expected answer for settings that a layout leaves out.
  const auto defaults = NewEngine();
  for (int mode : {0, 1}) {
    const std::filesystem::path file = dir_ / ("profile" + std::to_string(mode) + ".xml");
    ASSERT_EQ(engine_->SaveXmlProfile(mode, file.wstring()), S_OK);
    // A fresh engine for each layout, so nothing loaded from the first file can make the second
    // look complete.
    const auto reloaded = NewEngine();
    ASSERT_EQ(reloaded->LoadSettingsFromXml(file.wstring()), S_OK);
    for (const CarriedSetting& setting : CarriedSettings()) {
      const bool carried = mode == 1 ? setting.fmle : setting.plugin;
      // One getter reads both engines, so the table needs no expected values of its own.
      EXPECT_EQ(setting.get(*reloaded), setting.get(carried ? *engine_ : *defaults))
          << setting.name << (mode == 1 ? " (live-encoder layout)" : " (plugin-options layout)");
    }
  }
}

// A value for a row's key that its form stores and that is no default.
std::wstring ValueFor(const engine::EngineSettingRow& row) {
  using enum engine::ValueForm;
  switch (row.form) {
    case kNumberInRange:
    // The top of the range is valid in both forms. A row without an upper bound would yield
    // INT_MAX, so it takes a value just above its minimum instead: min 0 gives 7.
    case kZeroOutsideRange: return std::to_wstring(row.max == INT_MAX ? row.min + 7 : row.max);
    case kNumberWithFloor: return std::to_wstring(row.min + 7);
    // Flags are stored as 0 or 1, so a larger number would not come back as it was set.
    case kNonZeroIsOne:
    case kOneElseZero: return L"1";
    case kReal: return L"0.25";
    case kText:
    // Holds each character that XML treats specially in text or attributes except the apostrophe.
    case kTextIfNotEmpty: return L"t&x<y>\"z\"";
    case kHexNumber: return L"ff";
    default: return L"7";
  }
}

// Every key of the settings table that stores a value goes through the
// live-encoder layout's option list and comes back with GetConfig's answer.
TEST_F(ProfileRoundTripTest, EverySettingKeyRoundTripsThroughTheOptionList) {
  std::vector<std::wstring> keys;
  for (const engine::EngineSettingRow& row : engine::EngineSettingRows()) {
    // Skips rows that cannot make the trip: those without a key, those that store no value, and
    // keys that are left out of saved profiles.
    if (!row.key || row.form == engine::ValueForm::kNone || engine::IsUncollectedKey(row.key)) continue;
    engine_->SetConfig(row.key, ValueFor(row).c_str());
    keys.push_back(row.key);
  }
  // Guards the loop above: if the filter skipped nearly everything, the comparison at the end
  // would pass without testing much.
  ASSERT_GT(keys.size(), 80u);
  const std::filesystem::path file = dir_ / "keys.xml";
  ASSERT_EQ(engine_->SaveXmlProfile(1, file.wstring()), S_OK);
  const auto reloaded = NewEngine();
  ASSERT_EQ(reloaded->LoadSettingsFromXml(file.wstring()), S_OK);
  for (const std::wstring& key : keys) {
    // Compares the two engines' answers and not the raw input, because GetConfig may word a value
    // differently from the text that was set.
    EXPECT_EQ(reloaded->GetConfig(key.c_str()), engine_->GetConfig(key.c_str())) << key;
  }
}

// ---- safety

TEST_F(ProfileEngineTest, KeysThatLoadCodeOrOpenListenersAreNeverTakenFromAProfile) {
  // Five keys that must be refused and one ordinary key in the same list, which shows that a
  // refusal skips the key and not the rest of the profile.
  const std::wstring profile =
      L"<profile><option><key>LoadLibraryPath</key><value>/tmp/evil</value><key>AddExtraFilter</key>"
      L"<value>1;{00000000-0000-0000-0000-000000000001};/tmp/evil.so;Evil</value><key>RemoteControl</key>"
      L"<value>1</value><key>RemoteIP</key><value>0.0.0.0</value><key>RemoteControlPort</key><value>1</value>"
      L"<key>TcpNoDelay</key><value>1</value></option></profile>";
  // The expected values are whatever the engine had before the load, so the test does not depend
  // on the defaults.
  const EngineSettings before = engine_->Settings();
  // The argument is the document itself; the loader takes either a text or a path. Both loaders
  // run because each must refuse the keys.
  ASSERT_EQ(engine_->LoadSettingsFromXml(profile), S_OK);
  ASSERT_EQ(engine_->LoadSettingsFromXmlFmle(profile), S_OK);
  const EngineSettings after = engine_->Settings();
  EXPECT_EQ(after.m_loadLibraryPath, before.m_loadLibraryPath);
  EXPECT_EQ(after.m_remoteControl, before.m_remoteControl);
  EXPECT_EQ(after.m_remoteControlPort, before.m_remoteControlPort);
  EXPECT_EQ(after.m_remoteIP, before.m_remoteIP);
  EXPECT_TRUE(engine_->ExtraFilters().empty());
  EXPECT_EQ(after.m_tcpNoDelay, 1) << "the other keys are applied";
  // Five refused keys in each of two loads make ten log lines.
  EXPECT_EQ(Count(LogText(), " is not taken from a profile"), 10);
  for (const wchar_t* key : {L"LoadLibraryPath", L"RemoteIP", L"RemoteControl"}) {
    // The raw text of a refused key must not be stored either, since GetConfig and a later save
    // could bring it back.
    EXPECT_EQ(engine_->InternalConfig(key), L"") << key;
  }
}

TEST_F(ProfileEngineTest, NoSavedProfileHoldsThePassword) {
  engine_->SetConfig(L"Auth", kCredentials);
  SetOutputs({{L"rtmp://127.0.0.1/live", L"key"}});
  for (int mode : {0, 1}) {
    const std::filesystem::path file = dir_ / ("p" + std::to_string(mode) + ".xml");
    ASSERT_EQ(engine_->SaveXmlProfile(mode, file.wstring()), S_OK);
    // The file is UTF-16, where each of these letters takes two bytes. Searching the raw bytes for
    // the narrow password would find nothing, so the text is converted first.
    const std::string text = WideToUtf8(engine::WideFromUtf16Le(orvatest::ReadFileText(file)));
    EXPECT_EQ(text.find(kSecretPassword), std::string::npos) << mode;
    // The key's name must be missing as well, not just its value.
    EXPECT_EQ(text.find("Auth"), std::string::npos) << mode;
  }
  // A profile that brings credentials applies them, and logs none.
  ASSERT_EQ(engine_->LoadSettingsFromXml(std::wstring(L"<orvantisVelcasterPluginOptions><Output><auth>") +
                                         kCredentials + L"</auth></Output></orvantisVelcasterPluginOptions>"),
            S_OK);
  EXPECT_EQ(engine_->Settings().m_auth, kCredentials);
}

// Runs in the forked child as the hook of a block being written. It reports through the pipe and
// then sleeps, so the child stays in the middle of the save until the parent kills it.
void StopAtTheFirstBlock() {
  const char ready = 1;
  (void)!write(3, &ready, 1);  // the pipe the test made descriptor 3
  pause();
}

// A save that dies in the middle of writing leaves the profile it replaces.
TEST_F(ProfileEngineTest, ASaveKilledMidWriteLeavesTheOldProfile) {
  const std::filesystem::path file = dir_ / "p.xml";
  ASSERT_EQ(engine_->SaveXmlProfile(1, file.wstring()), S_OK);
  const std::string old = orvatest::ReadFileText(file);
  // In UTF-16 this makes more than 400000 bytes, so one block cannot hold the document and the
  // save is incomplete when the hook stops it.
  engine_->SetConfig(L"ProfileDescription", std::wstring(200000, L'd').c_str());  // several blocks
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook takes no arguments and so cannot be told the descriptor; 3 is agreed between the
    // two.
    dup2(ready[1], 3);
    setReplaceFileBlockHook(&StopAtTheFirstBlock);
    engine_->SaveXmlProfile(1, file.wstring());
    // Leaves without running the test framework's or the fixture's clean-up in the child. It is
    // reached only if the hook did not stop the save, and then the parent sees a normal exit
    // instead of a signal.
    _exit(0);
  }
  // The parent must give up its copy of the write end. With it open, a child that died early would
  // not show as end of file, and the wait would run to its limit.
  close(ready[1]);
  char byte = 0;
  pollfd began{ready[0], POLLIN, 0};
  // The limit keeps a save that does not call the hook from hanging the test.
  EXPECT_EQ(poll(&began, 1, static_cast<int>(kFailingTestBound)), 1) << "the save began writing";
  // A closed pipe also wakes poll, but then read returns 0. One byte proves that the hook ran.
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  // Reaps the child, so it is certainly gone before the file is compared.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(orvatest::ReadFileText(file), old);
  // A new save must succeed whatever the killed one left in the folder.
  ASSERT_EQ(engine_->SaveXmlProfile(1, file.wstring()), S_OK);
  EXPECT_GT(orvatest::ReadFileText(file).size(), 400000u);
}

// A full disk (a file size limit in a child) fails the save and keeps the old profile.
TEST_F(ProfileEngineTest, AProfileThatCannotBeWrittenLeavesTheOldOne) {
  const std::filesystem::path file = dir_ / "p.xml";
  ASSERT_EQ(engine_->SaveXmlProfile(0, file.wstring()), S_OK);
  const std::string old = orvatest::ReadFileText(file);
  // About 8000 bytes in UTF-16, well above the 1024 the child may write.
  engine_->SetConfig(L"ProfileDescription", std::wstring(4000, L'd').c_str());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default the signal for exceeding the limit ends the process. Ignored, the write returns
    // an error instead, and that is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // A failed expectation in the child would not reach the parent's result, so the outcome
    // travels as the exit status: 0 for the expected E_FAIL.
    _exit(engine_->SaveXmlProfile(0, file.wstring()) == E_FAIL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save answers E_FAIL";
  EXPECT_EQ(orvatest::ReadFileText(file), old);
  // The old profile is the single entry in the folder, so the failed save has removed what it had
  // begun to write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << "no temporary file is left";
  // A missing folder is not created; the save fails.
  EXPECT_EQ(engine_->SaveXmlProfile(0, (dir_ / "no-folder" / "p.xml").wstring()), E_FAIL);
  EXPECT_NE(LogText().find("could not be written"), std::string::npos);
}

// Hostile profiles answer E_FAIL with the settings untouched, or are applied.
TEST_F(ProfileEngineTest, HostileProfilesFailCleanlyOrApply) {
  // 100000 elements, none of them closed, to test the nesting depth without needing a large text.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // The length 5 is needed because the literal begins with a zero byte and would otherwise count
  // as empty. The last byte is half of a UTF-16 unit, so the text ends in the middle of a
  // character.
  orvatest::WriteFileText(dir_ / "broken16.xml",
                          engine::ProfileFileBytes(L"<?xml version=\"1.0\" encoding=\"utf-16\"?><profile>") +
                              std::string("\x00\xD8\x00\xDC\x3D", 5));
  // C3 announces a second byte that 28 cannot be, and FF does not occur in UTF-8. The load is
  // still expected to succeed.
  orvatest::WriteFileText(dir_ / "broken8.xml", "<profile><description>\xC3\x28\xFF</description></profile>");
  const struct {
    std::string name;
    std::wstring argument;
    HRESULT hr;
  } cases[] = {
      {"10 MB", Utf8ToWide("<profile>" + std::string(10 * 1024 * 1024, ' ') + "</profile>"), E_FAIL},
      {"deep", Utf8ToWide(deep), E_FAIL},
      {"wrong types",
       L"<profile><capture><video><size><width>x</width></size></video></capture><output>7</output>"
       L"<encode><video><datarate>a,b,c</datarate></video></encode></profile>",
       S_OK},
      {"broken UTF-16", (dir_ / "broken16.xml").wstring(), E_FAIL},
      {"broken UTF-8", (dir_ / "broken8.xml").wstring(), S_OK},
  };
  for (const auto& c : cases) {
    // Set again for each case, because a profile that applies may replace the description.
    engine_->SetConfig(L"ProfileDescription", L"kept");
    EXPECT_EQ(engine_->LoadSettingsFromXml(c.argument), c.hr) << c.name;
    // Where the load succeeds, only the answer is checked, since the settings may have changed.
    if (c.hr == E_FAIL) {
      EXPECT_EQ(engine_->Settings().m_profileDescription, L"kept") << c.name;
    }
  }
}

// ---- the control's members, as castctl calls them

class ProfileCastctlTest : public EngineTest {
 protected:
  // Goes through castctl's own parser and session, so the tests cover the path from a command line
  // to the control. The status is checked here and the printed output is left to the caller.
  std::string Run(std::vector<std::string> arguments, int expectedStatus) {
    std::string error;
    const auto options = castctl::ParseCommandLine(arguments, error);
    EXPECT_TRUE(options) << error;
    std::ostringstream out;
    EXPECT_EQ(castctl::RunSession(*options, out), expectedStatus);
    return out.str();
  }
  orvatest::TempDir dir_{"orva-profile"};
};

TEST_F(ProfileCastctlTest, TheDispatchMembersSaveLoadAndPrintProfiles) {
  const std::string file = (dir_ / "saved.xml").string();
  // The key is saved as 1 and then set to 0 before the load, so the 1 that GetConfig prints can
  // come only from the file.
  std::string output = Run({"--config", "TcpNoDelay=1", "--config", "RemoteControl=0", "--call",
                            "SaveXmlProfile=1," + file, "--config", "TcpNoDelay=0", "--call", "SetXmlProfile=1," + file,
                            "--call", "GetConfig=TcpNoDelay", "--call", "GetXmlProfile=1"},
                           0);
  // FF FE is the byte order mark of little-endian UTF-16, the encoding the document's first line
  // names.
  EXPECT_EQ(orvatest::ReadFileText(file).substr(0, 2), "\xFF\xFE");
  EXPECT_TRUE(
      output.starts_with("result GetConfig 1\nresult GetXmlProfile <?xml version=\"1.0\" encoding=\"utf-16\"?>"))
      << output;
  EXPECT_NE(output.find("<profile>"), std::string::npos);

  // The same refusal as in the engine test, here through the control's SetXmlProfile.
  const std::string refused = (dir_ / "refused.xml").string();
  orvatest::WriteFileText(refused,
                          "<profile><option><key>RemoteControl</key><value>1</value><key>LoadLibraryPath</key>"
                          "<value>/tmp/evil</value></option></profile>");
  output = Run({"--call", "SetXmlProfile=0," + refused, "--call", "GetConfig=RemoteControl", "--call",
                "GetConfig=LoadLibraryPath"},
               0);
  // The load resets the stored keys ("." of castctl's own start); "/tmp/evil" is never stored.
  EXPECT_EQ(output, "result GetConfig 0\nresult GetConfig \n");

  // The argument is neither a readable file nor a document. 0x80004005 is E_FAIL, and the session
  // ends with status 1.
  EXPECT_EQ(Run({"--call", "SetXmlProfile=0,not a profile at all"}, 1),
            "error 0x80004005 SetXmlProfile=0,not a profile at all: Error: invalid XMLProfile\n");
}

// Without a text, or before the engine is initialised, the members answer the control's error.
TEST_F(ControlTest, ProfileMembersNameTheirFailure) {
  // A null BSTR stands for a call without a text; it must give the member's error and not a crash.
  Answer answer = Method(L"SetXmlProfile", {CComVariant(0), CComVariant(static_cast<BSTR>(nullptr))});
  EXPECT_EQ(answer.hr, E_FAIL);
  EXPECT_EQ(answer.description, L"Error: invalid XMLProfile");
  answer = Method(L"GetXmlProfile", {CComVariant(0)});
  EXPECT_EQ(answer.hr, E_FAIL);
  EXPECT_EQ(answer.description, L"Error: invalid XMLProfile");
  // The same GetXmlProfile call fails before this line and succeeds after it, so the order of
  // these steps is the test.
  EXPECT_EQ(Method(L"InitEncoder").hr, S_OK);
  answer = Method(L"GetXmlProfile", {CComVariant(0)});
  EXPECT_EQ(answer.hr, S_OK);
  // Stops here on another type, because bstrVal is read next and is valid only for a string.
  ASSERT_EQ(answer.value.vt, VT_BSTR);
  EXPECT_TRUE(std::wstring(answer.value.bstrVal).find(L"<orvantisVelcasterPluginOptions>") != std::wstring::npos);
  orvatest::TempDir dir("orva-profile");
  EXPECT_EQ(Method(L"SaveXmlProfile", {CComVariant(1), CComVariant((dir / "p.xml").wstring().c_str())}).hr, S_OK);
  EXPECT_EQ(Method(L"SaveXmlProfile", {CComVariant(1), CComVariant((dir / "none" / "p.xml").wstring().c_str())}).hr,
            E_FAIL);
}

}  // namespace
}  // namespace enginetest
