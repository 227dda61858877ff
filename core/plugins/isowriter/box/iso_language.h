// Track languages: the packed ISO 639-2/T code a media header carries.
#pragma once

#include <cstdint>

// The language as a media header stores it: the three letters of its ISO
// 639-2/T code, each minus 0x60, in 5 bits, the first letter highest. A
// two-letter text is looked up by its ISO 639-1 code, a three-letter text by
// its 639-2/B code and then by its 639-2/T code (any case). 0 for a null or
// unknown text.
uint16_t MP4Writer_PackedLanguage(const char* language);
