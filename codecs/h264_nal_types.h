// H.264 NAL unit header fields and the NAL unit types the toolkit tells apart.
#pragma once

#include "winbase/types.h"

enum H264NalType : int {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalAccessUnitDelimiter = 9,
  kNalFillerData = 12,
};

inline bool IsSliceNal(int type) { return type == kNalSlice || type == kNalIdrSlice; }

// nal_unit_type and nal_ref_idc of a NAL unit's first byte.
inline int NalUnitType(BYTE header) { return header & 0x1F; }
inline int NalRefIdc(BYTE header) { return (header >> 5) & 3; }
