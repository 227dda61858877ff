// One IPv4 datagram socket with its destination: sends buffers as datagrams
// and lists the machine's IPv4 interfaces. CUDPSender (udp_sender.h) opens
// the socket.
//
// Threads: Init and Close run on the engine's thread, Send on a sink's
// multiplex thread, the interface questions on any thread. Locks: lock_
// guards the socket and the destination; Send holds it while it sends, so
// a Close on another thread never closes the socket under a send (the
// descriptor could otherwise be reused by then). It is the only lock here.
#pragma once

#include <netinet/in.h>

#include "common/owned_lock.h"
#include "winbase/socket.h"
#include "winbase/types.h"

class CUDPBase {
 public:
  CUDPBase();
  virtual ~CUDPBase();
  CUDPBase(const CUDPBase&) = delete;
  CUDPBase& operator=(const CUDPBase&) = delete;

  // Sends `length` bytes as datagrams of at most `largestDatagram` bytes. A
  // failed sendto is logged and the rest of the buffer dropped. False without
  // a socket, for a `largestDatagram` below 1 or when a sendto failed.
  bool Send(const BYTE* data, int length, int largestDatagram);
  bool IsOpen();
  // Closes the socket; true.
  virtual bool Close();

  // The number of IPv4 addresses of interfaces that are up (at most 40);
  // -1 when the list cannot be read.
  int GetNumOfAvailableInterfaces();
  // The dotted address of entry `index` of that list, into `buffer` with its
  // terminator; false for an index outside the list or a buffer too small.
  bool GetInterfaceAddress(char* buffer, int bufferSize, int index);

 protected:
  COwnedLock lock_;
  SOCKET socket_ = INVALID_SOCKET;
  sockaddr_in destination_{};
  socklen_t destinationLength_ = sizeof(sockaddr_in);
};
