/*
 * Converts between UTF-8 and UTF-32 one character at a time, and compares strings by folded
 * characters. DecodeUtf8 and EncodeUtf8 hold the encoding rules; the string helpers and the two
 * Win32 conversions loop over them, so bad input is replaced alike on both routes. The case-blind
 * comparisons share CompareFolded and differ in the fold they pass and in how they bound their
 * views. The one object kept between calls is the locale behind non-ASCII case mapping, created on
 * first use.
 */
#include "winbase/text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include <locale.h>
#include <wctype.h>

#include "winbase/error.h"
#include "winbase/hresult.h"

namespace {

bool IsScalarValue(wchar_t ch) {
  // The unsigned cast turns a negative wchar_t into a huge value, so the single upper bound
  // rejects it too.
  auto v = static_cast<std::uint32_t>(ch);
  return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

bool IsUtf8CodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

// 0 can mean failure because a successful conversion has at least one source unit and so counts at
// least 1.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Created once, on the first call, and kept for the life of the process. The result is null if the
// locale cannot be made, so callers test it before use.
locale_t UnicodeCtype() {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return unicode;
}

std::uint32_t FoldWide(wchar_t c) { return static_cast<std::uint32_t>(winbase::ToLowerInvariant(c)); }

// Going through unsigned char places bytes from 0x80 up after ASCII instead of making them
// negative.
std::uint32_t FoldNarrow(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b;
}

// The first differing folded character decides; if there is none, the shorter text sorts first.
// "ab" against "ABC" matches over two characters and gives -1.
template <typename Char, typename Fold>
int CompareFolded(std::basic_string_view<Char> a, std::basic_string_view<Char> b, Fold fold) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    std::uint32_t x = fold(a[i]);
    std::uint32_t y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

namespace winbase {

// Each trail byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC. The first
// byte is read without a bounds check, hence the precondition on pos.
wchar_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  auto lead = static_cast<unsigned char>(text[pos++]);
  if (lead < 0x80) return lead;

  // Allowed range of the first trail byte excludes overlong forms, surrogates
  // and code points above U+10FFFF; later trail bytes are always 80..BF.
  int trailCount;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::uint32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailCount = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailCount = 2;
    cp = lead & 0x0F;
    // Without these limits E0 9F BF would give 0x7FF, which fits in two bytes, and ED A0 80 would
    // give the surrogate 0xD800.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailCount = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray trail byte, C0, C1 or F5..FF cannot start a character; only that one byte is
    // consumed.
    return kReplacementChar;
  }

  for (int i = 0; i < trailCount; ++i) {
    if (pos >= text.size()) return kReplacementChar;
    auto trail = static_cast<unsigned char>(text[pos]);
    // The offending byte is not consumed, so it is decoded next as a lead: E2 41 gives U+FFFD and
    // then 'A'.
    if (trail < low || trail > high) return kReplacementChar;
    cp = (cp << 6) | (trail & 0x3F);
    ++pos;
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<wchar_t>(cp);
}

std::size_t EncodeUtf8(wchar_t ch, char out[4]) {
  // Replacing first means the branches below see only scalar values, and a bad one takes the
  // three-byte form.
  std::uint32_t v = IsScalarValue(ch) ? static_cast<std::uint32_t>(ch) : kReplacementChar;
  if (v < 0x80) {
    out[0] = static_cast<char>(v);
    return 1;
  }
  if (v < 0x800) {
    out[0] = static_cast<char>(0xC0 | (v >> 6));
    out[1] = static_cast<char>(0x80 | (v & 0x3F));
    return 2;
  }
  if (v < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (v >> 12));
    out[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (v & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (v >> 18));
  out[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (v & 0x3F));
  return 4;
}

std::size_t CompleteUtf8Length(std::string_view text) {
  std::size_t n = text.size();
  // Looks back at most four bytes, the longest sequence, for the last byte that is not a trail
  // byte.
  for (std::size_t back = 1; back <= std::min<std::size_t>(n, 4); ++back) {
    auto b = static_cast<unsigned char>(text[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // trail byte: look further back for its lead
    std::size_t sequence = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // For 61 E2 82 the lead E2 is found at back 2 but needs 3 bytes, so the result is 1; with AC
    // added it is complete and all 4 bytes stay.
    return sequence > back ? n - back : n;
  }
  // Reached for empty text or when the last bytes are all trail bytes: there is no lead to cut at,
  // so nothing is dropped.
  return n;
}

std::string ToNarrow(std::wstring_view text) {
  std::string result;
  result.reserve(text.size());
  char bytes[4];
  // EncodeUtf8 runs while the arguments are evaluated, so bytes is filled before append reads it.
  for (wchar_t ch : text) result.append(bytes, EncodeUtf8(ch, bytes));
  return result;
}

std::wstring ToWide(std::string_view text) {
  std::wstring result;
  // Each character uses up at least one byte, so the byte count is an upper bound on the result's
  // length.
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) result.push_back(DecodeUtf8(text, pos));
  return result;
}

wchar_t ToLowerInvariant(wchar_t ch) {
  if (ch >= L'A' && ch <= L'Z') return static_cast<wchar_t>(ch - L'A' + L'a');
  // ASCII never touches the locale, and without one other characters come back unchanged.
  if (static_cast<std::uint32_t>(ch) < 0x80 || UnicodeCtype() == static_cast<locale_t>(nullptr)) return ch;
  return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(ch), UnicodeCtype()));
}

wchar_t ToUpperInvariant(wchar_t ch) {
  if (ch >= L'a' && ch <= L'z') return static_cast<wchar_t>(ch - L'a' + L'A');
  if (static_cast<std::uint32_t>(ch) < 0x80 || UnicodeCtype() == static_cast<locale_t>(nullptr)) return ch;
  return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(ch), UnicodeCtype()));
}

int CompareNoCase(std::wstring_view a, std::wstring_view b) { return CompareFolded(a, b, FoldWide); }

}  // namespace winbase

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int cbSrc, LPWSTR dst, int cchDst) {
  if (!IsUtf8CodePage(codePage) || src == nullptr || cbSrc == 0 || cbSrc < -1 || cchDst < 0 ||
      (dst == nullptr && cchDst != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Adding 1 takes in the terminator, which is then decoded and counted like any character. With
  // an explicit length the output is terminated only if the source range holds a NUL.
  std::string_view text(src, cbSrc == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(cbSrc));
  int written = 0;
  for (std::size_t pos = 0; pos < text.size(); ++written) {
    wchar_t ch = winbase::DecodeUtf8(text, pos);
    if (cchDst == 0) continue;
    // Fails only when a character is left over after the buffer is full, so an exact fit succeeds.
    // "abc" with -1 needs 4; given 3, it stores all three letters and then fails.
    if (written == cchDst) return Fail(ERROR_INSUFFICIENT_BUFFER);
    dst[written] = ch;
  }
  return written;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int cchSrc, LPSTR dst, int cbDst, LPCSTR,
                        BOOL* usedDefault) {
  if (!IsUtf8CodePage(codePage) || src == nullptr || cchSrc == 0 || cchSrc < -1 || cbDst < 0 ||
      (dst == nullptr && cbDst != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::wstring_view text(src, cchSrc == -1 ? std::wcslen(src) + 1 : static_cast<std::size_t>(cchSrc));
  bool replaced = false;
  std::size_t written = 0;
  char bytes[4];
  for (wchar_t ch : text) {
    // A U+FFFD already in the source is a valid scalar value and does not count as replaced.
    replaced = replaced || !IsScalarValue(ch);
    std::size_t count = winbase::EncodeUtf8(ch, bytes);
    // The size of a whole answer must fit the int result.
    if (written + count > static_cast<std::size_t>(cbDst == 0 ? INT_MAX : cbDst)) {
      // Checked before the copy, so no character is ever split at the buffer's end. *usedDefault
      // is left untouched on this path.
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (cbDst != 0) std::memcpy(dst + written, bytes, count);
    written += count;
  }
  if (usedDefault != nullptr) *usedDefault = replaced ? TRUE : FALSE;
  return static_cast<int>(written);
}

int _wcsicmp(const wchar_t* a, const wchar_t* b) {
  if (a == nullptr || b == nullptr) return INT_MAX;
  return winbase::CompareNoCase(a, b);
}

int _stricmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return INT_MAX;
  return CompareFolded(std::string_view(a), std::string_view(b), FoldNarrow);
}

// wcsnlen stops at the terminator or at count, so an array of count characters needs no
// terminator. A count of 0 compares two empty views and gives 0.
int _wcsnicmp(const wchar_t* a, const wchar_t* b, std::size_t count) {
  if (a == nullptr || b == nullptr) return INT_MAX;
  return winbase::CompareNoCase({a, wcsnlen(a, count)}, {b, wcsnlen(b, count)});
}

int _strnicmp(const char* a, const char* b, std::size_t count) {
  if (a == nullptr || b == nullptr) return INT_MAX;
  return CompareFolded(std::string_view(a, strnlen(a, count)), std::string_view(b, strnlen(b, count)),
                       FoldNarrow);
}
