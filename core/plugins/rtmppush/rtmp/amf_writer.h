// Writes AMF0 values, the few AMF3 values that travel inside AMF0, and the
// big-endian integers of RTMP message bodies into a body that grows as needed,
// so a body never overflows. A value that AMF cannot carry (an AMF0 string of
// 65536 bytes or more, an AMF3 string beyond 2^28 - 1 bytes) is not written and
// marks the body failed; builders check Failed() and give up cleanly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "winbase/types.h"

// AMF0 type markers.
inline constexpr BYTE kAmf0Number = 0x00;
inline constexpr BYTE kAmf0Boolean = 0x01;
inline constexpr BYTE kAmf0String = 0x02;
inline constexpr BYTE kAmf0ObjectStart = 0x03;
inline constexpr BYTE kAmf0Null = 0x05;
inline constexpr BYTE kAmf0Undefined = 0x06;
inline constexpr BYTE kAmf0EcmaArray = 0x08;
inline constexpr BYTE kAmf0ObjectEnd = 0x09;
inline constexpr BYTE kAmf0SwitchToAmf3 = 0x11;

// AMF3 integers hold 29 bits.
inline constexpr std::int32_t kAmf3IntegerMin = -(1 << 28);
inline constexpr std::int32_t kAmf3IntegerMax = (1 << 28) - 1;

class AmfWriter {
 public:
  AmfWriter() = default;

  const std::vector<BYTE>& Bytes() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  // A value could not be encoded and was left out.
  bool Failed() const { return failed_; }

  // Big-endian integers of the given width (the low bits of `value`).
  void WriteUInt8(std::uint32_t value);
  void WriteUInt16(std::uint32_t value);
  void WriteUInt24(std::uint32_t value);
  void WriteUInt32(std::uint32_t value);
  void WriteBytes(std::string_view bytes);

  // AMF0.
  void WriteNumber(double value);
  void WriteBoolean(bool value);
  void WriteString(std::string_view text);
  // A property name: 16-bit length and the bytes, no marker.
  void WritePropertyName(std::string_view name);
  void WriteObjectStart() { WriteUInt8(kAmf0ObjectStart); }
  // 00 00 09; also ends an ECMA array.
  void WriteObjectEnd();
  void WriteNull() { WriteUInt8(kAmf0Null); }
  void WriteMarker(BYTE marker) { WriteUInt8(marker); }
  void WriteEcmaArrayStart(std::uint32_t count);

  // AMF3; `withSwitch` puts the AMF0 switch marker 0x11 first.
  void WriteAmf3Boolean(bool value, bool withSwitch);
  // False, with nothing written, for a value outside the 29-bit range.
  bool WriteAmf3Integer(std::int32_t value, bool withMarker, bool withSwitch);
  void WriteAmf3String(std::string_view text, bool withSwitch);
  // The string without its marker (a property name).
  void WriteAmf3StringBody(std::string_view text);
  // A number that an AMF3 integer cannot hold (inside AMF3 objects).
  void WriteAmf3Double(double value);
  // 0x0A, the traits byte (flags * 4 + 3, two bits of flags), 0x01 (no class name).
  void WriteAmf3ObjectStart(int flags, bool withSwitch);
  // The empty string that ends an AMF3 object's dynamic members.
  void WriteAmf3ObjectEnd() { WriteUInt8(0x01); }

 private:
  void WriteDoubleBits(double value);
  void WriteU29(std::uint32_t value);

  std::vector<BYTE> bytes_;
  bool failed_ = false;
};
