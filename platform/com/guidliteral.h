// GUIDs written as text in the source, parsed at compile time:
//   inline constexpr CLSID CLSID_Toy = com::GuidLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
// The braces are optional; a malformed text does not compile.
#pragma once

#include <cstddef>

#include "winbase/guid.h"

namespace com {
namespace guid_literal_detail {

constexpr unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  throw "GUID text: not a hex digit";  // reached only at compile time: a compile error
}

constexpr unsigned long long Hex(const char* text, std::size_t digits) {
  unsigned long long value = 0;
  for (std::size_t i = 0; i < digits; ++i) value = (value << 4) | HexDigit(text[i]);
  return value;
}

constexpr void ExpectDash(char c) {
  if (c != '-') throw "GUID text: a dash is missing";
}

}  // namespace guid_literal_detail

// N counts the terminator: 37 for "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", 39 with braces.
template <std::size_t N>
consteval GUID GuidLiteral(const char (&text)[N]) {
  static_assert(N == 37 || N == 39, "GUID text has the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX");
  using namespace guid_literal_detail;
  const char* s = text;
  if constexpr (N == 39) {
    if (text[0] != '{' || text[37] != '}') throw "GUID text: unbalanced braces";
    s = text + 1;
  }
  ExpectDash(s[8]);
  ExpectDash(s[13]);
  ExpectDash(s[18]);
  ExpectDash(s[23]);
  GUID guid{static_cast<DWORD>(Hex(s, 8)), static_cast<WORD>(Hex(s + 9, 4)), static_cast<WORD>(Hex(s + 14, 4)), {}};
  constexpr std::size_t kBytePositions[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(Hex(s + kBytePositions[i], 2));
  return guid;
}

}  // namespace com
