// The atom library's basic vocabulary: result codes, four-character codes,
// the byte stream it reads from, and a bounds-checked reader over bytes
// already in memory.
//
// Threads: none; one thread at a time uses an object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace iso {

// Result codes of the library's reads.
enum Result : int {
  kSuccess = 0,
  kFailure = -1,
  kInvalidParameters = -3,
  kOutOfMemory = -5,
  kEndOfStream = -7,
  kWriteFailed = -8,
  kReadFailed = -9,
  kInvalidFormat = -10,
  kOutOfRange = -12,
  kChunkIndexOutOfBounds = -13,
};

constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The source of a file's bytes.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to `count` bytes; *read says how many. kEndOfStream when none are left.
  virtual int ReadPartial(std::uint8_t* buffer, std::size_t count, std::size_t* read) = 0;
  virtual int Seek(std::uint64_t position) = 0;
  virtual int Tell(std::uint64_t* position) = 0;
  virtual int GetSize(std::uint64_t* size) = 0;

  // Reads exactly `count` bytes (kEndOfStream / kReadFailed otherwise).
  int Read(std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
      std::size_t got = 0;
      const int result = ReadPartial(buffer, count, &got);
      if (result != kSuccess) return result;
      if (got == 0) return kEndOfStream;
      buffer += got, count -= got;
    }
    return kSuccess;
  }
};

// Big-endian fields of a byte range; every read checks the range first and
// a failed read leaves the position where it was.
class SpanReader {
 public:
  SpanReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Remaining() const { return size_ - position_; }
  std::size_t Position() const { return position_; }
  const std::uint8_t* Here() const { return data_ + position_; }
  bool Skip(std::size_t count) {
    if (count > Remaining()) return false;
    position_ += count;
    return true;
  }
  bool U8(std::uint8_t* value) { return Big(value, 1); }
  bool U16(std::uint16_t* value) { return Big(value, 2); }
  bool U24(std::uint32_t* value) { return Big(value, 3); }
  bool U32(std::uint32_t* value) { return Big(value, 4); }
  bool U64(std::uint64_t* value) { return Big(value, 8); }

 private:
  template <class T>
  bool Big(T* value, std::size_t count) {
    if (count > Remaining()) return false;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = (v << 8) | data_[position_ + i];
    *value = static_cast<T>(v);
    position_ += count;
    return true;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

inline std::uint32_t LoadU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline std::uint64_t LoadU64(const std::uint8_t* p) { return (std::uint64_t(LoadU32(p)) << 32) | LoadU32(p + 4); }

}  // namespace iso
