#include "core/plugins/rtmppush/rtmp/proxy_settings.h"

#include <charconv>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/system_proxy.h"
#include "winbase/text.h"

namespace {

constexpr int kMaxPort = 65535;
constexpr std::size_t kMaxProxyServerChars = 1024;

// The "ProxyServer" text; empty when it is missing.
std::string ProxyServerValue() {
  std::wstring buffer(kMaxProxyServerChars, L'\0');
  if (getRegistryKey(kProxySettingsKey, L"ProxyServer", buffer.data(),
                     static_cast<DWORD>(buffer.size() * sizeof(wchar_t)), nullptr) != 0) {
    return {};
  }
  return winbase::ToNarrow(buffer.c_str());
}

bool IsPerProtocolList(const std::string& value) {
  for (const char* name : {"http=", "https=", "ftp=", "socks="}) {
    if (value.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool ParseProxyServer(const std::string& value, ProxyAddress* proxy) {
  std::string entry = value;
  if (IsPerProtocolList(value)) {
    const std::size_t at = value.find("http=");
    if (at == std::string::npos) {
      orvaDbgLogA(TRACE, 1, "GetProxySettings: ProxyServer no http setting %s", value.c_str());
      return false;
    }
    entry = value.substr(at + 5);
  }
  const std::size_t cut = entry.find_first_of(entry.find('/') != std::string::npos ? "/" : ";");
  if (cut != std::string::npos && cut > 0) entry.resize(cut);
  const std::size_t colon = entry.find(':');
  ProxyAddress found;
  found.host = entry.substr(0, colon);
  if (colon != std::string::npos) {
    const char* digits = entry.data() + colon + 1;
    const auto [end, error] = std::from_chars(digits, entry.data() + entry.size(), found.port);
    if (error != std::errc() || found.port < 0 || found.port > kMaxPort) found.port = 0;
  }
  if (found.host.empty()) {
    orvaDbgLog(TRACE, 1, L"GetProxySettings: Failed to read ProxyServer value");
    return false;
  }
  *proxy = found;
  return true;
}

bool FindProxy(const std::string& host, int port, ProxyAddress* proxy) {
  if (getRegistryKey(kProxySettingsKey, L"ProxyEnable", 0) != 0) {
    const std::string value = ProxyServerValue();
    if (!value.empty()) return ParseProxyServer(value, proxy) && proxy->port > 0;
    orvaDbgLog(TRACE, 1, L"GetProxySettings: Failed to read ProxyServer value");
  }
  return SystemProxyFor("http://" + host + ":" + std::to_string(port) + "/", proxy);
}
