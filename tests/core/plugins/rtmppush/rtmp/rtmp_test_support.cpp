#include "rtmp_test_support.h"

#include <bit>
#include <cctype>
#include <fstream>
#include <sstream>

#include "common/debuglog.h"
#include "common/debuglog_testing.h"

namespace rtmptest {

Piece Piece::Hex(std::string_view digits) {
  Piece piece;
  std::string pair;
  for (char c : digits) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    pair.push_back(c);
    if (pair.size() == 2) {
      piece.bytes.push_back(static_cast<BYTE>(std::stoi(pair, nullptr, 16)));
      pair.clear();
    }
  }
  return piece;
}

Piece Piece::Text(std::string_view text) {
  Piece piece;
  piece.bytes.assign(text.begin(), text.end());
  return piece;
}

std::vector<BYTE> Bytes(std::initializer_list<Piece> pieces) {
  std::vector<BYTE> bytes;
  for (const Piece& piece : pieces) bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
  return bytes;
}

std::string ToHex(const std::vector<BYTE>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (BYTE b : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 15]);
  }
  return text;
}

std::vector<BYTE> PacketBytes(const MediaPacketPtr& packet) {
  if (!packet) return {};
  return std::vector<BYTE>(packet->data, packet->data + packet->size);
}

Piece AmfString(std::string_view text) {
  Piece piece{{0x02, static_cast<BYTE>(text.size() >> 8), static_cast<BYTE>(text.size())}};
  piece.bytes.insert(piece.bytes.end(), text.begin(), text.end());
  return piece;
}

Piece AmfName(std::string_view name) {
  Piece piece{{static_cast<BYTE>(name.size() >> 8), static_cast<BYTE>(name.size())}};
  piece.bytes.insert(piece.bytes.end(), name.begin(), name.end());
  return piece;
}

Piece AmfNumber(double value) {
  Piece piece{{0x00}};
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8) piece.bytes.push_back(static_cast<BYTE>(bits >> shift));
  return piece;
}

LogCapture::LogCapture() {
  debuglog::ResetForTesting();
  orvaDbgSetLogFile((dir_.path() / "rtmp.log").wstring().c_str(), 9, nullptr);
  orvaDbgSetLevels(0xFF, 9);
}

LogCapture::~LogCapture() { debuglog::ResetForTesting(); }

std::string LogCapture::Text() const {
  std::ifstream file(dir_.path() / "rtmp.log", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace rtmptest
