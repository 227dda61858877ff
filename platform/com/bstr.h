// BSTR: a wide string with its length in front, as automation passes text.
//
// The pointer points at the text; the 32-bit length in bytes sits just before
// it and a terminator follows it, so a BSTR reads as a plain wide C string
// too, but may hold null characters inside. A null BSTR means the empty text.
// Every BSTR of the process is allocated and freed here (one allocator), so a
// BSTR made by one module may be freed by another.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "winbase/types.h"

using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

// Null for a null text or when out of memory.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters copied from `text` (null characters included); with a
// null `text` they are zero. Null when out of memory.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `length` bytes copied from `bytes` (zero with null `bytes`), then a
// terminator; SysStringByteLen tells `length`.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// Replaces *bstr with a copy of `text` (null text: a null BSTR) and frees the
// old one; `text` may point into the old one. FALSE, with *bstr unchanged,
// when out of memory or `bstr` is null.
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
// Null is allowed.
void SysFreeString(BSTR bstr);
// Characters (bytes / sizeof(OLECHAR)), 0 for null.
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// Owns one BSTR, for C++ code: frees it when it goes, copies it when copied.
class CComBSTR {
 public:
  CComBSTR() = default;
  explicit CComBSTR(const OLECHAR* text) : m_str(SysAllocString(text)) {}
  // Keeps null characters inside the text.
  explicit CComBSTR(std::wstring_view text)
      : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(std::exchange(other.m_str, nullptr)) {}
  ~CComBSTR() { SysFreeString(m_str); }
  CComBSTR& operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) Attach(other.Copy());  // operator& is taken
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) Attach(std::exchange(other.m_str, nullptr));
    return *this;
  }

  operator BSTR() const { return m_str; }
  UINT Length() const { return SysStringLen(m_str); }
  // The text, null characters included; empty for a null BSTR.
  std::wstring_view View() const { return {m_str ? m_str : L"", Length()}; }

  // A new BSTR with the same text, for the caller to free (null for null).
  BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, Length()) : nullptr; }
  // Takes over `bstr`, freeing the one held.
  void Attach(BSTR bstr) { SysFreeString(std::exchange(m_str, bstr)); }
  // Gives up the BSTR held without freeing it.
  BSTR Detach() { return std::exchange(m_str, nullptr); }
  // For out parameters: frees the BSTR held and gives its address.
  BSTR* operator&() {
    Attach(nullptr);
    return &m_str;
  }

  BSTR m_str = nullptr;
};
