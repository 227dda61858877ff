// castctl: its command line, its event lines, its watch over the outputs,
// its interrupts, and sessions against the control module in this process:
// the steps, and broadcasts of bad settings and bad destinations with what
// each must say.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console/interrupts.h"
#include "control_fixture.h"
#include "support/temp_dir.h"
#include "tools/castctl/command_line.h"
#include "tools/castctl/control_client.h"
#include "tools/castctl/event_printer.h"
#include "tools/castctl/run_watcher.h"
#include "tools/castctl/session.h"

namespace enginetest {
namespace {

using castctl::Options;
using castctl::Step;

TEST(CastctlCommandLineTest, StepsKeepTheirOrderAndValues) {
  std::string error;
  const auto options = castctl::ParseCommandLine(
      {"--broadcast", "10", "--module", "/x/castengine.so", "--call", "InitEncoder", "--put", "A=b=c", "--keep-going",
       "--config", "Key=", "--call", "GetConfig=Key", "--get", "LastError", "--wait", "15"},
      error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->module, "/x/castengine.so");
  EXPECT_EQ(options->run, Options::Run::kBroadcast);
  EXPECT_EQ(options->seconds, 10);
  EXPECT_TRUE(options->keepGoing);
  EXPECT_FALSE(options->help);
  ASSERT_EQ(options->steps.size(), 6u);
  const Step& call = options->steps[0];
  EXPECT_EQ(call.kind, Step::Kind::kCall);
  EXPECT_EQ(call.name, L"InitEncoder");
  EXPECT_FALSE(call.hasValue);
  EXPECT_EQ(options->steps[1].name, L"A");
  EXPECT_EQ(options->steps[1].value, L"b=c");
  EXPECT_EQ(options->steps[2].kind, Step::Kind::kConfig);
  EXPECT_TRUE(options->steps[2].hasValue);
  EXPECT_EQ(options->steps[2].value, L"");
  EXPECT_EQ(options->steps[3].value, L"Key");
  EXPECT_EQ(options->steps[4].kind, Step::Kind::kGet);
  EXPECT_EQ(options->steps[4].name, L"LastError");
  EXPECT_EQ(options->steps[5].kind, Step::Kind::kWait);
  EXPECT_EQ(options->steps[5].seconds, 15);
  // --at gives the next step its time in the run; the others have none.
  const auto timed = castctl::ParseCommandLine({"--at", "2.5", "--call", "A=1", "--at", "0", "--get", "B", "--put", "C=1"},
                                               error);
  ASSERT_TRUE(timed) << error;
  EXPECT_EQ(timed->steps[0].atMilliseconds, 2500);
  EXPECT_EQ(timed->steps[1].atMilliseconds, 0);
  EXPECT_EQ(timed->steps[2].atMilliseconds, -1);
  // --help wherever it stands, the rest unread.
  const auto help = castctl::ParseCommandLine({"--put", "A=1", "--help", "--nonsense"}, error);
  ASSERT_TRUE(help);
  EXPECT_TRUE(help->help);
}

TEST(CastctlCommandLineTest, BadArgumentsAreNamed) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--put", "NoValue"}, "--put expects NAME=VALUE, not 'NoValue'"},
      {{"--config", "=1"}, "--config expects NAME=VALUE, not '=1'"},
      {{"--call", ""}, "--call expects NAME[=ARGS], not ''"},
      {{"--broadcast"}, "--broadcast needs a value"},
      {{"--broadcast", "0"}, "--broadcast expects a whole number of seconds from 1 to 86400, not '0'"},
      {{"--preview", "5s"}, "--preview expects a whole number of seconds from 1 to 86400, not '5s'"},
      {{"--preview", "99999999999"}, "--preview expects a whole number of seconds from 1 to 86400, not '99999999999'"},
      {{"--broadcast", "1", "--preview", "1"}, "only one of --broadcast and --preview may be given"},
      {{"--verbose", "1"}, "unknown argument --verbose"},
      {{"--get", "A=1"}, "--get expects NAME, not 'A=1'"},
      {{"--get", ""}, "--get expects NAME, not ''"},
      {{"--get"}, "--get needs a value"},
      {{"--wait", "-1"}, "--wait expects a whole number of seconds from 1 to 86400, not '-1'"},
      {{"--wait"}, "--wait needs a value"},
      {{"stray"}, "unknown argument stray"},
      {{"--at", "2"}, "--at needs a step after it"},
      {{"--at", "-1", "--get", "A"}, "--at expects seconds from 0 to 86400 (up to three decimals), not '-1'"},
      {{"--at", "1.2345", "--get", "A"}, "--at expects seconds from 0 to 86400 (up to three decimals), not '1.2345'"},
      {{"--at", "1.", "--get", "A"}, "--at expects seconds from 0 to 86400 (up to three decimals), not '1.'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(castctl::ParseCommandLine(c.arguments, error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  const auto none = castctl::ParseCommandLine({}, error);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->run, Options::Run::kNone);
}

TEST(CastctlEventPrinterTest, PrintsOneLinePerEvent) {
  std::ostringstream out;
  int stops = 0;
  CComPtr<IDispatch> printer(static_cast<IRTMPActiveXEvents*>(new castctl::EventPrinter(out, [&] { ++stops; })));
  auto fire = [&](DISPID id, std::vector<CComVariant> arguments) {
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return printer->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  };
  CComVariant nullText;
  nullText.vt = VT_BSTR;
  EXPECT_EQ(fire(engine::kDispidOnEvent, {CComVariant(L"10"), CComVariant(L"{\"sinkId\" : \"a\"}")}), S_OK);
  EXPECT_EQ(fire(engine::kDispidOnEvent, {CComVariant(L"112"), nullText}), S_OK);
  EXPECT_EQ(fire(engine::kDispidOnLMouseDown, {CComVariant(LONG{1}), CComVariant(LONG{2})}), S_OK);
  EXPECT_EQ(fire(engine::kDispidOnStop, {CComVariant(L"0")}), S_OK);
  EXPECT_EQ(fire(99, {}), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(out.str(), "event 10 {\"sinkId\" : \"a\"}\nevent 112 \nstop 0\n");
  EXPECT_EQ(stops, 1);
}

// The sink id of a writer event carries the stream key (often the publishing
// key): printed masked as graphrun masks it, the JSON still whole.
TEST(CastctlEventPrinterTest, MasksTheStreamKeyOfSinkIds) {
  struct Case {
    const wchar_t* json;
    const char* printed;
  };
  const Case cases[] = {
      {L"{\"sinkId\" : \"rtmp://127.0.0.1/live+St-Key-4f9c1\", \"connectionStatus\" : \"connected\"}",
       "{\"sinkId\" : \"rtmp://127.0.0.1/live+St-K****\", \"connectionStatus\" : \"connected\"}"},
      {L"{\"sinkId\" : \"rtmp://h/live?token=abcdefgh+key\", \"outputBufferSize\" : 1}",
       "{\"sinkId\" : \"rtmp://h/live?toke****\", \"outputBufferSize\" : 1}"},
      // Escapes are never cut in two.
      {L"{\"sinkId\" : \"rtmp://h/live+\\\"\\u0001key\"}", "{\"sinkId\" : \"rtmp://h/live+\\\"\\u0001ke****\"}"},
      {L"{\"sinkId\" : \"rtmp://h/live\"}", "{\"sinkId\" : \"rtmp://h/live\"}"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    CComPtr<IDispatch> printer(static_cast<IRTMPActiveXEvents*>(new castctl::EventPrinter(out, {})));
    std::vector<VARIANT> arguments(2);
    CComVariant json(c.json);
    CComVariant type(L"11");
    arguments[0] = json;  // the last argument first
    arguments[1] = type;
    DISPPARAMS params{arguments.data(), nullptr, 2, 0};
    EXPECT_EQ(printer->Invoke(engine::kDispidOnEvent, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(out.str(), std::string("event 11 ") + c.printed + "\n");
  }
}

// Each output's last status counts: one that failed at start ends the run at
// once unless castctl keeps going; one lost for good (disconnected) is a
// failure at the end unless it came back.
TEST(CastctlRunWatcherTest, FailedAndLostOutputsCount) {
  struct Case {
    std::vector<std::string> statuses;  // of one sink, in order
    bool keepGoing;
    bool runEnded;
    bool lost;
  };
  const Case cases[] = {
      {{"connected"}, false, false, false},
      {{"failed"}, false, true, true},
      {{"failed"}, true, false, true},
      {{"connected", "reconnecting", "disconnected"}, false, false, true},
      {{"connected", "disconnected", "connected"}, false, false, false},
  };
  for (const Case& c : cases) {
    bool ended = false;
    CComPtr<IDispatch> watcher(
        static_cast<IRTMPActiveXEvents*>(new castctl::RunWatcher(c.keepGoing, [&] { ended = true; })));
    for (const std::string& status : c.statuses) {
      CComVariant type(L"11");
      CComVariant json(
          winbase::ToWide("{\"sinkId\" : \"rtmp://h/live+k\", \"connectionStatus\" : \"" + status + "\"}").c_str());
      VARIANT arguments[2] = {json, type};  // the last argument first
      DISPPARAMS params{arguments, nullptr, 2, 0};
      watcher->Invoke(engine::kDispidOnEvent, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(ended, c.runEnded) << c.statuses.back();
    EXPECT_EQ(static_cast<castctl::RunWatcher*>(static_cast<IRTMPActiveXEvents*>(watcher.p))->OutputLost(), c.lost)
        << c.statuses.back();
  }
}

// The first SIGINT or SIGTERM asks for a clean stop; a second one ends the
// process at once (128 + the signal), unless it is the first one again at
// once (sent to the process and to its group).
TEST(CastctlInterruptTest, ASecondSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        console::WatchInterrupts([] {
          kill(getpid(), SIGTERM);  // the same request
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          kill(getpid(), SIGINT);
        });
        kill(getpid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGINT), "interrupted again: ending at once");
}

TEST(CastctlProgramTest, HelpPrintsTheUsage) {
  const struct {
    std::string arguments;
    int status;
  } cases[] = {{"--help", 0}, {"--put VideoWidth=1 -h", 0}, {"", 2}, {"--frobnicate", 2}};
  for (const auto& c : cases) {
    int status = -1;
    const std::string output =
        orvatest::RunCommandOutput(std::string(ORVA_BUILD_BIN_DIR) + "/castctl " + c.arguments + " 2>&1", &status);
    EXPECT_EQ(status, c.status) << c.arguments;
    EXPECT_NE(output.find(castctl::kUsage), std::string::npos) << c.arguments << ":\n" << output;
  }
}

TEST(CastctlModuleTest, TheEngineModuleIsFoundBesideTheProgram) {
  // The test program sits in the build's bin folder, as castctl does.
  EXPECT_TRUE(std::filesystem::equivalent(castctl::DefaultModulePath(),
                                          std::filesystem::path(ORVA_BUILD_LIB_DIR) / "castengine.so"));
}

class CastctlSessionTest : public EngineTest {
 protected:
  int Run(std::vector<std::string> arguments, std::string& output) {
    std::string error;
    const auto options = castctl::ParseCommandLine(arguments, error);
    EXPECT_TRUE(options) << error;
    std::ostringstream out;
    const int status = castctl::RunSession(*options, out);
    output = out.str();
    return status;
  }
};

// The engine starts with one empty output; AddOutput adds the second.
// castctl calls InitEncoder first itself, so a --call InitEncoder after a
// step undoes nothing.
TEST_F(CastctlSessionTest, StepsRunInOrderAndAnswerTheirResults) {
  std::string output;
  EXPECT_EQ(Run({"--put", "VideoWidth=1280", "--call", "InitEncoder", "--config", "H264Level=31", "--call",
                 "GetConfig=H264Level", "--call", "AddOutput=/tmp/a.mp4", "--call", "GetNumberOfOutputs", "--get",
                 "VideoWidth", "--call", "GetConfig=LoadLibraryPath", "--call", "StopBandwidthChecker"},
                output),
            0);
  // The filter modules come from the engine module's folder (".").
  EXPECT_EQ(output,
            "result GetConfig 31\nresult AddOutput 1\nresult GetNumberOfOutputs 2\nresult VideoWidth 1280\n"
            "result GetConfig .\nresult StopBandwidthChecker 0\n");
}

// Steps given a time run during the run, each printing its result; "\," is a
// comma inside one argument, so "Clip.SetBehaviour" gets its "name,number".
TEST_F(CastctlSessionTest, ABroadcastRunsTimedStepsWithTheirArguments) {
  orvatest::TempDir dir("orva-castctl-timed");
  std::string output;
  EXPECT_EQ(Run({"--put", "DestinationURL=" + (dir.path() / "timed.mp4").string(), "--config", "UseSourceBridge=0",
                 "--at", "0.5", "--call", "ControlCommand=Clip.SetBehaviour,a\\,b\\,3", "--at", "0.2", "--call",
                 "GetConfig=UseSourceBridge", "--broadcast", "1"},
                output),
            0);
  EXPECT_NE(output.find("result GetConfig 0\nresult ControlCommand 0\n"), std::string::npos) << output;
}

// A failing step names what went wrong; the last error is printed only when
// the engine has one.
TEST_F(CastctlSessionTest, AFailingStepEndsTheSessionWithItsError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {{"--put", "NoSuchMember=1", "--call", "InitEncoder"},
       "error 0x80020006 NoSuchMember=1: no member named NoSuchMember\n"},
      {{"--put", "VideoWidth=wide"},
       "error 0x80020005 VideoWidth=wide: VideoWidth does not take 'wide': not a value of its type\n"},
      {{"--put", "VideoWidth=99999999999"},
       "error 0x8002000A VideoWidth=99999999999: VideoWidth does not take '99999999999': out of its type's range\n"},
      {{"--get", "StartBroadcast"},
       "error 0x80020003 StartBroadcast: StartBroadcast cannot be used that way (property or method)\n"},
      {{"--put", "VideoSource=2", "--put", "VideoSource2=2", "--get", "VideoWidth"},
       "error 0x80004005 VideoSource2=2: Cannot select the same video device twice\n"},
      {{"--put", "DestinationURL=", "--call", "StartBandwidthChecker"},
       "error 0x80004005 StartBandwidthChecker: Error Starting Broadcast/BandwidthCheck\n"
       "last error 0x80040240 output 0 has no destination\n"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(Run(c.arguments, output), 1);
    EXPECT_EQ(output, c.output);
  }
}

// Broadcasts of the synthetic devices (one second each, into an MP4 file)
// whose settings the engine replaces or cannot use: a replaced setting is a
// warning and the run goes on; a device that does not exist is an error.
TEST_F(CastctlSessionTest, BadSettingsAreWarnedOfOrRefused) {
  orvatest::TempDir dir("orva-castctl-settings");
  const std::string file = (dir.path() / "settings.mp4").string();
  const struct {
    std::vector<std::string> steps;
    int status;
    std::string line;
  } cases[] = {
      {{"--put", "VideoWidth=0", "--put", "VideoHeight=0"},
       0,
       "event warning the video device captures 160x120 at 15 frames/s, not the 0x0 at 15 frames/s asked"},
      {{"--put", "VideoWidth=10000", "--put", "VideoHeight=10000"},
       0,
       "event warning the video device captures 1920x1080 at 15 frames/s, not the 10000x10000 at 15 frames/s asked"},
      {{"--put", "VideoFrameRate=0"}, 0, "event warning the video frame rate 0 is below 1: capturing at 25 frames/s"},
      {{"--put", "VideoFrameRate=1000000000"},
       0,
       "event warning the video device captures 320x240 at 60 frames/s, not the 320x240 at 1e+09 frames/s asked"},
      {{"--put", "VideoBitrate=0"}, 0, "event warning " + file + ": no video bitrate given: coding 1000 kbit/s"},
      {{"--put", "AudioBitrate=7"}, 0, "event warning the audio bitrate 7 kbit/s: the AAC encoder codes 8 kbit/s"},
      {{"--config", "NoSuchKey=1"},
       0,
       "event warning unknown configuration key NoSuchKey: stored, but nothing in the engine reads it"},
      {{"--put", "VideoSource=99"},
       1,
       "last error 0x80040506 Could not access source device or file: there is no video device 99"},
      {{"--put", "AudioSource=98"},
       1,
       "last error 0x80040506 Could not access source device or file: there is no audio device 98"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> arguments = {"--put", "DestinationURL=" + file, "--put", "VideoWidth=320",
                                          "--put", "VideoHeight=240",        "--put", "VideoFrameRate=15"};
    arguments.insert(arguments.end(), c.steps.begin(), c.steps.end());
    arguments.insert(arguments.end(), {"--broadcast", "1"});
    std::string output;
    EXPECT_EQ(Run(arguments, output), c.status) << output;
    EXPECT_NE(output.find(c.line), std::string::npos) << output;
  }
}

// Destinations no broadcast can start with: the start's error and the last
// error carry the real reason, whichever part found it.
TEST_F(CastctlSessionTest, ABroadcastThatCannotStartNamesItsReason) {
  orvatest::TempDir dir("orva-castctl-destinations");
  const std::string folder = dir.path().string();
  std::ofstream(dir.path() / "afile") << "not a folder";
  const struct {
    std::vector<std::string> steps;
    std::string lastError;
  } cases[] = {
      {{}, "0x80040240 output 0 has no destination"},
      {{"--put", "DestinationURL="}, "0x80040240 output 0 has no destination"},
      {{"--put", "DestinationURL=" + folder + "/a.mp4", "--put", "VideoBitrate=-5"},
       "0x80070057 " + folder + "/a.mp4: the video bitrate -5 kbit/s is not a rate"},
      {{"--put", "DestinationURL=udp://127.0.0.1:99999"},
       "0x8004022F the UDP port 99999 is not a number from 1 to 65535"},
      {{"--put", "DestinationURL=udp://"}, "0x8004022F the UDP destination names no usable host"},
      {{"--put", "DestinationURL=" + folder + "/afile/a.ts"},
       "0x80040503 Unable to open output: cannot write into " + folder + "/afile: it is not a folder"},
      {{"--put", "DestinationURL=" + folder + "/none/a.mp4"},
       "0x80040503 Unable to open output: cannot write into " + folder + "/none: No such file or directory"},
      {{"--put", "DestinationURL=" + folder + "/a.ts", "--config", "HLSMaxSegmentLength=10"},
       "0x8004022F the segment file name " + folder + "/a.ts is refused: no integer conversion"},
      {{"--put", "DestinationURL=rtmps://127.0.0.1:1/live+key"},
       "0x80040411 RTMP: Unable to connect to server - RTMP: TCP connect failed: rtmps://127.0.0.1/live: rtmps needs "
       "TLS"},
      {{"--put", "DestinationURL=rtmp://127.0.0.1:70000/live+key"},
       "0x80040411 RTMP: Unable to connect to server - RTMP: the URL's port is not a number from 1 to 65535"},
      {{"--put", "DestinationURL=rtmp://user:secret@127.0.0.1:1/live+key"},
       "0x80040411 RTMP: Unable to connect to server - RTMP: the URL carries a user name and password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lastError);
    std::vector<std::string> arguments = c.steps;
    arguments.insert(arguments.end(), {"--broadcast", "1"});
    std::string output;
    EXPECT_EQ(Run(arguments, output), 1) << output;
    const std::string reason = c.lastError.substr(c.lastError.find(' ') + 1);
    EXPECT_NE(output.find("StartBroadcast: Error Starting Broadcast - " + reason), std::string::npos) << output;
    EXPECT_NE(output.find("\nlast error " + c.lastError), std::string::npos) << output;
    EXPECT_EQ(output.find("secret"), std::string::npos) << output;
  }
}

TEST_F(CastctlSessionTest, AMissingModuleIsReported) {
  castctl::Options options;
  options.module = "/nonexistent/castengine.so";
  std::ostringstream out;
  EXPECT_EQ(castctl::RunSession(options, out), 1);
  EXPECT_EQ(out.str().rfind("error 0x", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("creating the control from /nonexistent/castengine.so"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
