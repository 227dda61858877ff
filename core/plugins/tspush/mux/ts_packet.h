// Fixed numbers of the transport stream packet layer.
#pragma once

#include "winbase/types.h"

inline constexpr int kTsPacketSize = 188;
inline constexpr int kTsHeaderSize = 4;
inline constexpr int kTsPayloadSize = kTsPacketSize - kTsHeaderSize;  // 184
inline constexpr BYTE kTsSyncByte = 0x47;

inline constexpr LONG kPatPid = 0x0000;
inline constexpr LONG kSdtPid = 0x0011;
inline constexpr LONG kNullPid = 0x1FFF;
