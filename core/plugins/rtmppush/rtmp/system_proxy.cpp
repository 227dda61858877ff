#include "core/plugins/rtmppush/rtmp/system_proxy.h"

#include <proxy.h>

#include <memory>
#include <string_view>

#include "common/debuglog.h"

namespace {

constexpr std::string_view kHttpScheme = "http://";

struct FactoryDeleter {
  void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};

}  // namespace

bool SystemProxyFor(const std::string& url, ProxyAddress* proxy) {
  const std::unique_ptr<pxProxyFactory, FactoryDeleter> factory(px_proxy_factory_new());
  if (!factory) return false;
  char** proxies = px_proxy_factory_get_proxies(factory.get(), url.c_str());
  if (!proxies) return false;
  bool found = false;
  for (char** entry = proxies; *entry && !found; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with(kHttpScheme)) found = ParseProxyServer(std::string(text.substr(kHttpScheme.size())), proxy);
  }
  px_proxy_factory_free_proxies(proxies);
  if (found) orvaDbgLogA(TRACE, 1, "GetProxySettings: system proxy %s:%d", proxy->host.c_str(), proxy->port);
  return found && proxy->port > 0;
}
