// The MP4 sink's graph event: EC_ORVA_MP4_MUX_STATUS, whose first parameter
// points to one of these 32-bit status values (valid while the sink exists)
// and whose second, for a finished segment, to the file's wide name.
#pragma once

#include "winbase/types.h"

inline constexpr LONG EC_ORVA_MP4_MUX_STATUS = 0x80BF;

inline constexpr LONG kMP4StatusOpened = 0;       // a file was opened and its head written
inline constexpr LONG kMP4StatusFailed = 1;       // a file could not be opened, renamed or written
inline constexpr LONG kMP4StatusSegmentDone = 2;  // a numbered segment file was finished
