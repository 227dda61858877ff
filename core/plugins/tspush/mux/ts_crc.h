// CRC-32/MPEG-2 of the program tables: polynomial 0x04C11DB7, no reflection,
// initial value all ones, no final inversion.
#pragma once

#include <cstddef>

#include "winbase/types.h"

DWORD Crc32Mpeg2(const BYTE* data, size_t length);
