// graphrun with the RTMP writer module: credentials set through --prop
// (ICodecAPI) answer the server's challenge; a planted password and stream
// key reach no output, log or file of the run, whatever the run does with
// them; an rtmpt URL publishes through the RTMPT bridge to nginx, and a
// tunnel's refusal reaches the output as what it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "clip_suite.h"
#include "common/registry_settings.h"
#include "graphrun_process.h"
#include "support/auth_rtmp_server.h"
#include "support/nginx_rtmp.h"
#include "support/rtmpt_bridge.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

constexpr const char* kPassword = "Gr4ph-Pw";
constexpr const char* kStreamKey = "St-Key-4f9c1";
const std::string kNullRenderer = "nullrender.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}";

class RtmpAuthTunnelTest : public ClipSuite {
 protected:
  static std::string Arguments(const std::string& destination, const std::string& extra = "") {
    return "--live --source " + Clip() + " --sink " + kRtmpWriter + " --dest " + destination + extra;
  }
};

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The files under `folder` that hold `secret`.
std::vector<std::string> FilesHolding(const std::filesystem::path& folder, const std::string& secret) {
  std::vector<std::string> holding;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && FileText(entry.path()).find(secret) != std::string::npos) {
      holding.push_back(entry.path().string());
    }
  }
  return holding;
}

TEST_F(RtmpAuthTunnelTest, CredentialsFromPropertiesAnswerTheChallenge) {
  orvatest::AuthRtmpServer server("llnw", "alice", kPassword);
  ASSERT_NE(server.Port(), 0);
  const GraphrunResult run = RunGraphrun(
      Arguments(server.Url() + "/test", std::string(" --prop PROPID_orvaRTMPWUserName=alice") +
                                            " --prop PROPID_orvaRTMPWPassword=" + kPassword),
      60);
  ASSERT_EQ(run.status, 0) << run.output;
  bool accepted = false;
  for (const std::string& line : server.Events()) accepted = accepted || line == "accepted";
  EXPECT_TRUE(accepted);
}

// The writer logs everything into a file of the run's folder. The password
// goes in as a property, refused and taken, and in the URL's user
// information, which is refused; the stream key is published to. Neither
// shows in graphrun's output, the log (created for its owner alone), the
// settings or any other file the run wrote.
TEST_F(RtmpAuthTunnelTest, NoSecretReachesAnyOutputLogOrFile) {
  orvatest::TempDir dir("orva-secrets");
  const std::filesystem::path log = dir / "writer.log";
  const std::wstring logKey = L"SOFTWARE\\DebugOrva\\rtmppush.so";
  ASSERT_EQ(setRegistryString(logKey.c_str(), L"LogToFile", log.wstring().c_str()), 0);
  setRegistryDword(logKey.c_str(), L"TRACE", 9);
  orvatest::AuthRtmpServer server("adobe", "alice", kPassword);
  ASSERT_NE(server.Port(), 0);
  const std::string credentials = " --prop PROPID_orvaRTMPWUserName=alice --prop PROPID_orvaRTMPWPassword=";
  const std::string port = std::to_string(server.Port());
  struct Case {
    std::string arguments;
    int status;
    std::string says;  // what the output tells instead of the secret
  };
  const Case cases[] = {
      {Arguments(server.Url() + "/" + kStreamKey, credentials + kPassword), 0, "EC_ORVA_RTMP_WRITER_STATUS status=0"},
      {Arguments("rtmp://alice:" + std::string(kPassword) + "@127.0.0.1:" + port + "/live/" + kStreamKey), 1,
       "carries a user name and password"},
      {Arguments(server.Url() + "/" + kStreamKey, credentials + kPassword + std::string(300, 'x')), 1,
       "the property PROPID_orvaRTMPWPassword is refused"},
      {"--source " + Clip() + " --sink " + kNullRenderer + " --prop PROPID_orvaRTMPWPassword=" + kPassword, 1,
       "the property PROPID_orvaRTMPWPassword: no filter of the graph supports it"},
  };
  std::string outputs;
  for (const Case& c : cases) {
    const GraphrunResult run = RunGraphrun(c.arguments, 60);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    outputs += run.output;
  }
  ASSERT_TRUE(std::filesystem::exists(log));
  EXPECT_NE(FileText(log).find("SetFileName/OutputUrl"), std::string::npos);
  const auto permissions = std::filesystem::status(log).permissions();
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  const char* registry = std::getenv("ORVA_REGISTRY_DIR");
  ASSERT_NE(registry, nullptr);
  for (const char* secret : {kPassword, kStreamKey}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(outputs.find(secret), std::string::npos) << outputs;
    EXPECT_EQ(FilesHolding(dir.path(), secret), std::vector<std::string>{});
    EXPECT_EQ(FilesHolding(registry, secret), std::vector<std::string>{});
    EXPECT_EQ(FileText(server.EventLog()).find(secret), std::string::npos);
  }
}

TEST_F(RtmpAuthTunnelTest, RtmptPublishesEveryFrameThroughTheBridge) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  orvatest::RtmptBridge bridge(nginx.Port());
  ASSERT_NE(bridge.Port(), 0);
  const GraphrunResult run =
      RunGraphrun(Arguments("rtmpt://127.0.0.1:" + std::to_string(bridge.Port()) + "/live/test"), 60);
  nginx.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  const auto recorded = ProbeMedia(nginx.Recording("test"));
  ASSERT_EQ(recorded.count("video"), 1u) << nginx.ErrorLog();
  EXPECT_EQ(recorded.at("video").frames, clip_probe_.at("video").frames);
  EXPECT_EQ(DecodeErrors(nginx.Recording("test")), "");
}

// A tunnel server that refuses: the output names its answer, not a failed TCP connect.
TEST_F(RtmpAuthTunnelTest, ARefusingTunnelIsReportedAsWhatItAnswered) {
  orvatest::RefusingHttpHook refusing;
  ASSERT_NE(refusing.Port(), 0);
  const GraphrunResult run =
      RunGraphrun(Arguments("rtmpt://127.0.0.1:" + std::to_string(refusing.Port()) + "/live/test"), 60);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("the tunnel's answer to open holds no session (HTTP status 403)"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("TCP connect failed"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace e2e
