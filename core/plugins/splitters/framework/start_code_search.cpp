// The start-code search of CBaseSplitterFileEx (both splitter modules carry it).
#include <cstdint>

#include "core/plugins/splitters/framework/splitter_file_ex.h"

// Each byte read costs one of the budget, the code byte included: 00 00 01 B3 needs four.
bool CBaseSplitterFileEx::FindStartCode(BYTE* code, std::int64_t budget) {
  AlignToByte();
  // All ones, so bytes not yet read cannot pass for a prefix's zeros.
  std::uint32_t window = 0xFFFFFFFF;
  while (budget > 0) {
    if (GetRemaining() == 0) return false;
    const auto byte = static_cast<BYTE>(ReadBits(8));
    --budget;
    if ((window & 0x00FFFFFF) == 0x000001) {
      *code = byte;
      return true;
    }
    window = (window << 8) | byte;
  }
  return false;
}
