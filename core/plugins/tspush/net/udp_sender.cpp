/*
 * Turns a host, a port and an optional local address into a socket ready to send. Init drops the
 * socket before, makes a new one, fills in the destination, binds and, for a multicast address,
 * joins the group; a failure up to the bind leaves its reason in failure_ and no socket. The
 * private steps work on the members and rely on Init holding lock_. group_ and local_ are kept
 * after Init because Close needs the same pair to leave the group.
 */
#include "core/plugins/tspush/net/udp_sender.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <string>

#include "common/debuglog.h"
#include "common/registry_settings.h"

namespace {

constexpr int kTimeToLive = 32;
constexpr int kSocketBufferBytes = 524288;
constexpr const wchar_t* kUdpSettingsKey = L"SOFTWARE\\orvantis\\UDP";

// Socket options whose failure is of no consequence to the sender.
void SetOption(SOCKET socket, int level, int name, int value) {
  setsockopt(socket, level, name, &value, sizeof(value));
}

bool IsMulticast(in_addr_t address) {
  const BYTE first = static_cast<BYTE>(ntohl(address) >> 24);
  return first >= 224 && first <= 239;
}

// The first IPv4 address the host name resolves to, else the host read as a
// dotted address (INADDR_NONE when it is none).
in_addr_t ResolveHost(const char* host, int32_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* resolved = nullptr;
  const std::string service = std::to_string(port);
  // The hints limit the answer to IPv4, which is what makes the cast to sockaddr_in valid. The
  // address is copied out before the list is freed.
  if (getaddrinfo(host, service.c_str(), &hints, &resolved) == 0 && resolved) {
    const in_addr_t address = reinterpret_cast<const sockaddr_in*>(resolved->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(resolved);
    return address;
  }
  return inet_addr(host);
}

}  // namespace

// The group has to be left here: the base destructor closes the socket with CUDPBase::Close, which
// knows nothing of groups.
CUDPSender::~CUDPSender() { CUDPSender::Close(); }

bool CUDPSender::Init(const char* localInterface, const char* host, int32_t port) {
  // This must come before group_ is cleared below, or a group joined earlier would not be left.
  Close();
  COwnedLockGuard guard(lock_);
  group_ = 0;
  failure_.clear();
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket_ == INVALID_SOCKET) {
    orvaDbgLog(TRACE, 1, L"CUDPSender::Init - socket - failed with the error %d", WSAGetLastError());
    failure_ = "no UDP socket (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  // Without this option the system refuses to send to a broadcast address.
  SetOption(socket_, SOL_SOCKET, SO_BROADCAST, 1);
  SetOption(socket_, IPPROTO_IP, IP_TTL, kTimeToLive);
  // IP_TTL does not apply to multicast datagrams, which would otherwise leave with a TTL of 1 and
  // stop at the first router.
  SetOption(socket_, IPPROTO_IP, IP_MULTICAST_TTL, kTimeToLive);
  if (!SetDestination(host, port) || !BindToInterface(localInterface)) {
    // No group is joined yet, so the base Close is enough. It takes lock_ again on this thread, so
    // the lock has to allow re-entry.
    CUDPBase::Close();
    return false;
  }
  SetOption(socket_, SOL_SOCKET, SO_RCVBUF, kSocketBufferBytes);
  SetOption(socket_, SOL_SOCKET, SO_SNDBUF, kSocketBufferBytes);
  if (IsMulticast(destination_.sin_addr.s_addr)) JoinMulticastGroup();
  return true;
}

// The address is kept even when it is refused, so the log shows what the host gave.
bool CUDPSender::SetDestination(const char* host, int32_t port) {
  // The check comes before the cast to 16 bits, which would turn 65537 into port 1.
  if (port < 1 || port > 65535) {
    orvaDbgLog(TRACE, 1, L"CUDPSender::Init - port %d refused", port);
    failure_ = "the UDP port " + std::to_string(port) + " is not a number from 1 to 65535";
    return false;
  }
  destination_ = {};
  destination_.sin_family = AF_INET;
  destination_.sin_port = htons(static_cast<uint16_t>(port));
  destination_.sin_addr.s_addr = host ? ResolveHost(host, port) : INADDR_NONE;
  destinationLength_ = sizeof(destination_);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &destination_.sin_addr, text, sizeof(text));
  orvaDbgLogA(TRACE, 3, "UDP server address: %s:%d", text, port);
  const in_addr_t address = destination_.sin_addr.s_addr;
  if (address != INADDR_ANY && address != INADDR_NONE) return true;
  failure_ =
      std::string("the UDP destination names no usable host") + (host && *host ? std::string(" (") + host + ")" : "");
  return false;
}

bool CUDPSender::BindToInterface(const char* localInterface) {
  local_ = {};
  local_.sin_family = AF_INET;
  if (!localInterface || !*localInterface) return true;
  // The port stays 0, so the system picks the local one. Text that is no dotted address never
  // reaches bind.
  const bool bound = inet_pton(AF_INET, localInterface, &local_.sin_addr) == 1 &&
                     bind(socket_, reinterpret_cast<const sockaddr*>(&local_), sizeof(local_)) == 0;
  orvaDbgLog(TRACE, 1,
             bound ? L"CUDPSender::Init - bind to the interface - succeeded"
                   : L"CUDPSender::Init - bind to the interface - failed");
  if (!bound) failure_ = std::string("the UDP output cannot be bound to the interface ") + localInterface;
  return bound;
}

// A non-zero "MulticastTTL" in the registry replaces the default multicast TTL
// (a value the socket refuses is logged).
void CUDPSender::JoinMulticastGroup() {
  ip_mreq membership{};
  membership.imr_multiaddr = destination_.sin_addr;
  membership.imr_interface = local_.sin_addr;
  const bool joined = setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0;
  if (joined) {
    // Set only after a successful join, so Close drops only a membership the socket holds.
    group_ = destination_.sin_addr.s_addr;
    const int ttl = getRegistryKey(kUdpSettingsKey, L"MulticastTTL", 0);
    // Zero keeps the TTL that Init has already set.
    if (ttl != 0 && setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
      orvaDbgLog(TRACE, 1, L"CUDPBase::setsockopt IP_MULTICAST_TTL returns the error %d", WSAGetLastError());
    }
  } else {
    orvaDbgLog(TRACE, 1, L"CUDPBase::JoinMulticastGroup returns the error %d", WSAGetLastError());
  }
  orvaDbgLog(TRACE, 1,
             joined ? L"CUDPSender::Init - Join to he mutlicast group - ok"
                    : L"CUDPSender::Init - Join to he mutlicast group - failed");
}

bool CUDPSender::Close() {
  {
    COwnedLockGuard guard(lock_);
    // The membership is dropped while the socket is still open, and with the interface address it
    // was joined on.
    if (group_ != 0 && socket_ != INVALID_SOCKET) {
      ip_mreq membership{};
      membership.imr_multiaddr.s_addr = group_;
      membership.imr_interface = local_.sin_addr;
      if (setsockopt(socket_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
        orvaDbgLog(TRACE, 1, L"Leave multicast group FAILED");
        orvaDbgLog(TRACE, 1, L"CUDPSender::Close - Leave the mutlicast group - failed");
      } else {
        orvaDbgLog(TRACE, 1, L"CUDPSender::Close - Leave the mutlicast group - ok");
      }
    }
    group_ = 0;
  }
  return CUDPBase::Close();
}
