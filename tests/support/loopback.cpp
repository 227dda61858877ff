#include "support/loopback.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvatest {

namespace {

constexpr int kPollMs = 50;

// A TCP socket bound to 127.0.0.1 on a port the system chose; -1 when none.
int BindToFreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(0);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

int BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

bool WaitReadable(int fd, const std::atomic<bool>& stopping, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  // Each poll counts as 50 ms, so a limit of 120 allows three polls. The flag is read between
  // polls, so a stop is noticed after about 50 ms at most.
  for (int waited = 0; (timeoutMs == kNoTimeout || waited < timeoutMs) && !stopping.load(); waited += kPollMs) {
    // A hang-up or an error also ends the poll with a positive result, so true does not promise
    // data.
    if (poll(&entry, 1, kPollMs) > 0) return true;
  }
  return false;
}

LoopbackListener::LoopbackListener(int backlog) : fd_(BindToFreePort()) {
  if (fd_ < 0 || listen(fd_, backlog) != 0) {
    // The destructor does not run when the constructor throws, so the socket is closed here.
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("loopback listener failed");
  }
  port_ = BoundPort(fd_);
}

LoopbackListener::~LoopbackListener() { close(fd_); }

RefusingPort::RefusingPort() : fd_(BindToFreePort()) {
  if (fd_ < 0) throw std::runtime_error("refusing port failed");
  port_ = BoundPort(fd_);
}

RefusingPort::~RefusingPort() { close(fd_); }

FullBacklogListener::FullBacklogListener() {
  sockaddr_in address = LoopbackAddress(listener_.Port());
  // Even with a backlog of 0, Linux queues a connection, so fillers connect until one gets no
  // answer within 200 ms.
  for (int filler = 0; filler < 8; ++filler) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    fillers_.push_back(socket);
    // The socket is non-blocking: connect returns at once, and the poll below shows whether it was
    // answered.
    connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    pollfd entry{socket, POLLOUT, 0};
    if (poll(&entry, 1, 200) == 0) break;  // unanswered: the queue is full
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int socket : fillers_) close(socket);
}

int PortCandidate() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(0);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const int port = BoundPort(probe);
  // The probe never had a connection, so the port can be bound again at once.
  close(probe);
  return port;
}

}  // namespace orvatest
