// GetConfig "LatestRelease" and "CheckUpdate" with the release-check service
// on a loopback server named by the registry value "UrlCheckLatestRelease".
#include "engine/config/release_check.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common/registry_settings.h"
#include "engine_fixture.h"
#include "http_fixture.h"

namespace enginetest {
namespace {

class ReleaseCheckTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // A proxy named in the environment could take the requests away from the loopback server.
    ClearProxyEnvironment(environment_);
    ASSERT_NE(server_.Port(), 0) << "the HTTP test server did not start";
  }

  // The service answers the file release.json with `text`.
  void OfferRelease(const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the engine learns the address.
    std::ofstream(server_.Root() / "release.json", std::ios::binary) << text;
    UseService("/files/release.json");
  }
  void UseService(const std::string& path) {
    setRegistryString(engine::kEngineRegistryKey, L"UrlCheckLatestRelease", winbase::ToWide(server_.Url(path)).c_str());
  }
  std::wstring Get(const wchar_t* key) { return engine_->GetConfig(key); }

  ScopedEnvironment environment_;
  orvatest::HttpTestServer server_;
};

// The separator depends on how the address ends: ? when it has no query yet, & after a parameter,
// and none when it already ends in ? or &. 3772 is this engine's own build number, which the
// versions in the tests below are compared with.
TEST(ReleaseCheckAddressTest, BuildNumberJoinsTheQuery) {
  EXPECT_EQ(engine::WithBuildNumber(L"http://h/cu/"), L"http://h/cu/?v=3772");
  EXPECT_EQ(engine::WithBuildNumber(L"http://h/cu/?c=ch"), L"http://h/cu/?c=ch&v=3772");
  EXPECT_EQ(engine::WithBuildNumber(L"http://h/cu/?"), L"http://h/cu/?v=3772");
  EXPECT_EQ(engine::WithBuildNumber(L"http://h/cu/?c=ch&"), L"http://h/cu/?c=ch&v=3772");
  EXPECT_STREQ(engine::BuiltInReleaseCheckAddress(), L"");  // this build names no service
}

TEST_F(ReleaseCheckTest, FetchedOnceWithTheBuildNumber) {
  const std::string release = "{\"version2\":2890,\"version3\":3773}";
  OfferRelease(release);
  EXPECT_EQ(Get(L"LatestRelease"), winbase::ToWide(release));
  // The second read and CheckUpdate are answered from the text stored by the first, so three reads
  // make one request.
  EXPECT_EQ(Get(L"LatestRelease"), winbase::ToWide(release));
  EXPECT_EQ(Get(L"CheckUpdate"), L"3");
  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("GET /files/release.json?v=3772 |")) << requests[0];
  EXPECT_NE(LogText().find("UrlCheckLatestRelease: http://127.0.0.1:"), std::string::npos);
}

TEST_F(ReleaseCheckTest, EmptyOrRefusedAnswerIsAskedForAgain) {
  // Three answers that must not be stored: an empty body, a body sent with status 404, and one of
  // 65537 bytes, a single byte over the limit.
  for (const std::string path : {"/answer?body=", "/answer?status=404&body=%7B%7D", "/answer?size=65537"}) {
    SCOPED_TRACE(path);
    engine_ = engine::CGraphBuilder::Create();
    // The server's request list grows over the cases, so each case counts from where it began.
    // Nothing is stored, so its three reads ask three times.
    const std::size_t before = server_.Requests().size();
    UseService(path);
    EXPECT_EQ(Get(L"LatestRelease"), L"");
    EXPECT_EQ(Get(L"LatestRelease"), L"");
    EXPECT_EQ(Get(L"CheckUpdate"), L"0");
    EXPECT_EQ(server_.Requests().size(), before + 3);
  }
  EXPECT_NE(LogText().find("HtCheck response longer than 65536 bytes"), std::string::npos);
}

TEST_F(ReleaseCheckTest, UpdateOnlyForANewerBuildOfThisMajorVersion) {
  // A newer build counts only within 3000 to 3999. 3773 and the quoted 3801 are above 3772 and
  // give 3; 3772 is equal, 4000 and 2999 belong to other major versions, and the array has no
  // version3 at all.
  const struct {
    const char* release;
    const wchar_t* answer;
  } cases[] = {
      {"{\"version3\":3773}", L"3"}, {"{\"version3\":\"3801\"}", L"3"}, {"{\"version3\":3772}", L"0"},
      {"{\"version3\":4000}", L"0"}, {"{\"version3\":2999}", L"0"},     {"[3800]", L"0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    // A fetched text stays with its engine, so without a new one the first case's release would
    // answer for all the others.
    engine_ = engine::CGraphBuilder::Create();
    OfferRelease(c.release);
    EXPECT_EQ(Get(L"CheckUpdate"), c.answer);
  }
}

// A stored text answers in place of the service, which is then not asked.
TEST_F(ReleaseCheckTest, StoredTextIsNotFetched) {
  // The address is set although no file is offered, so a fetch would still show in the request
  // list checked at the end.
  UseService("/files/release.json");
  engine_->SetConfig(L"LatestRelease", L"x");
  // The stored text is no release description, which means no update; it is neither replaced nor
  // fetched anew.
  EXPECT_EQ(Get(L"CheckUpdate"), L"0");
  EXPECT_EQ(Get(L"LatestRelease"), L"x");
  engine_->SetConfig(L"LatestRelease", L"{\"version3\":3900}");
  EXPECT_EQ(Get(L"CheckUpdate"), L"3");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ReleaseCheckTest, ConfigDumpNeverFetches) {
  OfferRelease("{\"version3\":3773}");
  // An empty LatestRelease is the state in which GetConfig asks the service. With a release on
  // offer, a dump that read the value that way would leave a request behind.
  engine_->SetConfig(L"CheckUpdate", L"");
  engine_->SetConfig(L"LatestRelease", L"");
  engine_->LogConfigDump();
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ReleaseCheckTest, NoServiceNamedNoRequest) {
  EXPECT_EQ(Get(L"LatestRelease"), L"");
  EXPECT_EQ(Get(L"CheckUpdate"), L"0");
  EXPECT_EQ(LogText().find("UrlCheckLatestRelease:"), std::string::npos);
  EXPECT_EQ(LogText().find("HtCheck"), std::string::npos);
}

TEST_F(ReleaseCheckTest, CredentialsOfTheAddressStayOutOfTheLog) {
  std::ofstream(server_.Root() / "release.json") << "{\"version3\":3773}";
  // The address is put together by hand to carry a user, a password and a token in the query.
  const std::string url = "http://operator:" + std::string(kSecretPassword) +
                          "@127.0.0.1:" + std::to_string(server_.Port()) + "/files/release.json?token=abcdefgh";
  setRegistryString(engine::kEngineRegistryKey, L"UrlCheckLatestRelease", winbase::ToWide(url).c_str());
  // The update answer proves that the full address, credentials included, was really used, so the
  // log checks below do not pass merely because nothing was requested.
  EXPECT_EQ(Get(L"CheckUpdate"), L"3");
  EXPECT_NE(LogText().find("UrlCheckLatestRelease: http://127.0.0.1:"), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find("abcdefgh"), std::string::npos);
  // TearDown looks for the password.
}

}  // namespace
}  // namespace enginetest
