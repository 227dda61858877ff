// The UDP sender of the TS writer's sinks: opens the datagram socket towards
// a unicast, broadcast or multicast destination, optionally bound to a local
// interface, and joins the multicast group of a multicast destination on
// that interface until Close.
//
// Threads and locks: as CUDPBase; the group and local address are guarded
// by the same lock.
#pragma once

#include <string>

#include "core/plugins/tspush/net/udp_base.h"

class CUDPSender final : public CUDPBase {
 public:
  ~CUDPSender() override;

  // Opens the socket towards `host` (a name, or a dotted IPv4 address) and
  // `port`, bound to the dotted address `localInterface` when that is given
  // and not empty ("0.0.0.0": any interface). False, with no socket left,
  // when the socket cannot be made, the port lies outside 1 to 65535, the
  // host gives no usable address (none, 0.0.0.0 or 255.255.255.255) or the
  // bind fails. A multicast destination
  // (224 to 239 in its first byte) is joined; a failed join is only logged.
  bool Init(const char* localInterface, const char* host, int32_t port);
  // Why the last Init failed.
  const std::string& Failure() const { return failure_; }
  // Leaves a joined group, then closes the socket; true.
  bool Close() override;

 private:
  bool SetDestination(const char* host, int32_t port);
  bool BindToInterface(const char* localInterface);
  void JoinMulticastGroup();

  in_addr_t group_ = 0;  // network order; 0 when no group is joined
  sockaddr_in local_{};
  std::string failure_;
};
