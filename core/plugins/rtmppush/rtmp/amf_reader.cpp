/*
 * Decodes AMF0 from bytes it neither copies nor owns, so they must outlive the reader. One
 * position moves forward through them, and a failed read leaves it in place or puts it back, so a
 * caller can try another type at the same spot. The string and text reads are built on the smaller
 * ones and rely on this.
 */
#include "core/plugins/rtmppush/rtmp/amf_reader.h"

#include <bit>
#include <cmath>
#include <limits>

#include "core/plugins/rtmppush/rtmp/amf_writer.h"

namespace {

// Casting a double outside the integer's range is undefined in C++, so NaN and the extremes are
// handled before the cast. -2.9 gives -2.
std::int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<BYTE> AmfReader::PeekByte() const {
  if (position_ >= size_) return std::nullopt;
  return data_[position_];
}

bool AmfReader::Skip(std::size_t count) {
  // Comparing with the bytes left, instead of adding to the position, keeps a huge count from
  // wrapping.
  if (count > Remaining()) return false;
  position_ += count;
  return true;
}

std::optional<std::uint32_t> AmfReader::ReadUInt16() {
  if (Remaining() < 2) return std::nullopt;
  const std::uint32_t value = (std::uint32_t{data_[position_]} << 8) | data_[position_ + 1];
  position_ += 2;
  return value;
}

std::optional<std::uint32_t> AmfReader::ReadUInt32() {
  if (Remaining() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | data_[position_ + i];
  position_ += 4;
  return value;
}

std::optional<double> AmfReader::ReadDouble() {
  // At the end of the message the empty optional matches no marker. The 9 bytes are the marker and
  // an 8-byte big-endian double.
  if (PeekByte() != kAmf0Number || Remaining() < 9) return std::nullopt;
  std::uint64_t bits = 0;
  for (int i = 1; i <= 8; ++i) bits = (bits << 8) | data_[position_ + i];
  position_ += 9;
  return std::bit_cast<double>(bits);
}

std::optional<std::int64_t> AmfReader::ReadNumber() {
  const auto value = ReadDouble();
  if (!value) return std::nullopt;
  return TruncateToInt64(*value);
}

std::optional<std::string> AmfReader::ReadPropertyName() {
  const std::size_t start = position_;
  const auto length = ReadUInt16();
  // The length has already been passed when the text turns out to be cut short, hence the saved
  // start.
  if (!length || *length > Remaining()) {
    position_ = start;
    return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(data_ + position_), *length);
  position_ += *length;
  return text;
}

std::optional<std::string> AmfReader::ReadString() {
  if (PeekByte() != kAmf0String) return std::nullopt;
  ++position_;
  auto text = ReadPropertyName();
  // ReadPropertyName went back only to the byte after the marker; this undoes the marker as well.
  if (!text) --position_;
  return text;
}

std::optional<std::string> AmfReader::ReadValueAsText() {
  const auto marker = PeekByte();
  if (marker == kAmf0Number) {
    const auto number = ReadNumber();
    if (number) return std::to_string(*number);
    return std::nullopt;
  }
  if (marker == kAmf0Boolean) {
    // The value byte is not examined, so true and false give the same result.
    if (!Skip(2)) return std::nullopt;
    return std::string();
  }
  if (marker == kAmf0String) return ReadString();
  return std::nullopt;
}

// False means either a null that was skipped or another value left in place; comparing Position()
// tells them apart.
bool AmfReader::SkipNullOrObjectStart() {
  const auto marker = PeekByte();
  if (marker == kAmf0Null) {
    ++position_;
    return false;
  }
  if (marker == kAmf0ObjectStart) {
    ++position_;
    return true;
  }
  return false;
}
