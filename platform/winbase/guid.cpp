/*
 * Converts GUIDs to and from their registry text. Formatting starts in the narrow form and the
 * wide form is widened from it, while both parsers end in GuidFromString, which checks length and
 * dashes before it reads any digit. The Win32-style functions at the end add null, size and brace
 * checks and turn failure into their own return codes.
 */
#include "winbase/guid.h"

#include <cstdio>

#include "winbase/hresult.h"

namespace winbase {
namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hex characters at `pos` into `out`.
bool ReadHex(const std::wstring& s, size_t pos, int digits, std::uint64_t* out) {
  // No bounds check here: the caller must ensure that pos + digits stays within s. On a bad digit,
  // out is left unwritten.
  std::uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(s[pos + i]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<unsigned>(h);
  }
  *out = v;
  return true;
}

}  // namespace

std::string GuidToStringA(REFGUID g) {
  // The text takes 38 characters and a terminator, 39 in all.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::wstring GuidToString(REFGUID guid) {
  std::string narrow = GuidToStringA(guid);
  return std::wstring(narrow.begin(), narrow.end());
}

bool GuidFromString(const std::wstring& text, GUID* guid) {
  std::wstring s = text;
  if (s.size() == 38) {
    if (s.front() != L'{' || s.back() != L'}') return false;
    s = s.substr(1, 36);
  }
  // The length test comes first so that the fixed indexes after it are in range.
  if (s.size() != 36 || s[8] != L'-' || s[13] != L'-' || s[18] != L'-' || s[23] != L'-') return false;
  std::uint64_t d1, d2, d3, v;
  if (!ReadHex(s, 0, 8, &d1) || !ReadHex(s, 9, 4, &d2) || !ReadHex(s, 14, 4, &d3)) return false;
  GUID g{static_cast<DWORD>(d1), static_cast<WORD>(d2), static_cast<WORD>(d3), {}};
  // Offsets of the Data4 byte pairs; the step from 21 to 24 skips the dash at 23.
  static const size_t kBytePos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s, kBytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<BYTE>(v);
  }
  *guid = g;
  return true;
}

bool GuidFromStringA(const std::string& text, GUID* guid) {
  return GuidFromString(std::wstring(text.begin(), text.end()), guid);
}

}  // namespace winbase

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int max) {
  std::wstring s = winbase::GuidToString(guid);
  if (!buffer || max < static_cast<int>(s.size()) + 1) return 0;
  s.copy(buffer, s.size());
  // copy() adds no terminator.
  buffer[s.size()] = 0;
  return static_cast<int>(s.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  std::wstring s(text);
  // CLSIDFromString requires the braces.
  if (s.size() != 38 || !winbase::GuidFromString(s, clsid)) return CO_E_CLASSSTRING;
  return S_OK;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
  if (!text || !iid) return E_INVALIDARG;
  std::wstring s(text);
  // Braces are required here too, since 38 characters pass only with them.
  if (s.size() != 38 || !winbase::GuidFromString(s, iid)) return E_INVALIDARG;
  return S_OK;
}
