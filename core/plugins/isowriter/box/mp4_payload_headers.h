// Stream headers that an MP4 sample does not carry: the ADTS header of AAC,
// the AMR file header and the MPEG-4 visual headers that go into the codec
// configuration. Each function says how many leading bytes to take off (or
// move) and never reads past `size`.
#pragma once

#include <cstddef>
#include <cstdint>

// ADTS header length of an AAC frame: 9 with a CRC (protection_absent 0), 7
// without, 0 when the frame has no ADTS sync word or nothing would remain.
size_t Mp4a_AdtsHeaderLength(const uint8_t* data, size_t size);

// 6 when the payload starts with the AMR file header "#!AMR\n" and has more
// than those 6 bytes, else 0.
size_t Samr_FileHeaderLength(const uint8_t* data, size_t size);

// For a payload beginning with a visual object sequence start code (00 00 01
// B0): the length of the headers before the first VOP start code (00 00 01
// B6), or the whole payload when there is none. 0 for any other payload.
size_t Mp4v_LeadingHeaderLength(const uint8_t* data, size_t size);
