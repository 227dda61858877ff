/*
 * Chooses RTMP ports: an explicit port wins, then secure goes before tunnel; fallback lists repeat
 * their last port.
 */
#include "core/plugins/rtmppush/sink/connect_ports.h"

LONG DefaultPort(LONG port, bool tunnel, bool secure) {
  if (port > 0) return port;
  if (secure) return 443;
  return tunnel ? 80 : 1935;
}

PortList FallbackPorts(LONG port, bool tunnel) {
  if (tunnel) return {port, 443, 1935, 1935};
  return {port, 443, 80, 80};
}
