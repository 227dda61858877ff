// The system's proxy configuration through libproxy (the desktop's settings,
// the environment's http_proxy, HTTPS_PROXY and no_proxy). libproxy runs
// automatic discovery (WPAD) only when that configuration asks for it.
#pragma once

#include <string>

#include "core/plugins/rtmppush/rtmp/proxy_settings.h"

// The HTTP proxy the system names for `url`; false for a direct connection.
bool SystemProxyFor(const std::string& url, ProxyAddress* proxy);
