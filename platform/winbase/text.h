// Text conversion between wide text (wchar_t, UTF-32) and narrow text (UTF-8,
// which is also the "ANSI code page"), and comparison without regard to case.
// Conversions never throw: an invalid UTF-8 sequence or an invalid code point
// becomes U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "winbase/types.h"

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

namespace winbase {

inline constexpr wchar_t kReplacementChar = 0xFFFD;

std::string ToNarrow(std::wstring_view text);
std::wstring ToWide(std::string_view text);

// Decodes the character that starts at text[pos] (pos < text.size()) and moves
// pos past it. An invalid sequence gives U+FFFD and moves pos past its longest
// valid start (at least one byte), so decoding always makes progress.
wchar_t DecodeUtf8(std::string_view text, std::size_t& pos);
// Writes the UTF-8 bytes of ch (U+FFFD when ch is no Unicode scalar value)
// into out and returns their count (1 to 4).
std::size_t EncodeUtf8(wchar_t ch, char out[4]);
// The length of text without a multi-byte sequence cut off at its end, so
// that text cut to a byte count can be ended on a character boundary.
std::size_t CompleteUtf8Length(std::string_view text);

// Case mapping by Unicode's rules, the same in every process whatever its
// locale (the global locale may change at any time; folded names order maps).
wchar_t ToLowerInvariant(wchar_t ch);
wchar_t ToUpperInvariant(wchar_t ch);

// <0, 0 or >0 as a sorts before, equals or sorts after b when both are lower-cased
// with ToLowerInvariant.
int CompareNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace winbase

// Both code pages mean UTF-8 here.
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

// Win32 conversions. cbSrc/cchSrc of -1 converts up to and including the
// terminator (which is then counted); an output count of 0 asks for the size
// needed; otherwise the result count is returned, or 0 with
// ERROR_INSUFFICIENT_BUFFER when it does not fit. Bad arguments (unknown code
// page, null source, a source count of 0 or below -1) give 0 with
// ERROR_INVALID_PARAMETER. The flags and defaultChar are ignored: invalid input
// always becomes U+FFFD; *usedDefault tells whether that happened.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst,
                        LPCSTR defaultChar, BOOL* usedDefault);

// C run-time comparisons without regard to case. The wide forms fold like
// CompareNoCase; the narrow forms fold ASCII letters only (other bytes compare
// as unsigned values). A null argument gives INT_MAX, which never means "equal".
int _wcsicmp(const wchar_t* a, const wchar_t* b);
int _stricmp(const char* a, const char* b);
int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count);
int _strnicmp(const char* a, const char* b, std::size_t count);
