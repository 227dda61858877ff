// The program's HtCheck against the loopback event service: answers, the
// codes of transport and certificate failures, refused methods, schemes and
// redirects, and the short form of the address in the log.
#include <gtest/gtest.h>

#include <optional>

#include "common/log_capture.h"
#include "desktop/event_service/ht_check.h"
#include "event_service_fixture.h"
#include "http/http_errors.h"
#include "support/http_test_server.h"
#include "support/loopback.h"
#include "winbase/text.h"

namespace eventservicetest {
namespace {

using Certificate = EventServiceFixture::Certificate;

// The password is the escaped form of "a&b": a bare ampersand would split it into two query
// parameters. The log test below searches for this escaped text.
constexpr const char* kAccountInfo = "/castid/manager/manager.php?castid=Alice&password=a%26b&method=account.info";

// Where a case's URL points. kFtp changes only the scheme and kRefusedPort only the port; the
// service runs in those cases too, so that its request count can be checked as 0.
enum class Address { kService, kFtp, kRefusedPort };

struct HtCheckCase {
  const char* name;
  Certificate certificate;
  // A null value, as {} gives, sets no fault, and the service answers from its default state.
  Json::Value fault;  // of account.info
  std::wstring method;
  Address address;
  bool trustTestCa;
  HRESULT result;
  bool answered;        // the answer holds the service's text
  std::wstring cookie;  // afterwards; "keep" before
  // Tells a failure before the request from one after it: the 404 and the stalled answer count 1,
  // while a refused port, a bad certificate or an illegal method counts 0.
  int requestsSeen;     // by the service
  std::string logLine;  // a line the log holds
};

TEST(EventServiceHtCheckTest, AnswersAndRefusalsAsTheServiceGaveThem) {
  // Some causes share a result and differ only in the log. The refused port and the stalled answer
  // both return http::kCannotConnect, but the log shows 80072efd for the first and 80072ee2 for
  // the second, so those cases need their log line.
  const HtCheckCase cases[] = {
      {"200", Certificate::kTrusted, {}, L"GET", Address::kService, true, S_OK, true, L"keep", 1, ""},
      {"200 with a cookie", Certificate::kTrusted, Fault("set_cookie", "session=42; Path=/"), L"GET", Address::kService,
       true, S_OK, true, L"session=42; Path=/", 1, ""},
      {"404", Certificate::kTrusted, Fault("http_status", 404), L"GET", Address::kService, true, E_FAIL, false, L"keep",
       1, "HtCheck xmlResponse: 80004005 Not Found"},
      {"refused port",
       Certificate::kTrusted,
       {},
       L"GET",
       Address::kRefusedPort,
       true,
       http::kCannotConnect,
       false,
       L"keep",
       0,
       "HtCheck s.failed: 80072efd"},
      {"stalled answer", Certificate::kTrusted, Fault("stall", 60), L"GET", Address::kService, true,
       http::kCannotConnect, false, L"keep", 1, "HtCheck s.failed: 80072ee2"},
      {"lower-case method",
       Certificate::kTrusted,
       {},
       L"get",
       Address::kService,
       true,
       E_FAIL,
       false,
       L"keep",
       0,
       "HtCheck failed due to unsupported http method"},
      {"ftp", Certificate::kTrusted, {}, L"GET", Address::kFtp, true, E_FAIL, false, L"keep", 0, "HtCheck illegal"},
      {"test CA not trusted",
       Certificate::kTrusted,
       {},
       L"GET",
       Address::kService,
       false,
       http::kSecureFailure,
       false,
       L"keep",
       0,
       "HtCheck s.failed: 80072f8f"},
      {"untrusted CA",
       Certificate::kUntrustedCa,
       {},
       L"GET",
       Address::kService,
       true,
       http::kSecureFailure,
       false,
       L"keep",
       0,
       ""},
      {"another host's certificate",
       Certificate::kOtherHost,
       {},
       L"GET",
       Address::kService,
       true,
       http::kSecureFailure,
       false,
       L"keep",
       0,
       ""},
  };
  orvatest::RefusingPort refusing;
  for (const HtCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture and a new service for each case, so that no log line, fault or counted request
    // of an earlier case can satisfy a later one.
    commontest::LogCapture log(9);
    EventServiceFixture service(c.certificate);
    ASSERT_NE(service.Port(), 0);
    if (!c.fault.isNull()) service.SetFault("account.info", c.fault);
    const std::string hostPort =
        "127.0.0.1:" + std::to_string(c.address == Address::kRefusedPort ? refusing.Port() : service.Port());
    const std::string url = (c.address == Address::kFtp ? "ftp://" : "https://") + hostPort + kAccountInfo;
    tavoran::RequestOptions options;
    // Far below the 60 of the stall fault, so that the stalled case ends by the client's timeout
    // and not by a late answer.
    options.limits.timeout = std::chrono::seconds(1);
    // Without this file the tests' CA is unknown to the client, and even the kTrusted certificate
    // must end in http::kSecureFailure.
    if (c.trustTestCa) options.caFile = EventServiceFixture::CaFile();
    std::wstring cookie = L"keep";
    // Filled beforehand, so that the check for an empty answer after a failure proves that HtCheck
    // cleared it and did not just leave it alone.
    std::wstring answer = L"stale";
    EXPECT_EQ(tavoran::HtCheck(winbase::ToWide(url), c.method, cookie, answer, L"", true, options), c.result);
    EXPECT_EQ(answer.find(L"<castid_response>") != std::wstring::npos, c.answered) << winbase::ToNarrow(answer);
    if (!c.answered) {
      EXPECT_EQ(answer, L"");
    }
    // "keep" must survive each case except the one whose answer sets a cookie; there the whole
    // header value replaces it, attributes included.
    EXPECT_EQ(cookie, c.cookie);
    EXPECT_EQ(service.Requests().size(), static_cast<std::size_t>(c.requestsSeen));
    EXPECT_NE(log.Text().find(c.logLine), std::string::npos) << log.Text();
  }
}

// The address reaches the log only in its short form, its query masked.
TEST(EventServiceHtCheckTest, LogsTheShortFormOfTheAddress) {
  commontest::LogCapture log(9);
  EventServiceFixture service;
  tavoran::RequestOptions options;
  options.caFile = EventServiceFixture::CaFile();
  std::wstring answer;
  ASSERT_EQ(tavoran::HtCheckGet(L"https://" + service.Host() + winbase::ToWide(kAccountInfo), answer, true, options),
            S_OK);
  // "https://127.0.0.1:P/castid/manager/manager.php?cast****": ten characters from position 7, "..", the last five.
  EXPECT_NE(log.Text().find("HtCheck /127.0.0.1..t****..."), std::string::npos) << log.Text();
  // The short form must cut out the path as well as the query, and the next check looks for the
  // password in the escaped form in which the URL carries it.
  EXPECT_EQ(log.Text().find("manager.php"), std::string::npos);
  EXPECT_EQ(log.Text().find("a%26b"), std::string::npos);
}

// A redirect from https to http is refused before anything is sent in the clear.
TEST(EventServiceHtCheckTest, NeverFollowsARedirectToPlainHttp) {
  EventServiceFixture service;
  orvatest::HttpTestServer plain;
  ASSERT_NE(plain.Port(), 0);
  // The secure service answers with a redirect to the plain server, which would record any request
  // that followed it. Its empty list at the end shows that the refusal came before a connection
  // was used, not after an answer was thrown away.
  service.SetFault("account.info", Fault("redirect", plain.Url("/answer?body=clear")));
  tavoran::RequestOptions options;
  options.caFile = EventServiceFixture::CaFile();
  std::wstring answer;
  EXPECT_EQ(tavoran::HtCheckGet(L"https://" + service.Host() + winbase::ToWide(kAccountInfo), answer, true, options),
            http::kRedirectFailed);
  EXPECT_EQ(answer, L"");
  EXPECT_TRUE(plain.Requests().empty());
}

}  // namespace
}  // namespace eventservicetest
