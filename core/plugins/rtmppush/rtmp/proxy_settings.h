// The HTTP proxy a tunnelled (RTMPT) connection goes through: the manual
// setting of the registry ("ProxyEnable" and "ProxyServer" under
// "Software\orvantis\ProxySettings"), then the system's proxy configuration
// (libproxy: the desktop's settings and the environment's http_proxy and
// no_proxy; automatic discovery only when the system configuration asks for
// it). Plain RTMP never uses a proxy.
#pragma once

#include <string>

struct ProxyAddress {
  std::string host;
  int port = 0;
};

inline constexpr const wchar_t* kProxySettingsKey = L"Software\\orvantis\\ProxySettings";

// A "ProxyServer" value: "host:port", or a per-protocol list
// ("http=host:port;https=...") whose http entry counts. False (logged) when
// it names no http proxy; a value without a port leaves the port 0.
bool ParseProxyServer(const std::string& value, ProxyAddress* proxy);

// The proxy for http://host:port/, or false for a direct connection.
bool FindProxy(const std::string& host, int port, ProxyAddress* proxy);
