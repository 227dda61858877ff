// graphrun with the RTMP writer module: credentials set through --prop
// (ICodecAPI) answer the server's challenge and never show in the output;
// an rtmpt URL publishes through the RTMPT bridge to nginx.
#include <gtest/gtest.h>

#include "clip_suite.h"
#include "graphrun_process.h"
#include "support/auth_rtmp_server.h"
#include "support/nginx_rtmp.h"
#include "support/rtmpt_bridge.h"

namespace e2e {
namespace {

constexpr const char* kPassword = "Gr4ph-Pw";

class RtmpAuthTunnelTest : public ClipSuite {
 protected:
  static std::string Arguments(const std::string& destination, const std::string& extra = "") {
    return "--live --source " + Clip() + " --sink " + kRtmpWriter + " --dest " + destination + extra;
  }
};

TEST_F(RtmpAuthTunnelTest, CredentialsFromPropertiesAnswerTheChallenge) {
  orvatest::AuthRtmpServer server("llnw", "alice", kPassword);
  ASSERT_NE(server.Port(), 0);
  const GraphrunResult run = RunGraphrun(
      Arguments(server.Url() + "/test", std::string(" --prop PROPID_orvaRTMPWUserName=alice") +
                                            " --prop PROPID_orvaRTMPWPassword=" + kPassword),
      60);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find(kPassword), std::string::npos);
  bool accepted = false;
  for (const std::string& line : server.Events()) accepted = accepted || line == "accepted";
  EXPECT_TRUE(accepted);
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

}  // namespace
}  // namespace e2e
