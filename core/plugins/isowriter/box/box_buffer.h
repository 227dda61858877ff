// Growable big-endian buffers in which every box of a file is built before it
// is written whole.
//
// Allocation is checked: when the buffer cannot grow it is marked failed, later
// writes are ignored, and the failure travels up through BoxBuffer_Append, so a
// builder only has to test the finished top-level box (BoxBuffer_Failed).
#pragma once

#include <cstddef>
#include <cstdint>

struct BoxBuffer {
  bool grow = true;  // false once an allocation failed
  size_t capacity = 0;
  size_t length = 0;
  uint8_t* data = nullptr;
};

// Sizes and offsets from here on need 64-bit boxes and chunk offsets.
inline constexpr uint64_t k4GiB = uint64_t(1) << 32;

// Four-character code as a big-endian 32-bit value.
constexpr uint32_t MP4_FOURCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}

// An empty buffer of 1024 bytes; null when even that cannot be allocated.
BoxBuffer* BoxBuffer_New();
void BoxBuffer_Free(BoxBuffer* buffer);
// True for a null buffer or one that lost a write.
bool BoxBuffer_Failed(const BoxBuffer* buffer);

// A box: {size 0, type}; a full box adds version and 24-bit flags. The size is
// patched by BoxBuffer_Close (or by BoxBuffer_Append of the box).
BoxBuffer* BoxBuffer_NewBox(uint32_t type);
BoxBuffer* BoxBuffer_NewFullBox(uint32_t type, uint8_t version, uint32_t flags);
// Writes the buffer's length as its first 32 bits.
void BoxBuffer_Close(BoxBuffer* box);

void BoxBuffer_Put8(BoxBuffer* buffer, uint8_t value);
void BoxBuffer_Put16(BoxBuffer* buffer, uint16_t value);
void BoxBuffer_Put24(BoxBuffer* buffer, uint32_t value);
void BoxBuffer_Put32(BoxBuffer* buffer, uint32_t value);
void BoxBuffer_Put64(BoxBuffer* buffer, uint64_t value);
void BoxBuffer_PutFourcc(BoxBuffer* buffer, const char* code);  // 4 characters
void BoxBuffer_PutBytes(BoxBuffer* buffer, const void* bytes, size_t count);
void BoxBuffer_PutZeros(BoxBuffer* buffer, size_t count);
// Descriptor header: the tag, then the length in 1 to 4 groups of 7 bits, most
// significant first, all but the last with 0x80; a length above 0x0FFFFFFF
// writes the tag alone.
void BoxBuffer_PutDescriptor(BoxBuffer* buffer, uint8_t tag, uint32_t length);
// Overwrites 32 bits at `offset` (inside the written length).
void BoxBuffer_Patch32(BoxBuffer* buffer, size_t offset, uint32_t value);

// Closes `child` (patches its size), appends it and frees it. A null or failed
// child marks `parent` failed.
void BoxBuffer_Append(BoxBuffer* parent, BoxBuffer* child);
