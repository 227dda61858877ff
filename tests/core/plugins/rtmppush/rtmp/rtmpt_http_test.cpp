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
  const RtmptTarget direct{"media.example", 80, false, ""};
  EXPECT_EQ(BuildRtmptRequestHeader(direct, "open", "", 1, 1),
            "POST /open/1 HTTP/1.1\r\nUser-Agent: Shockwave Flash\r\nHost: media.example\r\n"
            "Content-Type: application/x-fcs\r\nContent-Length: 1\r\nConnection: Keep-Alive\r\n"
            "Cache-Control: no-cache\r\n\r\n");
  EXPECT_EQ(BuildRtmptRequestHeader(direct, "send", "S1", 0, 1537).substr(0, 27), "POST /send/S1/0 HTTP/1.1\r\nU");
  // A port other than HTTP's is part of the Host header.
  const RtmptTarget otherPort{"media.example", 8080, false, ""};
  EXPECT_NE(BuildRtmptRequestHeader(otherPort, "open", "", 1, 1).find("\r\nHost: media.example:8080\r\n"),
            std::string::npos);
  const RtmptTarget proxied{"media.example", 8080, true, ""};
  EXPECT_EQ(BuildRtmptRequestHeader(proxied, "idle", "S1", 7, 1),
            "POST http://media.example:8080/idle/S1/7 HTTP/1.1\r\nUser-Agent: Shockwave Flash\r\nHost: "
            "media.example:8080\r\nContent-Type: application/x-fcs\r\nContent-Length: 1\r\n"
            "Proxy-Connection: Keep-Alive\r\nPragma: no-cache\r\n\r\n");
  const RtmptTarget withCredentials{"media.example", 80, true, "Basic dTpw"};
  EXPECT_NE(BuildRtmptRequestHeader(withCredentials, "open", "", 1, 1).find("\r\nProxy-Authorization: Basic dTpw\r\n"),
            std::string::npos);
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

// A chunked body is read whole, however the bytes arrive, with trailers and
// chunk extensions; the response after it is read as well.
TEST(Rtmpt, ChunkedResponsesAreReadWhole) {
  struct Case {
    const char* chunks;
    const char* body;
  };
  const Case cases[] = {
      {"3\r\n\x01"
       "ab\r\n0\r\n\r\n",
       "\x01"
       "ab"},
      {"1;name=value\r\n\x02\r\n2\r\ncd\r\n0\r\nX-Trailer: t\r\n\r\n",
       "\x02"
       "cd"},
      {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunks);
    const std::string text = std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + c.chunks +
                             "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n\x05";
    RtmptResponseReader reader;
    RtmptResponse response;
    std::vector<std::vector<BYTE>> bodies;
    for (const char byte : text) {
      ASSERT_TRUE(reader.Put(reinterpret_cast<const BYTE*>(&byte), 1));
      while (reader.Next(&response)) bodies.push_back(response.body);
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(bodies, (std::vector<std::vector<BYTE>>{Bytes(c.body), Bytes("\x05")}));
  }
}

TEST(Rtmpt, UnreadableOrOversizedResponsesAreErrors) {
  for (const std::string text :
       {"HTTP/2 200 OK\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: x1\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\n"}) {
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

// Whether the next request may use the connection that carried the answer.
TEST(Rtmpt, ConnectionReuseFollowsVersionHeadersAndProxy) {
  struct Case {
    const char* header;
    bool direct;
    bool proxied;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", true, false},  // a proxy may end it without saying so
      {"HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\n", true, true},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n", false, false},
      {"HTTP/1.1 200 OK\r\nproxy-connection: CLOSE\r\n", false, false},
      {"HTTP/1.0 200 OK\r\n", false, false},
      {"HTTP/1.0 200 OK\r\nProxy-Connection: keep-alive\r\n", true, true},
  };
  for (const Case& test : cases) {
    RtmptResponseReader reader;
    const std::string text = std::string(test.header) + "Content-Length: 1\r\n\r\n\x01";
    reader.Put(reinterpret_cast<const BYTE*>(text.data()), text.size());
    RtmptResponse response;
    ASSERT_TRUE(reader.Next(&response)) << test.header;
    EXPECT_EQ(ReusesConnection(response, false), test.direct) << test.header;
    EXPECT_EQ(ReusesConnection(response, true), test.proxied) << test.header;
  }
}

TEST(Rtmpt, SessionIdSkipsBlanksAndLineEnds) {
  EXPECT_EQ(RtmptSessionId(Bytes("a1b2 \r\n")), "a1b2");
  EXPECT_EQ(RtmptSessionId(Bytes("\r\n")), "");
}

TEST(ProxySetting, PlainAndPerProtocolForms) {
  struct Case {
    const char* value;
    int defaultPort;
    ProxyLookup lookup;
    const char* host;
    int port;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"proxy.lan:3128", 0, ProxyLookup::kFound, "proxy.lan", 3128, "", ""},
      {"http=proxy.lan:3128;https=secure.lan:443", 0, ProxyLookup::kFound, "proxy.lan", 3128, "", ""},
      {"https=secure.lan:443;ftp=f:21", 0, ProxyLookup::kNone, "", 0, "", ""},
      // A proxy without a usable port is an error, never a direct connection.
      {"proxy.lan", 0, ProxyLookup::kUnusable, "proxy.lan", 0, "", ""},
      {"proxy.lan:99999", 0, ProxyLookup::kUnusable, "proxy.lan", 0, "", ""},
      {"proxy.lan:3128x", 0, ProxyLookup::kUnusable, "proxy.lan", 0, "", ""},
      {"proxy.lan", 80, ProxyLookup::kFound, "proxy.lan", 80, "", ""},
      {"proxy.lan:8080/", 0, ProxyLookup::kFound, "proxy.lan", 8080, "", ""},
      // Credentials, percent-decoded; a password may hold ':' and '@'.
      {"puser:pa%40ss:w@proxy.lan:3128", 0, ProxyLookup::kFound, "proxy.lan", 3128, "puser", "pa@ss:w"},
      {"puser:secret@proxy.lan:3128/", 0, ProxyLookup::kFound, "proxy.lan", 3128, "puser", "secret"},
      {"puser@proxy.lan:3128", 0, ProxyLookup::kFound, "proxy.lan", 3128, "puser", ""},
      {"puser:secret@", 0, ProxyLookup::kUnusable, "", 0, "puser", "secret"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value);
    ProxyAddress proxy;
    EXPECT_EQ(ParseProxyServer(test.value, &proxy, test.defaultPort), test.lookup);
    EXPECT_EQ(proxy.host, test.host);
    EXPECT_EQ(proxy.port, test.port);
    EXPECT_EQ(proxy.user, test.user);
    EXPECT_EQ(proxy.password, test.password);
  }
  ProxyAddress credentials;
  credentials.user = "Aladdin";
  credentials.password = "open sesame";
  EXPECT_EQ(ProxyAuthorization(credentials), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(ProxyAuthorization(ProxyAddress{}), "");
}

// The registry's manual setting first, then the system's configuration (here
// the environment, read by libproxy), whose user information is the proxy's
// credentials; a setting that names no usable proxy is an error.
TEST(ProxySetting, RegistryThenSystemConfiguration) {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy"}) unsetenv(name);
  ProxyAddress proxy;
  std::string problem;
  EXPECT_EQ(FindProxy("127.0.0.1", 1935, &proxy, &problem), ProxyLookup::kNone);
  setenv("http_proxy", "http://puser:Pr0xy-Pw@127.0.0.1:3128", 1);
  EXPECT_EQ(FindProxy("127.0.0.1", 1935, &proxy, &problem), ProxyLookup::kFound);
  EXPECT_EQ(proxy.host, "127.0.0.1");
  EXPECT_EQ(proxy.port, 3128);
  EXPECT_EQ(proxy.user, "puser");
  EXPECT_EQ(proxy.password, "Pr0xy-Pw");
  for (const char* unusable : {"http://puser:Pr0xy-Pw@127.0.0.1:port", "socks5://127.0.0.1:1080"}) {
    setenv("http_proxy", unusable, 1);
    problem.clear();
    EXPECT_EQ(FindProxy("127.0.0.1", 1935, &proxy, &problem), ProxyLookup::kUnusable) << unusable;
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(problem.find("Pr0xy-Pw"), std::string::npos);
  }
  setRegistryDword(kProxySettingsKey, L"ProxyEnable", 1);
  ASSERT_EQ(setRegistryString(kProxySettingsKey, L"ProxyServer", L"http=127.0.0.1:8118;https=127.0.0.1:1"), 0);
  EXPECT_EQ(FindProxy("127.0.0.1", 1935, &proxy, &problem), ProxyLookup::kFound);
  EXPECT_EQ(proxy.port, 8118);
  unsetenv("http_proxy");
}

}  // namespace
