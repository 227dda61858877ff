// The engine's remote control through the control, as a host uses it: the
// server is switched on with ActivateKeyServer, a python3 client speaks the
// protocol's frames, and the host sees the events and key messages on its
// own thread (the control window pumped by the test).
#include <gtest/gtest.h>

#include <thread>

#include "control_fixture.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

// Connects to 127.0.0.1:PORT, sends each frame (type, value, flags, second) and
// keeps the connection open for SECONDS, printing the bytes received as hex.
constexpr const char* kClient = R"(
import socket, struct, sys, time
port, seconds = int(sys.argv[1]), float(sys.argv[2])
s = socket.create_connection(("127.0.0.1", port))
for spec in sys.argv[3:]:
    kind, value, flags, second = (int(x, 0) for x in spec.split(","))
    s.sendall(struct.pack("<II", 16, kind) + struct.pack("<I", value) + struct.pack(">HH", flags, second))
s.settimeout(0.2)
end, got = time.time() + seconds, b""
while time.time() < end:
    try:
        data = s.recv(4096)
        if not data: break
        got += data
    except socket.timeout:
        pass
print(got.hex())
)";

// 200 clients that connect, send a heartbeat and leave, then one that sends
// 1 MB of garbage; prints "done".
constexpr const char* kChurn = R"(
import socket, struct, sys
port = int(sys.argv[1])
for _ in range(200):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(struct.pack("<II", 8, 0))
    s.close()
g = socket.create_connection(("127.0.0.1", port))
try:
    g.sendall(bytes((i * 7919 >> 3) & 255 for i in range(1 << 20)))
except OSError:
    pass
g.close()
print("done")
)";

class RemoteControlTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_EQ(Method(L"InitEncoder").hr, S_OK);
    // The exit request builds the preview graph first: its modules come from the build.
    Engine().SetConfig(L"LoadLibraryPath", winbase::ToWide(ORVA_BUILD_LIB_DIR).c_str());
    Engine().UpdateSettings([](EngineSettings& settings) { settings.m_remoteControlPort = 0; });
    Advise();
  }
  engine::CGraphBuilder& Engine() { return control_->Engine(); }
  // Runs the client on a thread of its own while the test's thread pumps the control window.
  void RunClient(const std::vector<std::string>& frames, double seconds, const std::function<bool()>& done,
                 const char* program = kClient) {
    const std::string script = (folder_ / "client.py").string();
    std::ofstream(script) << program;
    std::string command = "timeout -k 5 60 python3 " + script + " " + std::to_string(Engine().KeyServerPort()) + " " +
                          std::to_string(seconds);
    for (const auto& frame : frames) command += " " + frame;
    std::atomic<bool> finished{false};
    std::thread client([&] {
      output_ = orvatest::RunCommandOutput(command);
      finished = true;
    });
    const bool ended = WaitFor([&] {
      PumpRecordingKeys();
      const bool condition = done();  // asked on every round: a load test measures it meanwhile
      return finished && condition;
    });
    client.join();
    ASSERT_TRUE(ended) << output_;
  }
  bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  void PumpRecordingKeys() {
    MSG message;
    while (PeekMessageW(&message, control_->ControlWindowHandle(), 0, 0, PM_REMOVE)) {
      if (message.message == WM_KEYDOWN) keys_.push_back("down " + std::to_string(message.wParam));
      if (message.message == WM_KEYUP) keys_.push_back("up " + std::to_string(message.wParam));
      DispatchMessageW(&message);
    }
  }
  std::vector<std::wstring> Events() {
    std::vector<std::wstring> events;
    for (const auto& event : sink_->Events()) {
      if (event.id == engine::kDispidOnEvent && event.arguments.size() == 2) {
        events.push_back(event.arguments[0] + L" " + event.arguments[1]);
      }
    }
    return events;
  }
  orvatest::TempDir folder_;
  std::string output_;
  std::vector<std::string> keys_;
};

TEST_F(RemoteControlTest, CommandsKeysAndBitratesReachTheEngineAndTheHost) {
  const int rtmp = Engine().AddOutputConfiguration();
  const int file = Engine().AddOutputConfiguration();
  Engine().UpdateOutput(rtmp, [](engine::OutputConfiguration& output) { output.sinkType = 1; });
  Engine().UpdateOutput(file, [](engine::OutputConfiguration& output) { output.sinkType = 3; });
  const int fileBitrate = Engine().GetVideoBitrate(file);

  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{1})).hr, S_OK);
  const int port = Engine().KeyServerPort();
  ASSERT_GT(port, 0);
  const std::string listening = orvatest::RunCommandOutput("ss -ltnH");
  EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port) + " "), std::string::npos) << listening;
  EXPECT_EQ(listening.find("0.0.0.0:" + std::to_string(port) + " "), std::string::npos) << listening;
  EXPECT_EQ(AsText(Get(L"ActivateKeyServer").value), L"1");

  RunClient({"2,2,0,0", "2,4,0,0", "3,1,0,800", "1,0x41,0,0", "1,0x41,2,0", "2,3,0,0"}, 0.5,
            [&] { return Events().size() >= 3; });
  EXPECT_EQ(Events(), (std::vector<std::wstring>{L"2000 1", L"2000 0", L"112 <null>"}));
  EXPECT_EQ(keys_, (std::vector<std::string>{"down 65", "up 65"}));
  EXPECT_EQ(Engine().GetVideoBitrate(rtmp), 800000);
  EXPECT_EQ(Engine().GetVideoBitrate(file), fileBitrate);

  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{0})).hr, S_OK);
  EXPECT_EQ(Engine().KeyServerPort(), -1);
  EXPECT_EQ(AsText(Get(L"ActivateKeyServer").value), L"0");
}

std::uintmax_t SizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// A remote start broadcasts the synthetic devices to nginx and into an MP4
// file; a bitrate change reaches the RTMP output only; a remote stop ends it.
TEST_F(RemoteControlTest, ARemoteClientStartsChangesAndStopsABroadcast) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const std::string mp4 = (folder_ / "remote.mp4").string();
  ASSERT_EQ(Put(L"DestinationURL", CComVariant(winbase::ToWide(nginx.Url() + "+remote").c_str())).hr, S_OK);
  ASSERT_EQ(Put(L"DestinationURL2", CComVariant(winbase::ToWide(mp4).c_str())).hr, S_OK);
  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{1})).hr, S_OK);

  RunClient({"2,1,0,0"}, 0.1, [&] { return !Events().empty() && Events().back() == L"2000 0"; });
  ASSERT_TRUE(WaitFor([&] {
    PumpRecordingKeys();
    return SizeOf(nginx.Recording("remote")) > 20000;
  })) << Engine().LastErrorMessage();
  const int fileBitrate = Engine().GetVideoBitrate(1);
  RunClient({"3,1,0,800"}, 0.1, [&] { return Engine().GetVideoBitrate(0) == 800000; });
  EXPECT_EQ(Engine().GetVideoBitrate(1), fileBitrate);

  RunClient({"2,2,0,0"}, 0.1, [&] { return Events().back() == L"2000 1"; });
  EXPECT_EQ(Engine().EngineState(), 0);
  nginx.Stop();
  EXPECT_EQ(orvatest::RunCommandOutput("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + mp4 + "'"),
            "h264\naac\n");
}

TEST_F(RemoteControlTest, AReloadStopsLoadsTheProfileAndStartsAgain) {
  std::vector<std::wstring> loaded;
  HRESULT stopFromCommand = E_UNEXPECTED;
  Engine().SetProfileLoader([&](const std::wstring& profile) {
    loaded.push_back(profile);
    // The command thread cannot wait for itself: a stop from it is refused.
    stopFromCommand = Engine().StopKeyServer();
    return S_OK;
  });
  Engine().UpdateSettings([](EngineSettings& settings) { settings.m_xmlPath = L"/tmp/remote-profile.xml"; });
  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{1})).hr, S_OK);
  // A second activation restarts the server: one listening socket.
  const int first = Engine().KeyServerPort();
  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{1})).hr, S_OK);
  EXPECT_GT(Engine().KeyServerPort(), 0);
  EXPECT_EQ(orvatest::RunCommandOutput("ss -ltnH").find("127.0.0.1:" + std::to_string(first) + " "), std::string::npos);

  RunClient({"2,4,0,0"}, 0.2, [&] { return Events().size() >= 2; });
  EXPECT_EQ(Events(), (std::vector<std::wstring>{L"2000 1", L"2000 0"}));
  EXPECT_EQ(loaded, std::vector<std::wstring>{L"/tmp/remote-profile.xml"});
  EXPECT_EQ(stopFromCommand, S_FALSE);
  EXPECT_GT(Engine().KeyServerPort(), 0) << "the server still runs";
  EXPECT_NE(LogText().find("KN_RELOAD_XML"), std::string::npos);
}

// The engine's own profile reader: the reload puts back what the profile file holds.
TEST_F(RemoteControlTest, AReloadAppliesTheProfileFile) {
  const std::wstring path = (folder_ / "profile.xml").wstring();
  Engine().SetConfig(L"AudioDelay", L"120");
  ASSERT_EQ(Engine().SaveXmlProfile(0, path), S_OK);
  Engine().SetConfig(L"AudioDelay", L"0");
  Engine().UpdateSettings([&](EngineSettings& settings) { settings.m_xmlPath = path; });
  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{1})).hr, S_OK);
  RunClient({"2,4,0,0"}, 0.2, [&] { return Engine().GetConfig(L"AudioDelay") == L"120"; });
}

// The host's thread keeps its answers while clients come and go and one sends garbage.
TEST_F(RemoteControlTest, TheHostStaysResponsiveUnderALoadOfClients) {
  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{1})).hr, S_OK);
  std::chrono::steady_clock::duration slowest{};
  int answers = 0;
  RunClient(
      {}, 0,
      [&] {
        const auto asked = std::chrono::steady_clock::now();
        Engine().GetConfig(L"RemoteControlPort");
        slowest = std::max(slowest, std::chrono::steady_clock::now() - asked);
        ++answers;
        return true;
      },
      kChurn);
  EXPECT_EQ(output_, "done\n");
  EXPECT_GT(answers, 0);
  EXPECT_LT(slowest, std::chrono::milliseconds(100));
  EXPECT_GT(Engine().KeyServerPort(), 0) << "the server still serves";
}

// Run inside a network namespace of its own by the test below: a server on
// every interface warns the host that anyone who reaches it controls the engine.
TEST_F(RemoteControlTest, DISABLED_InANamespaceAnyAddressWarns) {
  Engine().UpdateSettings([](EngineSettings& settings) { settings.m_remoteIP = L"0.0.0.0"; });
  ASSERT_EQ(Put(L"ActivateKeyServer", CComVariant(LONG{1})).hr, S_OK);
  const int port = Engine().KeyServerPort();
  ASSERT_GT(port, 0);
  EXPECT_NE(orvatest::RunCommandOutput("ss -ltnH").find("0.0.0.0:" + std::to_string(port) + " "), std::string::npos);
  EXPECT_NE(LogText().find("anyone who can reach it controls the engine"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] {
    PumpRecordingKeys();
    return !Events().empty();
  }));
  EXPECT_NE(Events()[0].find(L"warning The remote-control server listens on 0.0.0.0"), std::wstring::npos);
}

TEST(RemoteControlBinding, AnyAddressIsBoundOnlyInsideANamespaceAndWarns) {
  int status = 0;
  const std::string output =
      orvatest::RunCommandOutput("unshare -n /proc/" + std::to_string(getpid()) +
                                     "/exe --gtest_also_run_disabled_tests "
                                     "--gtest_filter=RemoteControlTest.DISABLED_InANamespaceAnyAddressWarns 2>&1",
                                 &status);
  if (output.find("unshare failed") != std::string::npos) GTEST_SKIP() << "no network namespace here: " << output;
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
}  // namespace enginetest
