// Helpers of the RTMP protocol tests: golden bytes written as hex and text,
// and a capture of the debug log.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "support/temp_dir.h"
#include "winbase/types.h"

namespace rtmptest {

// One piece of golden bytes: hex digits (blanks ignored), or text taken as it is.
struct Piece {
  Piece() = default;
  Piece(std::vector<BYTE> raw) : bytes(std::move(raw)) {}  // NOLINT: plain bytes are a piece too
  static Piece Hex(std::string_view digits);
  static Piece Text(std::string_view text);
  std::vector<BYTE> bytes;
};
inline Piece H(std::string_view digits) { return Piece::Hex(digits); }
inline Piece T(std::string_view text) { return Piece::Text(text); }
std::vector<BYTE> Bytes(std::initializer_list<Piece> pieces);

// Lower-case hex with a blank between bytes, for readable failure messages.
std::string ToHex(const std::vector<BYTE>& bytes);
std::vector<BYTE> PacketBytes(const MediaPacketPtr& packet);

// AMF0 pieces spelled out, for bodies too long to write as plain hex.
Piece AmfString(std::string_view text);  // 02, length, text
Piece AmfName(std::string_view name);    // length, name
Piece AmfNumber(double value);           // 00 and the double

// Sends the module's debug log, every category at level 9, to a file for the
// capture's life.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const;
  bool Contains(std::string_view text) const { return Text().find(text) != std::string::npos; }

 private:
  orvatest::TempDir dir_{"orva-rtmp-log"};
};

}  // namespace rtmptest
