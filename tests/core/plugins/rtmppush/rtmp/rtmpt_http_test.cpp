// RTMPT request headers, the reading of the server's responses and the
// proxy setting's forms.
#include <gtest/gtest.h>

#include <string>

#include <cstdlib>

#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/proxy_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmpt_http.h"

namespace {

std::vector<BYTE> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(Rtmpt, RequestHeadersDirectAndThroughAProxy) {
  const RtmptTarget direct{"media.example", 80, false};
  EXPECT_EQ(BuildRtmptRequestHeader(direct, "open", "", 1, 1),
            "POST /open/1 HTTP/1.1\r\nUser-Agent: Shockwave Flash\r\nHost: media.example\r\nContent-Length: 1\r\n"
            "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n\r\n");
  EXPECT_EQ(BuildRtmptRequestHeader(direct, "send", "S1", 0, 1537).substr(0, 27), "POST /send/S1/0 HTTP/1.1\r\nU");
  const RtmptTarget proxied{"media.example", 8080, true};
  EXPECT_EQ(BuildRtmptRequestHeader(proxied, "idle", "S1", 7, 1),
            "POST http://media.example:8080/idle/S1/7 HTTP/1.1\r\nUser-Agent: Shockwave Flash\r\nHost: "
            "media.example\r\nContent-Length: 1\r\nProxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n");
}

TEST(Rtmpt, ResponsesOfBothHttpVersionsComeWholeAndInOrder) {
  RtmptResponseReader reader;
  const std::string text =
      "HTTP/1.1 200 OK\r\nContent-Type: application/x-fcs\r\nContent-Length: 3\r\n\r\n\x01"
      "ab"
      "HTTP/1.0 200 OK\r\ncontent-length: 1\r\n\r\n\x05";
  RtmptResponse response;
  // Byte by byte: nothing comes before a response is whole.
  for (std::size_t index = 0; index + 1 < text.size(); ++index) {
    ASSERT_TRUE(reader.Put(reinterpret_cast<const BYTE*>(text.data() + index), 1));
    if (index + 1 == text.find("HTTP/1.0")) {
      ASSERT_TRUE(reader.Next(&response));
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, Bytes("\x01"
                                     "ab"));
    } else {
      EXPECT_FALSE(reader.Next(&response)) << index;
    }
  }
  ASSERT_TRUE(reader.Put(reinterpret_cast<const BYTE*>(text.data() + text.size() - 1), 1));
  ASSERT_TRUE(reader.Next(&response));
  EXPECT_EQ(response.body, Bytes("\x05"));
  EXPECT_FALSE(reader.Failed());
}

TEST(Rtmpt, UnreadableOrOversizedResponsesAreErrors) {
  for (const std::string text : {"HTTP/2 200 OK\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nContent-Length: x1\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n"}) {
    RtmptResponseReader reader;
    reader.Put(reinterpret_cast<const BYTE*>(text.data()), text.size());
    RtmptResponse response;
    EXPECT_FALSE(reader.Next(&response)) << text;
    EXPECT_TRUE(reader.Failed()) << text;
  }
  RtmptResponseReader reader;
  const std::vector<BYTE> tooMuch(RtmptResponseReader::kMaxBuffered + 1, 'x');
  EXPECT_FALSE(reader.Put(tooMuch.data(), tooMuch.size()));
  EXPECT_TRUE(reader.Failed());
}

TEST(Rtmpt, SessionIdSkipsBlanksAndLineEnds) {
  EXPECT_EQ(RtmptSessionId(Bytes("a1b2 \r\n")), "a1b2");
  EXPECT_EQ(RtmptSessionId(Bytes("\r\n")), "");
}

TEST(ProxySetting, PlainAndPerProtocolForms) {
  struct Case {
    const char* value;
    bool found;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"proxy.lan:3128", true, "proxy.lan", 3128},
      {"http=proxy.lan:3128;https=secure.lan:443", true, "proxy.lan", 3128},
      {"https=secure.lan:443;ftp=f:21", false, "", 0},
      {"proxy.lan", true, "proxy.lan", 0},  // no port: the connection goes direct
      {"proxy.lan:99999", true, "proxy.lan", 0},
      {"proxy.lan:8080/", true, "proxy.lan", 8080},
  };
  for (const Case& test : cases) {
    ProxyAddress proxy;
    EXPECT_EQ(ParseProxyServer(test.value, &proxy), test.found) << test.value;
    EXPECT_EQ(proxy.host, test.host) << test.value;
    EXPECT_EQ(proxy.port, test.port) << test.value;
  }
}

// The registry's manual setting first, then the system's configuration (here
// the environment, read by libproxy).
TEST(ProxySetting, RegistryThenSystemConfiguration) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy"}) unsetenv(name);
  ProxyAddress proxy;
  EXPECT_FALSE(FindProxy("127.0.0.1", 1935, &proxy));
  setenv("http_proxy", "http://127.0.0.1:3128", 1);
  EXPECT_TRUE(FindProxy("127.0.0.1", 1935, &proxy));
  EXPECT_EQ(proxy.host, "127.0.0.1");
  EXPECT_EQ(proxy.port, 3128);
  setRegistryDword(kProxySettingsKey, L"ProxyEnable", 1);
  ASSERT_EQ(setRegistryString(kProxySettingsKey, L"ProxyServer", L"http=127.0.0.1:8118;https=127.0.0.1:1"), 0);
  EXPECT_TRUE(FindProxy("127.0.0.1", 1935, &proxy));
  EXPECT_EQ(proxy.port, 8118);
  unsetenv("http_proxy");
}

}  // namespace
