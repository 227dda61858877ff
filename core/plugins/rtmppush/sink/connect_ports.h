// The ports the RTMP publishing sink tries: the default port of a URL scheme
// and the fallback list of a connection (entry 0 the chosen port, then the
// fallbacks to 443, to another port and to the other transport).
#pragma once

#include <array>

#include "winbase/types.h"

using PortList = std::array<LONG, 4>;

// `port` when it is above 0; else 1935, 80 for a tunnelled URL, 443 for a secure one.
LONG DefaultPort(LONG port, bool tunnel, bool secure);

// Plain RTMP {port, 443, 80, 80}; tunnelled {port, 443, 1935, 1935}.
PortList FallbackPorts(LONG port, bool tunnel);
