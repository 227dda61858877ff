// GUID with comparison, hashing and its registry text form
// ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") in both directions.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "winbase/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline bool operator<(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID IID_NULL = GUID_NULL;
inline constexpr GUID CLSID_NULL = GUID_NULL;

namespace winbase {
// "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" (upper-case hex, braces).
std::wstring GuidToString(REFGUID guid);
std::string GuidToStringA(REFGUID guid);
// Accepts the registry form with or without braces, any case. False on anything else.
bool GuidFromString(const std::wstring& text, GUID* guid);
bool GuidFromStringA(const std::string& text, GUID* guid);
}  // namespace winbase

// Win32-style entry points over the same conversion. StringFromGUID2 returns
// the characters written including the terminator, 0 when `max` is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int max);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<std::uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ b);
  }
};
