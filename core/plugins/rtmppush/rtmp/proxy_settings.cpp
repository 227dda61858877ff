/*
 * Finds the HTTP proxy for a host and port and turns its credentials into a header value.
 * FindProxy tries the registry first: a non-empty text goes to ParseProxyServer, whose outcome is
 * final, while a disabled or empty setting falls through to SystemProxyFor. Parsing cuts one entry
 * out of the text, takes the credentials off its front and then splits host from port, in that
 * order.
 */
#include "core/plugins/rtmppush/rtmp/proxy_settings.h"

#include <charconv>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_auth.h"
#include "core/plugins/rtmppush/rtmp/system_proxy.h"
#include "core/plugins/rtmppush/rtmp/url_text.h"
#include "winbase/text.h"

namespace {

constexpr std::size_t kMaxProxyServerChars = 1024;

// The "ProxyServer" text; empty when it is missing.
std::string ProxyServerValue() {
  std::wstring buffer(kMaxProxyServerChars, L'\0');
  if (getRegistryKey(kProxySettingsKey, L"ProxyServer", buffer.data(),
                     static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), nullptr) != 0) {
    return {};
  }
  // Converting from c_str() stops at the first zero, so the unused rest of the buffer does not end
  // up in the text.
  return winbase::ToNarrow(buffer.c_str());
}

bool IsPerProtocolList(const std::string& value) {
  for (const char* name : {"http=", "https=", "ftp=", "socks="}) {
    if (value.find(name) != std::string::npos) return true;
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" as the byte it stands for; anything else as it is.
std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // The length test makes sure both digits exist: "p%40ss" becomes "p@ss", while "a%2" and "%zz"
    // stay as they are.
    if (text[at] == '%' && at + 2 < text.size() && HexDigit(text[at + 1]) >= 0 && HexDigit(text[at + 2]) >= 0) {
      decoded.push_back(static_cast<char>(HexDigit(text[at + 1]) * 16 + HexDigit(text[at + 2])));
      at += 2;
    } else {
      decoded.push_back(text[at]);
    }
  }
  return decoded;
}

// Takes "user[:password]@" off the front of `entry` into the proxy's credentials.
void TakeCredentials(std::string* entry, ProxyAddress* proxy) {
  // The last '@' ends the credentials, so a password may hold one unescaped: "bob:p@ss@proxy:8080"
  // gives the password "p@ss".
  const std::size_t at = entry->rfind('@');
  if (at == std::string::npos) return;
  const std::string userInfo = entry->substr(0, at);
  // The first colon splits, so the password may hold further colons. Decoding comes after the
  // split, so a "%3A" in the user name does not count as the separator.
  const std::size_t colon = userInfo.find(':');
  proxy->user = PercentDecoded(userInfo.substr(0, colon));
  proxy->password = colon == std::string::npos ? std::string() : PercentDecoded(userInfo.substr(colon + 1));
  entry->erase(0, at + 1);
}

}  // namespace

ProxyLookup ParseProxyServer(const std::string& value, ProxyAddress* proxy, int defaultPort) {
  std::string entry = value;
  if (IsPerProtocolList(value)) {
    const std::size_t at = value.find("http=");
    if (at == std::string::npos) {
      // The value may hold credentials: it is not logged.
      orvaDbgLog(TRACE, 1, L"GetProxySettings: ProxyServer no http setting");
      return ProxyLookup::kNone;
    }
    entry = value.substr(at + 5);
  }
  // Ends the entry at the first '/' if it has one, otherwise at the first ';':
  // "proxy:8080;https=other:8443" becomes "proxy:8080".
  const std::size_t cut = entry.find_first_of(entry.find('/') != std::string::npos ? "/" : ";");
  if (cut != std::string::npos && cut > 0) entry.resize(cut);
  ProxyAddress found;
  TakeCredentials(&entry, &found);
  // Right only once the credentials are gone; otherwise the colon between user and password would
  // be found first.
  const std::size_t colon = entry.find(':');
  found.host = entry.substr(0, colon);
  found.port = defaultPort;
  if (colon != std::string::npos) {
    const char* digits = entry.data() + colon + 1;
    const auto [end, error] = std::from_chars(digits, entry.data() + entry.size(), found.port);
    // The number must reach the end of the entry. "8080x", an empty port and 70000 all become port
    // 0, which is reported as unusable below.
    if (error != std::errc() || end != entry.data() + entry.size() || found.port < 0 || found.port > kMaxPort) {
      found.port = 0;
    }
  }
  *proxy = found;
  if (found.host.empty()) {
    orvaDbgLog(TRACE, 1, L"GetProxySettings: Failed to read ProxyServer value");
    return ProxyLookup::kUnusable;
  }
  return found.port > 0 ? ProxyLookup::kFound : ProxyLookup::kUnusable;
}

ProxyLookup FindProxy(const std::string& host, int port, ProxyAddress* proxy, std::string* problem) {
  if (getRegistryKey(kProxySettingsKey, L"ProxyEnable", 0) != 0) {
    const std::string value = ProxyServerValue();
    if (!value.empty()) {
      // The default port of 0 makes a setting without a port unusable. A list without an http
      // entry returns kNone here, and the system's configuration is not asked.
      const ProxyLookup lookup = ParseProxyServer(value, proxy, 0);
      if (lookup == ProxyLookup::kUnusable) *problem = "the proxy setting names no host and port the writer can use";
      return lookup;
    }
    orvaDbgLog(TRACE, 1, L"GetProxySettings: Failed to read ProxyServer value");
  }
  return SystemProxyFor("http://" + host + ":" + std::to_string(port) + "/", proxy, problem);
}

std::string ProxyAuthorization(const ProxyAddress& proxy) {
  if (proxy.user.empty()) return {};
  return "Basic " + Base64Text(proxy.user + ":" + proxy.password);
}
