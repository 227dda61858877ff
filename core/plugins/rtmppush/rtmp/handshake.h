// The client's side of the simple RTMP handshake (version 3, no encryption or
// digest): C0 and C1 go out together, C2 echoes the server's S1.
#pragma once

#include <cstddef>
#include <vector>

#include "winbase/types.h"

inline constexpr BYTE kRtmpVersion = 3;
inline constexpr BYTE kRtmpeVersion = 6;
inline constexpr std::size_t kHandshakePartSize = 1536;

// C0 and C1: the version byte 3, a 4-byte time 0, 4 zero bytes and 1528 filler bytes.
std::vector<BYTE> BuildC0C1();
