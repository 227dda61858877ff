/*
 * Cuts buffers into datagrams for one IPv4 socket and answers questions about the machine's
 * interfaces. Send, IsOpen and Close share the socket under lock_, while the interface calls touch
 * no member and take no lock. Until a derived class has put a socket in socket_, Send returns
 * false. Both interface calls read the system's list afresh, so an index holds only as long as
 * that list stays the same.
 */
#include "core/plugins/tspush/net/udp_base.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/debuglog.h"

namespace {

constexpr size_t kMaxInterfaces = 40;

// The IPv4 addresses of the interfaces that are up, in the system's order;
// false when the list cannot be read.
bool ListInterfaceAddresses(std::vector<in_addr>* addresses) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (const ifaddrs* entry = list; entry && addresses->size() < kMaxInterfaces; entry = entry->ifa_next) {
    // An entry may come without an address, so that is tested before the family is read. An
    // interface with two IPv4 addresses gives two entries.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP)) continue;
    addresses->push_back(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
  }
  freeifaddrs(list);
  return true;
}

ssize_t SendTo(SOCKET socket, const BYTE* data, int length, const sockaddr_in& destination, socklen_t size) {
  ssize_t sent;
  // A signal that interrupts the call is no failure: the same datagram is tried again.
  do {
    sent = sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&destination), size);
  } while (sent < 0 && errno == EINTR);
  return sent;
}

}  // namespace

CUDPBase::CUDPBase() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

CUDPBase::~CUDPBase() {
  CUDPBase::Close();
  WSACleanup();
}

bool CUDPBase::Send(const BYTE* data, int length, int largestDatagram) {
  if (largestDatagram < 1) {
    orvaDbgLog(TRACE, 1, L"CUDPBase::Send: largest datagram of %d bytes refused", largestDatagram);
    return false;
  }
  COwnedLockGuard guard(lock_);
  if (socket_ == INVALID_SOCKET) return false;
  // With 3000 bytes and a largest datagram of 1316, the sizes are 1316, 1316 and 368. A length of
  // zero or less sends nothing and gives true.
  for (int offset = 0; offset < length;) {
    const int size = std::min(largestDatagram, length - offset);
    if (SendTo(socket_, data + offset, size, destination_, destinationLength_) < 0) {
      orvaDbgLog(TRACE, 1, L"CUDPBase::Send: sendto FAILED 0x%x", WSAGetLastError());
      return false;
    }
    offset += size;
  }
  return true;
}

bool CUDPBase::IsOpen() {
  COwnedLockGuard guard(lock_);
  return socket_ != INVALID_SOCKET;
}

bool CUDPBase::Close() {
  COwnedLockGuard guard(lock_);
  // Close can run more than once, so the handle is tested here and cleared afterwards.
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  return true;
}

int CUDPBase::GetNumOfAvailableInterfaces() {
  std::vector<in_addr> addresses;
  if (!ListInterfaceAddresses(&addresses)) {
    orvaDbgLog(TRACE, 1, L"CUDPBase::GetNumOfAvailableInterfaces: Retrieving network interface list FAILED");
    return -1;
  }
  return static_cast<int>(addresses.size());
}

bool CUDPBase::GetInterfaceAddress(char* buffer, int bufferSize, int index) {
  std::vector<in_addr> addresses;
  if (!buffer || index < 0 || !ListInterfaceAddresses(&addresses) || static_cast<size_t>(index) >= addresses.size()) {
    return false;
  }
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &addresses[index], text, sizeof(text))) return false;
  const size_t length = std::strlen(text);
  if (bufferSize < 0 || length >= static_cast<size_t>(bufferSize)) return false;
  std::memcpy(buffer, text, length + 1);
  return true;
}
