// Reset flags of the RTMP writer's parsers, beside BS::CBaseParser::kResetFormat.
#pragma once

#include "winbase/types.h"

// The receiver still holds the decoder configuration sent before the reset
// (a reconnect): parameter sets it knows are not sent again.
inline constexpr DWORD kResetKeepConfiguration = 2;
