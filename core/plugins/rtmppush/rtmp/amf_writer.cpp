/*
 * Appends encoded values to a growing byte vector, with all integers passing through WriteUInt8.
 * Nothing is taken back: a refused value sets the failure flag, later writes still append, and the
 * flag stays set, so a body can be judged once at its end. AMF3 strings and object traits are
 * written inline, so no reference tables are kept.
 */
#include "core/plugins/rtmppush/rtmp/amf_writer.h"

#include <bit>

namespace {

constexpr std::size_t kMaxAmf0StringLength = 0xFFFF;
constexpr std::size_t kMaxAmf3StringLength = (1u << 28) - 1;  // length * 2 + 1 must fit 29 bits
constexpr BYTE kAmf3False = 0x02;
constexpr BYTE kAmf3True = 0x03;
constexpr BYTE kAmf3Integer = 0x04;
constexpr BYTE kAmf3Double = 0x05;
constexpr BYTE kAmf3String = 0x06;
constexpr BYTE kAmf3Object = 0x0A;
// Length 0 with the inline bit set: 0 * 2 + 1.
constexpr BYTE kAmf3EmptyString = 0x01;

}  // namespace

void AmfWriter::WriteUInt8(std::uint32_t value) { bytes_.push_back(static_cast<BYTE>(value)); }

// The narrowing in WriteUInt8 drops the higher bits, so no masks are needed: 0x12345 comes out as
// 23 45.
void AmfWriter::WriteUInt16(std::uint32_t value) {
  WriteUInt8(value >> 8);
  WriteUInt8(value);
}

void AmfWriter::WriteUInt24(std::uint32_t value) {
  WriteUInt8(value >> 16);
  WriteUInt16(value);
}

void AmfWriter::WriteUInt32(std::uint32_t value) {
  WriteUInt16(value >> 16);
  WriteUInt16(value);
}

void AmfWriter::WriteBytes(std::string_view bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void AmfWriter::WriteNumber(double value) {
  WriteUInt8(kAmf0Number);
  WriteDoubleBits(value);
}

void AmfWriter::WriteDoubleBits(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  // High half first makes the double big-endian: 1.0 is 3F F0 followed by six zero bytes.
  WriteUInt32(static_cast<std::uint32_t>(bits >> 32));
  WriteUInt32(static_cast<std::uint32_t>(bits));
}

void AmfWriter::WriteBoolean(bool value) {
  WriteUInt8(kAmf0Boolean);
  WriteUInt8(value ? 1 : 0);
}

void AmfWriter::WriteString(std::string_view text) {
  // Tested before the marker goes out, so a refused string leaves no partial value behind.
  if (text.size() > kMaxAmf0StringLength) {
    failed_ = true;
    return;
  }
  WriteUInt8(kAmf0String);
  WriteUInt16(static_cast<std::uint32_t>(text.size()));
  WriteBytes(text);
}

void AmfWriter::WritePropertyName(std::string_view name) {
  if (name.size() > kMaxAmf0StringLength) {
    failed_ = true;
    return;
  }
  WriteUInt16(static_cast<std::uint32_t>(name.size()));
  WriteBytes(name);
}

void AmfWriter::WriteObjectEnd() {
  // The empty name in front of the marker is what sets the end apart from another property.
  WriteUInt16(0);
  WriteUInt8(kAmf0ObjectEnd);
}

void AmfWriter::WriteEcmaArrayStart(std::uint32_t count) {
  WriteUInt8(kAmf0EcmaArray);
  WriteUInt32(count);
}

void AmfWriter::WriteAmf3Boolean(bool value, bool withSwitch) {
  if (withSwitch) WriteUInt8(kAmf0SwitchToAmf3);
  WriteUInt8(value ? kAmf3True : kAmf3False);
}

bool AmfWriter::WriteAmf3Integer(std::int32_t value, bool withMarker, bool withSwitch) {
  // Tested before the switch marker is written, so after a false result the caller can write the
  // number in another form at the same place.
  if (value < kAmf3IntegerMin || value > kAmf3IntegerMax) return false;
  if (withSwitch) WriteUInt8(kAmf0SwitchToAmf3);
  if (withMarker) WriteUInt8(kAmf3Integer);
  // The mask keeps the 29-bit two's complement form: -1 becomes 0x1FFFFFFF and is written as FF FF
  // FF FF.
  WriteU29(static_cast<std::uint32_t>(value) & 0x1FFFFFFF);
  return true;
}

void AmfWriter::WriteAmf3String(std::string_view text, bool withSwitch) {
  // WriteAmf3StringBody repeats this test, but by then the markers would already be in the body.
  if (text.size() > kMaxAmf3StringLength) {
    failed_ = true;
    return;
  }
  if (withSwitch) WriteUInt8(kAmf0SwitchToAmf3);
  WriteUInt8(kAmf3String);
  WriteAmf3StringBody(text);
}

void AmfWriter::WriteAmf3StringBody(std::string_view text) {
  if (text.size() > kMaxAmf3StringLength) {
    failed_ = true;
    return;
  }
  // The low bit 1 says the text follows inline instead of referring to an earlier string. A 5-byte
  // text gets 11.
  WriteU29(static_cast<std::uint32_t>(text.size() * 2 + 1));
  WriteBytes(text);
}

void AmfWriter::WriteAmf3Double(double value) {
  WriteUInt8(kAmf3Double);
  WriteDoubleBits(value);
}

void AmfWriter::WriteAmf3ObjectStart(int flags, bool withSwitch) {
  if (withSwitch) WriteUInt8(kAmf0SwitchToAmf3);
  WriteUInt8(kAmf3Object);
  // The two low bits mark an inline object with inline traits. The result is at most 15, which
  // leaves the count of sealed members at 0.
  WriteUInt8(static_cast<std::uint32_t>((flags & 3) * 4 + 3));
  WriteUInt8(kAmf3EmptyString);
}

// 1 to 3 bytes of 7 bits (high bit: more follows), or 3 such bytes and a last one of 8 bits.
void AmfWriter::WriteU29(std::uint32_t value) {
  if (value <= 0x7F) {
    WriteUInt8(value);
  } else if (value <= 0x3FFF) {
    // 300 is written as 82 2C.
    WriteUInt8((value >> 7) | 0x80);
    WriteUInt8(value & 0x7F);
  } else if (value <= 0x1FFFFF) {
    WriteUInt8((value >> 14) | 0x80);
    WriteUInt8(((value >> 7) & 0x7F) | 0x80);
    WriteUInt8(value & 0x7F);
  } else {
    // The last byte carries 8 bits, so the shifts are 22, 15 and 8 here: 0x200000 is written as 80
    // C0 80 00.
    WriteUInt8(((value >> 22) & 0x7F) | 0x80);
    WriteUInt8(((value >> 15) & 0x7F) | 0x80);
    WriteUInt8(((value >> 8) & 0x7F) | 0x80);
    WriteUInt8(value & 0xFF);
  }
}
