#include "core/plugins/rtmppush/rtmp/system_proxy.h"

#include <proxy.h>

#include <memory>
#include <string_view>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/url_text.h"

namespace {

constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kDirect = "direct://";

struct FactoryDeleter {
  void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};

// One of the system's answers: a direct connection, an HTTP proxy (a URL, or
// host and port without a scheme), or a kind this client cannot use.
ProxyLookup ReadEntry(std::string_view entry, ProxyAddress* proxy, std::string* problem) {
  if (entry.starts_with(kDirect)) return ProxyLookup::kNone;
  const std::size_t scheme = entry.find("://");
  if (scheme != std::string_view::npos && !entry.starts_with(kHttpScheme)) {
    *problem =
        "the system's proxy is a " + std::string(entry.substr(0, scheme)) + " proxy, which the tunnel cannot use";
    return ProxyLookup::kUnusable;
  }
  // An http URL without a port names the scheme's.
  const std::string address(scheme == std::string_view::npos ? entry : entry.substr(kHttpScheme.size()));
  const ProxyLookup lookup = ParseProxyServer(address, proxy, scheme == std::string_view::npos ? 0 : kHttpPort);
  if (lookup == ProxyLookup::kUnusable)
    *problem = "the system's proxy setting names no host and port the writer can use";
  return lookup;
}

}  // namespace

ProxyLookup SystemProxyFor(const std::string& url, ProxyAddress* proxy, std::string* problem) {
  const std::unique_ptr<pxProxyFactory, FactoryDeleter> factory(px_proxy_factory_new());
  if (!factory) return ProxyLookup::kNone;
  char** proxies = px_proxy_factory_get_proxies(factory.get(), url.c_str());
  if (!proxies) return ProxyLookup::kNone;
  // The first answer that is a proxy or a direct connection counts; only
  // answers this client cannot use make it unusable.
  ProxyLookup result = ProxyLookup::kNone;
  for (char** entry = proxies; *entry; ++entry) {
    result = ReadEntry(*entry, proxy, problem);
    if (result != ProxyLookup::kUnusable) break;
  }
  px_proxy_factory_free_proxies(proxies);
  if (result == ProxyLookup::kFound) {
    orvaDbgLogA(TRACE, 1, "GetProxySettings: system proxy %s:%d%s", proxy->host.c_str(), proxy->port,
                proxy->user.empty() ? "" : " (with credentials)");
  }
  return result;
}
