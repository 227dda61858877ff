// The MPEG splitter's registration with the platform's file-type detection.
#pragma once

#include "winbase/types.h"

inline constexpr DWORD kMpegSplitterMerit = 0x5FFFFF;

// Removes the ".ts" extension entry and writes the check bytes of the MPEG-1
// system, MPEG-2 program, PVA and MPEG-2 transport subtypes (the transport
// stream's three patterns as values "0", "1" and "2") for File Source (Async).
void RegisterMpegSourceTypes();
