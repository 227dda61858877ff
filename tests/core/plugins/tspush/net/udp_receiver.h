// A UDP socket that receives what the sender under test sends, with the
// source address and the IP time-to-live of each datagram.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <vector>

namespace udptest {

using Bytes = std::vector<unsigned char>;

struct Datagram {
  Bytes bytes;
  sockaddr_in source;
  int ttl;  // -1 when the system did not say
};

class UdpReceiver {
 public:
  // Bound to `address` (dotted) on `port`, or on a free port for 0; throws
  // std::runtime_error on failure.
  explicit UdpReceiver(const std::string& address, int port = 0);
  ~UdpReceiver();
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  int Port() const { return port_; }
  // The next datagram, or none when nothing came within `timeoutMs`.
  std::optional<Datagram> Receive(int timeoutMs = 2000);

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace udptest
