// Reads AMF0 values from one received message. Every read stays inside the
// message: a value whose marker does not match, or that the message ends in
// the middle of, yields nothing and leaves the position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "winbase/types.h"

class AmfReader {
 public:
  AmfReader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Position() const { return position_; }
  std::size_t Remaining() const { return size_ - position_; }
  // The byte at the position, nothing at the end.
  std::optional<BYTE> PeekByte() const;
  // Moves on `count` bytes; false (and no move) when fewer remain.
  bool Skip(std::size_t count);

  // Big-endian integers.
  std::optional<std::uint32_t> ReadUInt16();
  std::optional<std::uint32_t> ReadUInt32();

  // An AMF0 number as it is written.
  std::optional<double> ReadDouble();
  // An AMF0 number, truncated towards zero to an integer (NaN gives 0, values
  // beyond the 64-bit range give its ends).
  std::optional<std::int64_t> ReadNumber();
  // An AMF0 string, whatever its length.
  std::optional<std::string> ReadString();
  // A property name: 16-bit length and the bytes.
  std::optional<std::string> ReadPropertyName();
  // A number as decimal text, a string as it is, a boolean as the empty text
  // (skipped); nothing for any other value.
  std::optional<std::string> ReadValueAsText();
  // Skips a null (false) or an object start (true); anything else stays (false).
  bool SkipNullOrObjectStart();

 private:
  const BYTE* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};
