// A loopback TCP client for the remote-control tests: connects to
// 127.0.0.1, sends bytes and frames, and reads what arrives with a bound.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace remotetest {

// A client's frame: length and type little endian, value little endian, flags and second value big endian.
inline std::vector<std::uint8_t> Frame(std::uint32_t type, std::uint32_t value = 0, std::uint16_t flags = 0,
                                       std::uint16_t second = 0, std::uint32_t length = 16) {
  std::vector<std::uint8_t> bytes(16);
  for (int i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    bytes[4 + i] = static_cast<std::uint8_t>(type >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  bytes[12] = static_cast<std::uint8_t>(flags >> 8);
  bytes[13] = static_cast<std::uint8_t>(flags);
  bytes[14] = static_cast<std::uint8_t>(second >> 8);
  bytes[15] = static_cast<std::uint8_t>(second);
  return bytes;
}

class Client {
 public:
  // A receive buffer above 0 is set before the connect (a small one makes a
  // client that never reads fill up soon).
  explicit Client(int port, int receiveBuffer = 0) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    const sockaddr_in address = orvatest::LoopbackAddress(port);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool Send(const std::vector<std::uint8_t>& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Waits up to `milliseconds` for bytes: what came (appended to Received()),
  // false once the server closed the connection.
  bool Read(int milliseconds) {
    pollfd entry{fd_, POLLIN, 0};
    if (poll(&entry, 1, milliseconds) <= 0) return true;
    std::uint8_t buffer[4096];
    const ssize_t count = recv(fd_, buffer, sizeof(buffer), 0);
    if (count <= 0) return false;
    received_.insert(received_.end(), buffer, buffer + count);
    return true;
  }
  std::vector<std::uint8_t>& Received() { return received_; }

 private:
  int fd_;
  bool connected_ = false;
  std::vector<std::uint8_t> received_;
};

}  // namespace remotetest
