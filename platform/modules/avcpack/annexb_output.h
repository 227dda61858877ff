// What the H.264 encoder delivers per access unit: every NAL unit behind a
// 4-byte start code (x264 writes 3-byte ones inside a unit), and whether the
// unit is a random access point (it holds an IDR slice). Pure code.
#pragma once

#include <vector>

#include "winbase/types.h"

struct AnnexBUnit {
  std::vector<BYTE> bytes;
  bool idr = false;
};

// `out` reuses its storage from one unit to the next.
void ToFourByteStartCodes(const BYTE* data, int length, AnnexBUnit* out);
