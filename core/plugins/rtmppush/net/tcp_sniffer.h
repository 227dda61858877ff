// The acknowledgement observer: how one TCP connection is doing, as counters
// per watched port pair (segments sent and received, segments acknowledged, the
// smoothed round-trip time, payload bytes acknowledged).
//
// The counters come from the kernel's own statistics of the connection
// (getsockopt TCP_INFO on a duplicate of its socket), which needs no
// privileges and sees no other traffic of the host. A pair reports the
// connection's counters when it is (local port, remote port) of that
// connection; any other watched pair stays at 0.
//
// Threads: the TCP client's and the publishing sink's threads call in; the
// port-pair lock guards the records. No thread of its own.
#pragma once

#include <map>
#include <utility>

#include "common/owned_lock.h"
#include "winbase/hresult.h"
#include "winbase/socket.h"
#include "winbase/types.h"

struct PortPairStats {
  ULONGLONG packetsSent = 0;          // TCP segments that went out
  ULONGLONG packetsReceived = 0;      // TCP segments that came back
  ULONGLONG packetsAcknowledged = 0;  // data segments the peer acknowledged
  LONG rtt = 0;                       // smoothed round-trip time, ms (0 before a sample)
  ULONGLONG payloadSent = 0;          // payload bytes the peer acknowledged
  LONGLONG reserved = 0;              // always 0
};

class CTCPSniffer {
 public:
  CTCPSniffer() = default;
  // Closes the duplicate socket.
  ~CTCPSniffer();
  CTCPSniffer(const CTCPSniffer&) = delete;
  CTCPSniffer& operator=(const CTCPSniffer&) = delete;

  // Starts observing the connected `connection`: 0, or E_FAIL when it is not a
  // connected TCP socket or the kernel does not report the counters (the
  // observer is then off).
  HRESULT Init(SOCKET connection);
  // Adds the pair with zero counters unless it is watched already.
  void addPortPairToWatch(int firstPort, int secondPort);
  // The pair's counters; all 0 for a pair that is not watched.
  PortPairStats getPortPairStats(int firstPort, int secondPort);

 private:
  using PortPair = std::pair<int, int>;

  bool ReadCounters(PortPairStats* stats) const;

  SOCKET m_connection = INVALID_SOCKET;
  PortPair m_connectionPorts{-1, -1};
  std::map<PortPair, PortPairStats> m_portPairs;
  COwnedLock m_portPairLock;
};
