#include "udp_receiver.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace udptest {

UdpReceiver::UdpReceiver(const std::string& address, int port) {
  fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  const int on = 1;
  socklen_t size = sizeof(local);
  if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
      setsockopt(fd_, IPPROTO_IP, IP_RECVTTL, &on, sizeof(on)) != 0 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("UDP receiver on " + address + " could not be set up");
  }
  port_ = ntohs(local.sin_port);
  // Room for a whole test stream: on a busy machine the reading thread can
  // stall for a while, and loopback drops what a full buffer cannot take. Past
  // the system's limit only a privileged process gets it; the limit then holds.
  const int bytes = 16 << 20;
  if (setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof(bytes)) != 0) {
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes));
  }
}

UdpReceiver::~UdpReceiver() { close(fd_); }

std::optional<Datagram> UdpReceiver::Receive(int timeoutMs) {
  pollfd waiting{fd_, POLLIN, 0};
  if (poll(&waiting, 1, timeoutMs) != 1) return std::nullopt;
  Datagram datagram{Bytes(65536), {}, -1};
  iovec data{datagram.bytes.data(), datagram.bytes.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr message{};
  message.msg_name = &datagram.source;
  message.msg_namelen = sizeof(datagram.source);
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t received = recvmsg(fd_, &message, 0);
  if (received < 0) return std::nullopt;
  datagram.bytes.resize(received);
  for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
    if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_TTL) {
      datagram.ttl = *reinterpret_cast<const int*>(CMSG_DATA(item));
    }
  }
  return datagram;
}

}  // namespace udptest
