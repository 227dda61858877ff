// HtCheck against a loopback HTTP server, tinyproxy and an HTTPS server with
// a certificate nobody trusts.
#include "engine/util/ht_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <random>

#include "http/http_errors.h"
#include "http_fixture.h"
#include "support/loopback.h"
#include "support/rtmpt_bridge.h"
#include "support/wait_until.h"

namespace enginetest {
namespace {

using engine::HtCheck;
using engine::HtCheckLimits;

constexpr const char* kOldContent = "old content";

struct AnswerCase {
  const char* name;
  std::string path;  // on the test server
  bool toFile;       // else a text request
  HRESULT result;
  std::wstring text;    // the destination afterwards (text requests)
  std::string file;     // the file afterwards (file requests)
  std::wstring cookie;  // afterwards; "keep" before
  std::string logLine;  // a line the log holds
};

std::string FileContent(const std::filesystem::path& path) { return orvatest::ReadFileText(path); }

class HtCheckTest : public HttpTest {
 protected:
  // Every file the downloads' folder holds (no temporary may be left).
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(files_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

// A path on the server that redirects `count` times before it answers "moved".
std::string RedirectChain(const orvatest::HttpTestServer& server, int count) {
  std::string path = "/answer?body=moved";
  for (int i = 0; i < count; ++i) {
    std::string encoded;
    for (unsigned char c : server.Url(path)) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string{'%', kHex[c >> 4], kHex[c & 15]};
    }
    path = "/answer?status=302&location=" + encoded;
  }
  return path;
}

TEST_F(HtCheckTest, AnswersAsTheServerGaveThem) {
  const std::vector<AnswerCase> cases = {
      {"UTF-8 text without a charset", "/answer?body=gr%C3%BC%C3%9Fe%20%E2%82%AC", false, S_OK, L"grüße €", "", L"keep",
       "HtCheck 127.0.0.1:.."},
      {"ISO-8859-1 text", "/answer?type=text/plain;%20charset=ISO-8859-1&body=caf%E9", false, S_OK, L"café", "",
       L"keep", ""},
      {"cookie of a text answer", "/answer?body=ok&cookie=session%3Dabc", false, S_OK, L"ok", "", L"session=abc", ""},
      {"cookie of a download", "/answer?body=ok&cookie=session%3Dabc", true, S_OK, L"", "ok", L"keep", ""},
      {"404", "/answer?status=404&body=gone", false, E_FAIL, L"", "", L"keep",
       "HtCheck xmlResponse: 80004005 Not Found"},
      {"404 of a download", "/answer?status=404&body=gone", true, E_FAIL, L"", kOldContent, L"keep", ""},
      {"empty body to a file", "/answer?body=", true, S_OK, L"", kOldContent, L"keep",
       "HtCheck response buffer has invalid size"},
      {"five redirects over http", RedirectChain(server_, 5), false, S_OK, L"moved", "", L"keep", ""},
      {"six redirects", RedirectChain(server_, 6), false, http::kRedirectFailed, L"", "", L"keep",
       "HtCheck s.failed: 80072f7c"},
      {"redirect to file://", "/answer?status=302&location=file:///etc/hostname", false, http::kRedirectFailed, L"", "",
       L"keep", "HtCheck s.failed: 80072f7c"},
      {"text of more than 1 MiB", "/answer?size=1048577", false, E_FAIL, L"", "", L"keep",
       "HtCheck response longer than 1048576 bytes"},
      {"download of more than 32 MiB, its length not announced", "/answer?size=33554433&length=none", true, E_FAIL, L"",
       kOldContent, L"keep", "HtCheck response longer than 33554432 bytes"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = files_ / "answer.bin";
    std::ofstream(file, std::ios::binary) << kOldContent;
    std::wstring destination = c.toFile ? file.wstring() : L"";
    std::wstring cookie = L"keep";
    EXPECT_EQ(HtCheck(L"GET", Url(c.path), destination, cookie, 1), c.result);
    if (c.toFile) {
      EXPECT_EQ(destination, file.wstring());
      EXPECT_EQ(FileContent(file), c.file);
      EXPECT_EQ(Files(), std::vector<std::string>{"answer.bin"});
    } else {
      EXPECT_EQ(destination, c.text);
    }
    EXPECT_EQ(cookie, c.cookie);
    EXPECT_NE(LogText().find(c.logLine), std::string::npos) << LogText();
  }
}

TEST_F(HtCheckTest, DownloadKeepsEveryByte) {
  std::string bytes(300000, '\0');
  std::mt19937 random(46);
  for (char& byte : bytes) byte = static_cast<char>(random());
  std::ofstream(server_.Root() / "blob.bin", std::ios::binary) << bytes;
  std::wstring destination = (files_ / "blob.bin").wstring();
  std::wstring cookie;
  EXPECT_EQ(HtCheck(L"GET", Url("/files/blob.bin"), destination, cookie, 1), S_OK);
  EXPECT_EQ(FileContent(files_ / "blob.bin"), bytes);
}

// A file that cannot be written keeps the answer S_OK but is logged.
TEST_F(HtCheckTest, UnwritableFileIsLogged) {
  std::wstring destination = (files_ / "no-such-folder" / "answer.txt").wstring();
  std::wstring cookie;
  EXPECT_EQ(HtCheck(L"GET", Url("/answer?body=ok"), destination, cookie, 1), S_OK);
  EXPECT_NE(LogText().find("HtCheck could not write the response file"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(files_ / "no-such-folder"));
}

TEST_F(HtCheckTest, RequestAsTheServerSeesIt) {
  std::wstring text;
  std::wstring cookie = L"session=abc";
  ASSERT_EQ(HtCheck(L"PUT", Url("/answer?body=put"), text, cookie, 1), S_OK);
  std::wstring injected = L"a=1\r\nX-Injected: 1";
  text.clear();
  ASSERT_EQ(HtCheck(L"GET", Url("/answer?body=get"), text, injected, 1), S_OK);
  text.clear();
  EXPECT_EQ(HtCheck(L"get", Url("/answer?body=lower"), text, cookie, 1), E_FAIL);
  EXPECT_NE(LogText().find("HtCheck failed due to unsupported http method"), std::string::npos);

  const std::vector<std::string> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);  // nothing for "get"
  EXPECT_TRUE(requests[0].starts_with("PUT /answer?body=put |")) << requests[0];
  EXPECT_NE(requests[0].find("| charset: UTF-8 |"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("| Cookie: session=abc |"), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find("| Content-Length: 0 |"), std::string::npos) << requests[0];
  EXPECT_TRUE(requests[0].ends_with("| body 0")) << requests[0];
  // A cookie that would add a header of its own is not sent at all.
  EXPECT_TRUE(requests[1].starts_with("GET /answer?body=get |")) << requests[1];
  EXPECT_EQ(requests[1].find("Cookie"), std::string::npos) << requests[1];
  EXPECT_EQ(requests[1].find("X-Injected"), std::string::npos) << requests[1];
  EXPECT_EQ(LogText().find("session=abc"), std::string::npos) << "a cookie reached the log";
}

struct TransportCase {
  const char* name;
  std::wstring address;
  HtCheckLimits limits;
  HRESULT result;
  std::string logLine;
};

HtCheckLimits Lowered(std::chrono::milliseconds connect, std::chrono::milliseconds whole) {
  HtCheckLimits limits;
  limits.connectTimeout = connect;
  limits.timeout = whole;
  return limits;
}

TEST_F(HtCheckTest, TransportFailuresAnswerThePlatformsCodes) {
  using std::chrono::milliseconds;
  orvatest::RefusingPort refusing;
  orvatest::FullBacklogListener unanswered;
  const auto loopback = [](int port) { return L"http://127.0.0.1:" + std::to_wstring(port) + L"/"; };
  const std::vector<TransportCase> cases = {
      {"server slower than the request's limit", Url("/answer?delay=120&body=late"),
       Lowered(milliseconds(10000), milliseconds(1000)), http::kTimeout, "HtCheck s.failed: 80072ee2"},
      {"connection refused", loopback(refusing.Port()), {}, http::kCannotConnect, "HtCheck s.failed: 80072efd"},
      {"connection broken off midway",
       Url("/answer?body=short&length=100"),
       {},
       http::kConnectionError,
       "HtCheck s.failed: 80072efe"},
      {"connection never answered", loopback(unanswered.Port()), Lowered(milliseconds(1000), milliseconds(30000)),
       http::kTimeout, "HtCheck s.failed: 80072ee2"},
      {"file:// address", L"file:///etc/hostname", {}, E_FAIL, "HtCheck open failed: 80004005"},
      {"ftp:// address", L"ftp://127.0.0.1/x", {}, E_FAIL, "HtCheck open failed: 80004005"},
      {"address without a scheme", L"127.0.0.1/x", {}, E_FAIL, "HtCheck open failed: 80004005"},
  };
  for (const TransportCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring text;
    std::wstring cookie;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HtCheck(L"GET", c.address, text, cookie, 1, c.limits), c.result);
    // Far below the server's delay: the lowered limit ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(text, L"");
    EXPECT_NE(LogText().find(c.logLine), std::string::npos) << LogText();
  }
}

// With the wait flag 0 nothing is read, and the wait ends at its bound.
TEST_F(HtCheckTest, NoWaitReadsNothing) {
  HtCheckLimits limits;
  limits.noWaitTimeout = std::chrono::milliseconds(1000);
  for (const std::string path : {"/answer?body=text&cookie=a%3D1", "/answer?delay=120&body=late"}) {
    SCOPED_TRACE(path);
    std::wstring text;
    std::wstring cookie;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HtCheck(L"GET", Url(path), text, cookie, 0, limits), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(text, L"");
    EXPECT_EQ(cookie, L"");
  }
  // Both were sent; a request cut off at the bound may reach the server's log later.
  EXPECT_TRUE(orvatest::WaitUntil([&] { return server_.Requests().size() == 2; }));
}

TEST_F(HtCheckTest, LogFormHidesTheAddress) {
  const struct {
    std::wstring address;
    std::wstring logged;
  } cases[] = {
      {L"http://a.b/1234", L"http://a.b/1234"},                         // 15 characters: whole
      {L"http://a.b/12345", L"a.b/12345..12345"},                       // 16: shortened
      {L"http://user:Pw-9f2xQ@a.b/1234", L"http://a.b/1234"},           // no user information
      {L"http://a.b/c@d/", L"http://a.b/c@d/"},                         // an '@' of the path stays
      {L"https://host.example/cu/?c=ch&v=3772", L"/host.exam..h****"},  // the query masked first
  };
  for (const auto& c : cases) EXPECT_EQ(engine::HtCheckLogForm(c.address), c.logged);

  std::wstring text;
  std::wstring cookie;
  const std::string port = std::to_string(server_.Port());
  EXPECT_EQ(HtCheck(L"GET", winbase::ToWide("http://operator:Pw-9f2xQ@127.0.0.1:" + port + "/answer?body=ok"), text,
                    cookie, 1),
            S_OK);
  EXPECT_EQ(text, L"ok");
  EXPECT_NE(LogText().find("HtCheck 127.0.0.1:..y****..."), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find("Pw-9f2xQ"), std::string::npos) << "the password reached the log";
  EXPECT_EQ(LogText().find("operator"), std::string::npos) << "the user name reached the log";
}

TEST_F(HtCheckTest, ProxyFromTheEnvironmentCarriesTheRequest) {
  orvatest::TinyProxy proxy;
  ASSERT_NE(proxy.Port(), 0) << "tinyproxy did not start";
  environment_.Set("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));
  std::wstring text;
  std::wstring cookie;
  EXPECT_EQ(HtCheck(L"GET", Url("/answer?body=proxied"), text, cookie, 1), S_OK);
  EXPECT_EQ(text, L"proxied");
  EXPECT_NE(proxy.Log().find("GET " + server_.Url("/answer?body=proxied")), std::string::npos) << proxy.Log();
}

TEST_F(HtCheckTest, UntrustedCertificateIsRefused) {
  orvatest::HttpTestServer https(orvatest::HttpTestServer::Scheme::kHttps);
  ASSERT_NE(https.Port(), 0) << "the HTTPS test server did not start";
  std::wstring text;
  std::wstring cookie;
  EXPECT_TRUE(FAILED(HtCheck(L"GET", winbase::ToWide(https.Url("/answer?body=secret")), text, cookie, 1)));
  EXPECT_EQ(text, L"");
  EXPECT_TRUE(https.Requests().empty());
  EXPECT_NE(LogText().find("HtCheck s.failed: "), std::string::npos);
}

}  // namespace
}  // namespace enginetest
