// Cutting an ADTS stream into frames, and finding the next frame after
// damaged bytes: a sync word counts only when its header is sound and, where
// the data reaches that far, a second header follows where the first says
// its frame ends (a lone 0xFFF in the payload is not taken for a frame).
#pragma once

#include <cstddef>

#include "winbase/types.h"

namespace mediakit {

// The length of the frame whose header starts `data`: 0 when fewer bytes than
// a header are there (and those agree with one), -1 when they are no sound
// header (no sync word, layer not 0, a reserved rate, a length shorter than
// its header).
int AdtsFrameLength(const BYTE* data, size_t size);

// The offset, from `from` on, where the next confirmed frame starts; a
// candidate whose second header lies beyond the data is taken. Without any:
// the offset of a last byte 0xFF (the start of a sync word that may follow), else `size`.
size_t NextAdtsFrame(const BYTE* data, size_t size, size_t from);

}  // namespace mediakit
