/*
 * Assembles size-prefixed boxes in growing memory, with numbers written most significant byte
 * first. A box starts with a zero size that BoxBuffer_Close patches once the content is known;
 * BoxBuffer_Append closes a child, copies it into its parent and frees it, so boxes are built from
 * the inside out. Failure is sticky: once `grow` is false further writes do nothing, and callers
 * can check BoxBuffer_Failed once at the end.
 */
#include "core/plugins/isowriter/box/box_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kInitialCapacity = 1024;
constexpr size_t kGrowStep = 65536;

// Makes room for `count` more bytes; false (and the buffer marked failed) when
// the buffer cannot grow.
bool Reserve(BoxBuffer* buffer, size_t count) {
  if (!buffer || !buffer->grow) return false;
  if (count <= buffer->capacity - buffer->length) return true;
  // Keeps both sums below from wrapping, the spare grow step included.
  if (count > SIZE_MAX - buffer->length - kGrowStep) {
    buffer->grow = false;
    return false;
  }
  const size_t needed = buffer->length + count;
  // From 1024 bytes, needing 1100 gives 66560; needing 101000 exceeds that and gives 101000 +
  // 65536 = 166536.
  size_t capacity = buffer->capacity + kGrowStep;
  if (capacity < needed) capacity = needed + kGrowStep;
  // A failed realloc leaves the old block allocated, so `data` keeps it for BoxBuffer_Free.
  auto* data = static_cast<uint8_t*>(std::realloc(buffer->data, capacity));
  if (!data) {
    buffer->grow = false;
    return false;
  }
  buffer->data = data;
  buffer->capacity = capacity;
  return true;
}

}  // namespace

BoxBuffer* BoxBuffer_New() {
  auto* buffer = new (std::nothrow) BoxBuffer;
  if (!buffer) return nullptr;
  buffer->data = static_cast<uint8_t*>(std::malloc(kInitialCapacity));
  if (!buffer->data) {
    delete buffer;
    return nullptr;
  }
  buffer->capacity = kInitialCapacity;
  return buffer;
}

void BoxBuffer_Free(BoxBuffer* buffer) {
  if (!buffer) return;
  std::free(buffer->data);
  delete buffer;
}

// Null counts as failed, so a failed BoxBuffer_New needs no check of its own: the writers ignore a
// null buffer.
bool BoxBuffer_Failed(const BoxBuffer* buffer) { return !buffer || !buffer->grow; }

BoxBuffer* BoxBuffer_NewBox(uint32_t type) {
  BoxBuffer* box = BoxBuffer_New();
  BoxBuffer_Put32(box, 0);
  BoxBuffer_Put32(box, type);
  return box;
}

BoxBuffer* BoxBuffer_NewFullBox(uint32_t type, uint8_t version, uint32_t flags) {
  BoxBuffer* box = BoxBuffer_NewBox(type);
  BoxBuffer_Put8(box, version);
  BoxBuffer_Put24(box, flags);
  return box;
}

void BoxBuffer_Close(BoxBuffer* box) {
  if (BoxBuffer_Failed(box) || box->length < 4) return;
  BoxBuffer_Patch32(box, 0, static_cast<uint32_t>(box->length));
}

void BoxBuffer_PutBytes(BoxBuffer* buffer, const void* bytes, size_t count) {
  if (count == 0 || !Reserve(buffer, count)) return;
  std::memcpy(buffer->data + buffer->length, bytes, count);
  buffer->length += count;
}

void BoxBuffer_PutZeros(BoxBuffer* buffer, size_t count) {
  if (count == 0 || !Reserve(buffer, count)) return;
  std::memset(buffer->data + buffer->length, 0, count);
  buffer->length += count;
}

void BoxBuffer_Put8(BoxBuffer* buffer, uint8_t value) { BoxBuffer_PutBytes(buffer, &value, 1); }

void BoxBuffer_Put16(BoxBuffer* buffer, uint16_t value) {
  const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
  BoxBuffer_PutBytes(buffer, bytes, 2);
}

void BoxBuffer_Put24(BoxBuffer* buffer, uint32_t value) {
  const uint8_t bytes[3] = {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  BoxBuffer_PutBytes(buffer, bytes, 3);
}

void BoxBuffer_Put32(BoxBuffer* buffer, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
  BoxBuffer_PutBytes(buffer, bytes, 4);
}

void BoxBuffer_Put64(BoxBuffer* buffer, uint64_t value) {
  BoxBuffer_Put32(buffer, static_cast<uint32_t>(value >> 32));
  BoxBuffer_Put32(buffer, static_cast<uint32_t>(value));
}

void BoxBuffer_PutFourcc(BoxBuffer* buffer, const char* code) { BoxBuffer_PutBytes(buffer, code, 4); }

// Writes the length in groups of 7 bits, highest first, with the top bit set on all but the last.
// A length of 200 becomes 0x81 0x48; 0 still takes one byte.
void BoxBuffer_PutDescriptor(BoxBuffer* buffer, uint8_t tag, uint32_t length) {
  BoxBuffer_Put8(buffer, tag);
  if (length > 0x0FFFFFFF) return;
  int groups = 1;
  while (groups < 4 && (length >> (7 * groups)) != 0) ++groups;
  for (int i = groups - 1; i >= 0; --i) {
    const uint8_t bits = (length >> (7 * i)) & 0x7F;
    BoxBuffer_Put8(buffer, i > 0 ? (bits | 0x80) : bits);
  }
}

void BoxBuffer_Patch32(BoxBuffer* buffer, size_t offset, uint32_t value) {
  // Testing the offset first keeps the subtraction from wrapping.
  if (BoxBuffer_Failed(buffer) || offset > buffer->length || buffer->length - offset < 4) return;
  uint8_t* p = buffer->data + offset;
  p[0] = uint8_t(value >> 24);
  p[1] = uint8_t(value >> 16);
  p[2] = uint8_t(value >> 8);
  p[3] = uint8_t(value);
}

// Takes ownership of the child, which is freed even on failure and must not be used afterwards. A
// failed or null child marks the parent failed, so the error reaches the outermost box.
void BoxBuffer_Append(BoxBuffer* parent, BoxBuffer* child) {
  if (BoxBuffer_Failed(child)) {
    if (parent) parent->grow = false;
  } else {
    BoxBuffer_Close(child);
    BoxBuffer_PutBytes(parent, child->data, child->length);
  }
  BoxBuffer_Free(child);
}
