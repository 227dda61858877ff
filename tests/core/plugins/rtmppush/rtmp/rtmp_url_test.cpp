// The destination URL: splitting into host, port, application and stream, and
// the client's reading of the base URL.
#include <gtest/gtest.h>

#include "core/plugins/rtmppush/rtmp/rtmp_url.h"
#include "rtmp_test_support.h"

namespace {

struct SplitCase {
  const char* url;
  const char* delimiter;
  const char* baseUrl;
  const char* host;
  const char* application;
  const char* stream;
  int port;
};

TEST(ParseRtmpUrl, SplitsHostPortApplicationAndStream) {
  const SplitCase cases[] = {
      {"rtmp://example.org/live/cam1", "", "rtmp://example.org/live", "example.org", "live", "cam1", 1935},
      {"rtmp://example.org/app/inst/s", "", "rtmp://example.org/app/inst", "example.org", "app/inst", "s", 1935},
      {"rtmp://example.org/a+b/c", "", "rtmp://example.org/a+b", "example.org", "a+b", "c", 1935},
      {"rtmp://example.org/live+cam1", "+", "rtmp://example.org/live", "example.org", "live", "cam1", 1935},
      {"rtmp://example.org/app/inst+s", "+", "rtmp://example.org/app/inst", "example.org", "app/inst", "s", 1935},
      {"rtmp://host:1936/live/key", "", "rtmp://host/live", "host", "live", "key", 1936},
      {"rtmps://host/live/key", "", "rtmps://host/live", "host", "live", "key", 443},
      {"RTMPS://HOST/live/key", "", "RTMPS://HOST/live", "HOST", "live", "key", 443},
      {"rtmps://host:8443/live/key", "", "rtmps://host/live", "host", "live", "key", 8443},
      {"rtmp://host:65535/live/k", "", "rtmp://host/live", "host", "live", "k", 65535},
      // The HTTP tunnel's port when none is given.
      {"rtmpt://host/live/key", "", "rtmpt://host/live", "host", "live", "key", 80},
      {"RTMPTE://host/live/key", "", "RTMPTE://host/live", "host", "live", "key", 80},
      {"rtmpt://host:8080/live/key", "", "rtmpt://host/live", "host", "live", "key", 8080},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.url);
    RtmpUrlParts parts;
    ASSERT_EQ(ParseRtmpUrl(c.url, c.delimiter, true, &parts), kRtmpUrlParsed);
    EXPECT_EQ(parts.baseUrl, c.baseUrl);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.application, c.application);
    EXPECT_EQ(parts.streamName, c.stream);
    EXPECT_EQ(parts.port, c.port);
  }
}

TEST(ParseRtmpUrl, WithoutASplitPointTheStreamNameStaysAsTheCallerSetIt) {
  RtmpUrlParts parts;
  parts.streamName = "kept";
  ASSERT_EQ(ParseRtmpUrl("rtmp://host/live", "", true, &parts), kRtmpUrlParsed);
  EXPECT_EQ(parts.application, "live");
  EXPECT_EQ(parts.streamName, "kept");

  ASSERT_EQ(ParseRtmpUrl("rtmp://host/live/key", "", false, &parts), kRtmpUrlParsed);
  EXPECT_EQ(parts.application, "live/key");
  EXPECT_EQ(parts.streamName, "kept");
}

TEST(ParseRtmpUrl, RefusesAUrlWithoutScheme) {
  RtmpUrlParts parts;
  parts.host = "untouched";
  EXPECT_EQ(ParseRtmpUrl("example.org/live/key", "", true, &parts), kRtmpUrlNoScheme);
  EXPECT_EQ(parts.host, "untouched");
}

TEST(ParseRtmpUrl, RefusesAPortOutsideOneTo65535WithAClearError) {
  for (const char* url : {"rtmp://host:0/live/k", "rtmp://host:65536/live/k", "rtmp://host:/live/k",
                          "rtmp://host:12ab/live/k", "rtmp://host:-5/live/k", "rtmp://host:99999999999/live/k"}) {
    SCOPED_TRACE(url);
    rtmptest::LogCapture log;
    RtmpUrlParts parts;
    EXPECT_EQ(ParseRtmpUrl(url, "", true, &parts), kRtmpUrlBadPort);
    EXPECT_TRUE(log.Contains("is not a number from 1 to 65535")) << log.Text();
  }
}

// Credentials in the URL are refused, and the password is never logged.
TEST(ParseRtmpUrl, RefusesUserInformationWithoutLoggingThePassword) {
  for (const char* url : {"rtmp://alice:Url-Pw9@host/live/key", "rtmp://alice:Url-Pw9@host:1935/live+key",
                          "rtmpt://Url-Pw9@host/live/key"}) {
    SCOPED_TRACE(url);
    rtmptest::LogCapture log;
    RtmpUrlParts parts;
    EXPECT_EQ(ParseRtmpUrl(url, "", true, &parts), kRtmpUrlUserInfo);
    EXPECT_TRUE(log.Contains("carries a user name and password")) << log.Text();
    EXPECT_FALSE(log.Contains("Url-Pw9")) << log.Text();
  }
}

TEST(GetServerName, ReadsHostAndApplicationForEveryRtmpSchemeInAnyCase) {
  for (const char* url : {"rtmp://host/live", "rtmpt://host/live", "rtmps://host/live", "rtmpte://host/live",
                          "RTMP://host/live", "Rtmps://host/live"}) {
    SCOPED_TRACE(url);
    std::string application;
    EXPECT_EQ(GetServerName(url, &application), "host");
    EXPECT_EQ(application, "live");
  }
}

TEST(GetServerName, SkipsAPortLeftInTheUrl) {
  std::string application;
  EXPECT_EQ(GetServerName("rtmp://host:1936/app/inst", &application), "host");
  EXPECT_EQ(application, "app/inst");
}

TEST(GetServerName, AnswersNoHostForUnusableUrls) {
  rtmptest::LogCapture log;
  std::string application;
  EXPECT_EQ(GetServerName("rtmp:/", &application), "");
  EXPECT_TRUE(log.Contains("CRTMPClient::GetServerName: Url too short - length: 6"));
  EXPECT_EQ(GetServerName("http://host/live?token=secret123", &application), "");
  EXPECT_TRUE(log.Contains("CRTMPClient::GetServerName: Url does not contain 'rtmp' - http://host/live?toke****"));
  EXPECT_FALSE(log.Contains("secret123"));
  EXPECT_EQ(GetServerName("rtmpxyz:host/live", &application), "");
}

}  // namespace
