// Authentication against the loopback server of both challenge schemes (the
// adobe server with an opaque equal to its challenge, one of its own, or
// none): the server proven first with ffmpeg's client, then the client: the
// right password publishes, a wrong one fails clearly, every attempt has a
// client challenge of its own, a server of the other scheme switches the
// mode, a user name with reserved characters is encoded, and no log holds a
// password.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client_test_support.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "rtmp_test_support.h"
#include "support/auth_rtmp_server.h"
#include "support/temp_dir.h"

namespace rtmptest {
namespace {

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "Pw-7rQx2";
constexpr const char* kWrongPassword = "Wrong-9kd";
constexpr int kReceiveDelayMs = 10;

bool HasEvent(const AuthRtmpServer& server, const std::string& prefix) {
  for (const std::string& line : server.Events()) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The video messages of the last publisher that left, -1 before one left.
int PublishedVideo(const AuthRtmpServer& server) {
  int video = -1;
  for (const std::string& line : server.Events()) {
    if (line.rfind("published ", 0) == 0) video = std::stoi(line.substr(10));
  }
  return video;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// ffmpeg publishing one second of video to the server's "test"; its exit status.
int FfmpegPublish(const AuthRtmpServer& server, const std::string& password) {
  const std::string url =
      "rtmp://" + std::string(kUser) + ":" + password + "@127.0.0.1:" + std::to_string(server.Port()) + "/live/test";
  return orvatest::RunCommand("timeout -k 5 60 ffmpeg -nostdin -v quiet -f lavfi -i testsrc=size=160x120:rate=10 -t 1 "
                              "-c:v libx264 -f flv '" + url + "'");
}

RTMPConnectionSettings AuthSettings(const AuthRtmpServer& server, const std::string& password) {
  RTMPConnectionSettings settings = LoopbackSettings(server.Port(), "test");
  settings.userName = kUser;
  settings.password = password;
  return settings;
}

struct Scheme {
  const char* name;
  const char* opaque;
};

class ClientAuthTest : public ::testing::TestWithParam<Scheme> {
 protected:
  void SetUp() override { ASSERT_NE(server_.Port(), 0); }
  void TearDown() override {
    for (const char* password : {kPassword, kWrongPassword}) {
      EXPECT_FALSE(log_.Contains(password));
      EXPECT_EQ(FileText(server_.EventLog()).find(password), std::string::npos);
    }
  }

  LogCapture log_;
  AuthRtmpServer server_{GetParam().name, kUser, kPassword, GetParam().opaque};
};

TEST_P(ClientAuthTest, FfmpegPublishesOnlyWithTheRightPassword) {
  EXPECT_NE(FfmpegPublish(server_, kWrongPassword), 0);
  EXPECT_TRUE(HasEvent(server_, "refused"));
  EXPECT_FALSE(HasEvent(server_, "accepted"));
  EXPECT_EQ(FfmpegPublish(server_, kPassword), 0);
  EXPECT_TRUE(HasEvent(server_, "accepted"));
  EXPECT_TRUE(WaitUntil([&] { return PublishedVideo(server_) > 0; }));
}

TEST_P(ClientAuthTest, RightPasswordPublishesWrongOneFailsClearly) {
  EventCapture events;
  {
    CRTMPClient client;
    EXPECT_EQ(client.Connect(AuthSettings(server_, kWrongPassword), kReceiveDelayMs), kConnectFailed);
    EXPECT_EQ(client.GetState(), kClientRejected);
  }
  EXPECT_TRUE(HasEvent(server_, "refused"));
  // The server's refusal of the answer is the reason.
  EXPECT_TRUE(events.Has("error",
                         "Connection failed: the server refused: NetConnection.Connect.Rejected ([ "
                         "AccessManager.Reject ] : [ authmod=" +
                             std::string(GetParam().name) + " ] : ?reason=authfailed)"));

  CRTMPClient client;
  for (int attempt = 0; attempt < 2; ++attempt) {
    ASSERT_EQ(client.Connect(AuthSettings(server_, kPassword), kReceiveDelayMs), kConnectPublished);
    EXPECT_NE(client.GetStreamId(), 0u);
    client.Close();
    EXPECT_TRUE(WaitUntil([&] { return PublishedVideo(server_) == 0; }));
  }
  // Three answered challenges, each with a client value of its own.
  const std::vector<std::string> challenges = server_.ClientChallenges();
  ASSERT_EQ(challenges.size(), 3u);
  EXPECT_NE(challenges[1], challenges[2]);
  EXPECT_NE(challenges[0], challenges[1]);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ClientAuthTest,
                         ::testing::Values(Scheme{"adobe", "same"}, Scheme{"adobe", "distinct"},
                                           Scheme{"adobe", "none"}, Scheme{"llnw", "same"}),
                         [](const ::testing::TestParamInfo<Scheme>& info) {
                           return std::string(info.param.name) + "_" + info.param.opaque;
                         });

// '&', '=' and blanks in a user name would cut the query; encoded, the server
// reads the name whole and the digest (over the name as it is) matches.
TEST(ClientAuthModeTest, AUserNameWithReservedCharactersIsEncoded) {
  const std::string user = "al&ice =x";
  for (const char* scheme : {"adobe", "llnw"}) {
    SCOPED_TRACE(scheme);
    AuthRtmpServer server(scheme, user, kPassword);
    ASSERT_NE(server.Port(), 0);
    RTMPConnectionSettings settings = AuthSettings(server, kPassword);
    settings.userName = user;
    CRTMPClient client;
    EXPECT_EQ(client.Connect(settings, kReceiveDelayMs), kConnectPublished);
    client.Close();
    EXPECT_TRUE(HasEvent(server, "accepted"));
  }
}

TEST(ClientAuthModeTest, ServerOfTheOtherSchemeSwitchesTheMode) {
  setRegistryDword(kRtmpSinkRegistryKey, L"DefaultAuthMode", kAuthLlnw);
  AuthRtmpServer server("adobe", kUser, kPassword);
  ASSERT_NE(server.Port(), 0);
  CRTMPClient client;
  ASSERT_EQ(client.Connect(AuthSettings(server, kPassword), kReceiveDelayMs), kConnectPublished);
  client.Close();
  const std::vector<std::string> events = server.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0], "connect live llnw");
  EXPECT_EQ(events[1], "connect live adobe");
  EXPECT_EQ(events[2], "connect live adobe");
  EXPECT_TRUE(HasEvent(server, "accepted"));
}

// Without a user name a server asking for credentials is never answered.
TEST(ClientAuthModeTest, WithoutAUserNameARefusalEndsTheAttempt) {
  AuthRtmpServer server("adobe", kUser, kPassword);
  ASSERT_NE(server.Port(), 0);
  CRTMPClient client;
  EXPECT_EQ(client.Connect(LoopbackSettings(server.Port(), "test"), kReceiveDelayMs), kConnectFailed);
  EXPECT_EQ(server.Events(), std::vector<std::string>{"connect live -"});
}

}  // namespace
}  // namespace rtmptest
