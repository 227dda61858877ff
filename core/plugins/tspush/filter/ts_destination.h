// The TS writer's destination text: how SetDest takes a URL apart, which
// destinations are network output, the host a network sink sends to and the
// datagram size for a mux rate.
//
// Pure code.
#pragma once

#include <string>
#include <string_view>

#include "winbase/types.h"

struct DestinationParts {
  std::string scheme;  // before "://"; empty without one
  std::string host;
  std::string path;  // after the host's '/', cut at its first '+'; empty after a port
  LONG port = 0;
};

// Without "://" the whole text is the host. With it, a ':' in the rest gives
// the port (atoi rules) and ends the host part; otherwise the host ends at
// the first '/' and the path follows. `port` is kept when the text has none.
DestinationParts SplitDestination(std::string_view text, LONG port);

// A path ending in "m2v" selects the elementary-stream output.
bool IsElementaryStreamPath(std::string_view path);

// "udp://..." in any case, with something after it.
bool IsNetworkDestination(std::string_view text);

// The host of a network destination: the text after "://" up to the first
// ':' or '/' that is not its first character, at most 999 characters.
std::string NetworkHost(std::string_view text);

// Bytes per output buffer and datagram for a UDP packet size and mux rate:
// 9400 from 2.5 Mbit/s (unless the size is larger), at least 18800 from 5 Mbit/s.
LONG DatagramSize(LONG udpPacketSize, LONG muxRate);
