// The system's proxy configuration through libproxy (the desktop's settings,
// the environment's http_proxy, HTTPS_PROXY and no_proxy). libproxy runs
// automatic discovery (WPAD) only when that configuration asks for it.
#pragma once

#include <string>

#include "core/plugins/rtmppush/rtmp/proxy_settings.h"

// The HTTP proxy the system names for `url`: the first of its answers that
// is an HTTP proxy or a direct connection counts. kUnusable (with `problem`)
// when it names only proxies this client cannot use.
ProxyLookup SystemProxyFor(const std::string& url, ProxyAddress* proxy, std::string* problem);
