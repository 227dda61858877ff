#include "core/plugins/rtmppush/net/tcp_sniffer.h"

// The kernel's own declaration: the C library's copy lacks the acknowledgement counters.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstddef>

#include "common/debuglog.h"
#include "winbase/hresult.h"

namespace {

// The last counter read; older kernels report a shorter record without it.
constexpr socklen_t kNeededInfoSize = offsetof(tcp_info, tcpi_delivered) + sizeof(tcp_info::tcpi_delivered);

// The connection's SYN counts as one acknowledged byte and one delivered segment.
constexpr ULONGLONG kSynCount = 1;

ULONGLONG WithoutSyn(ULONGLONG count) { return count > kSynCount ? count - kSynCount : 0; }

int PortOf(const sockaddr_in& address) { return ntohs(address.sin_port); }

}  // namespace

CTCPSniffer::~CTCPSniffer() {
  if (m_connection != INVALID_SOCKET) closesocket(m_connection);
}

HRESULT CTCPSniffer::Init(SOCKET connection) {
  // A duplicate of its own: the client may close its socket at any time, and
  // the number must never come to mean another file.
  const SOCKET duplicate = connection == INVALID_SOCKET ? INVALID_SOCKET : dup(connection);
  if (duplicate == INVALID_SOCKET) {
    orvaDbgLog(TRACE, 1, L"CTCPSniffer::Init no connection to observe: %d", WSAGetLastError());
    return E_FAIL;
  }
  sockaddr_in local{};
  sockaddr_in remote{};
  socklen_t localSize = sizeof(local);
  socklen_t remoteSize = sizeof(remote);
  if (getsockname(duplicate, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      getpeername(duplicate, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0) {
    orvaDbgLog(TRACE, 1, L"CTCPSniffer::Init connection not connected: %d", WSAGetLastError());
    closesocket(duplicate);
    return E_FAIL;
  }
  m_connection = duplicate;
  PortPairStats probe;
  if (!ReadCounters(&probe)) {
    orvaDbgLog(TRACE, 1, L"CTCPSniffer::Init TCP statistics not available");
    closesocket(m_connection);
    m_connection = INVALID_SOCKET;
    return E_FAIL;
  }
  m_connectionPorts = {PortOf(local), PortOf(remote)};
  orvaDbgLog(TRACE, 2, L"CTCPSniffer::Init observing connection %d,%d", m_connectionPorts.first,
             m_connectionPorts.second);
  return S_OK;
}

void CTCPSniffer::addPortPairToWatch(int firstPort, int secondPort) {
  COwnedLockGuard guard(m_portPairLock);
  orvaDbgLog(TRACE, 2, L"CTCPSniffer::addPortPairToWatch: %d,%d", firstPort, secondPort);
  m_portPairs.try_emplace(PortPair{firstPort, secondPort});
}

PortPairStats CTCPSniffer::getPortPairStats(int firstPort, int secondPort) {
  COwnedLockGuard guard(m_portPairLock);
  const PortPair pair{firstPort, secondPort};
  auto found = m_portPairs.find(pair);
  if (found == m_portPairs.end()) return {};
  // A failed read keeps the last counters, so they never go backwards.
  if (pair == m_connectionPorts) ReadCounters(&found->second);
  return found->second;
}

bool CTCPSniffer::ReadCounters(PortPairStats* stats) const {
  tcp_info info{};
  socklen_t size = sizeof(info);
  if (getsockopt(m_connection, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 || size < kNeededInfoSize) return false;
  stats->packetsSent = info.tcpi_segs_out;
  stats->packetsReceived = info.tcpi_segs_in;
  stats->packetsAcknowledged = WithoutSyn(info.tcpi_delivered);
  // Microseconds, rounded up: a measured round trip never reads as 0 ms.
  stats->rtt = static_cast<LONG>((static_cast<ULONGLONG>(info.tcpi_rtt) + 999) / 1000);
  stats->payloadSent = WithoutSyn(info.tcpi_bytes_acked);
  stats->reserved = 0;
  return true;
}
