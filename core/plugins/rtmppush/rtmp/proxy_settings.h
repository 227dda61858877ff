// The HTTP proxy a tunnelled (RTMPT) connection goes through: the manual
// setting of the registry ("ProxyEnable" and "ProxyServer" under
// "Software\orvantis\ProxySettings"), then the system's proxy configuration
// (libproxy: the desktop's settings and the environment's http_proxy and
// no_proxy; automatic discovery only when the system configuration asks for
// it). Plain RTMP never uses a proxy. A setting may carry the proxy's
// credentials ("user:password@host:port"); they go to the proxy in Basic
// authentication and are never logged.
#pragma once

#include <string>

struct ProxyAddress {
  std::string host;
  int port = 0;
  // From the setting's user information, percent-decoded; empty for none.
  std::string user;
  std::string password;
};

enum class ProxyLookup {
  kNone,  // no proxy: connect directly
  kFound,
  kUnusable,  // a proxy is set that cannot be used: no direct connection behind the user's back
};

inline constexpr const wchar_t* kProxySettingsKey = L"Software\\orvantis\\ProxySettings";

// A "ProxyServer" value: "[user[:password]@]host[:port]", or a per-protocol
// list ("http=host:port;https=...") whose http entry counts. kNone (logged)
// when it names no http proxy; kUnusable without a host or without a port
// from 1 to 65535 (a value without one has `defaultPort`; the proxy keeps
// what was read).
ProxyLookup ParseProxyServer(const std::string& value, ProxyAddress* proxy, int defaultPort);

// The proxy for http://host:port/. kUnusable, with `problem` saying why, for a
// proxy setting without a usable port or of another kind than HTTP.
ProxyLookup FindProxy(const std::string& host, int port, ProxyAddress* proxy, std::string* problem);

// The Proxy-Authorization value for the proxy's credentials: "Basic " and
// Base64 of "user:password"; empty without a user name.
std::string ProxyAuthorization(const ProxyAddress& proxy);
