/*
 * Works out a file's stream subtype from the registry and takes the file's bytes through a
 * callback, so nothing here opens the file itself. Detection walks the subtype keys in enumeration
 * order and stops at the first one with a matching pattern; the extension entry is consulted when
 * none matches. Registry text is parsed strictly: a malformed field makes its group fail instead
 * of raising an error, and a key that cannot be opened counts as no result. No state is kept
 * between calls.
 */
#include "dshow/filters/file_type_detection.h"

#include <cwctype>
#include <optional>
#include <vector>

#include "strmbase/uuids.h"
#include "winbase/registry.h"

namespace {

std::wstring Trimmed(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Empty fields are kept, so "0,4,,52494646" gives four fields with an empty mask. Empty text still
// gives one empty field, so an empty pattern fails the multiple-of-four test in MatchesCheckBytes
// instead of matching every file.
std::vector<std::wstring> SplitFields(const std::wstring& pattern) {
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = pattern.find(L',', start);
    // For the last field comma is npos, and substr cuts the oversized count at the end of the
    // text.
    fields.push_back(Trimmed(pattern.substr(start, comma - start)));
    if (comma == std::wstring::npos) return fields;
    start = comma + 1;
  }
}

std::optional<std::int64_t> DecimalOf(const std::wstring& text) {
  // At most 18 characters keep the value below 10^18, so the multiplication below cannot overflow
  // 64 bits.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t i = 0;
  const bool negative = text[0] == L'-';
  if (negative) ++i;
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  return negative ? -value : value;
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// `count` bytes of hexadecimal text; empty text gives all bits set.
std::optional<std::vector<BYTE>> HexBytes(const std::wstring& text, int count, BYTE empty) {
  // The caller picks the fill: MatchesGroup passes 0xFF for an empty mask and 0 for an empty
  // value.
  if (text.empty()) return std::vector<BYTE>(static_cast<std::size_t>(count), empty);
  if (text.size() != static_cast<std::size_t>(count) * 2) return std::nullopt;
  std::vector<BYTE> bytes(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<BYTE>(high << 4 | low);
  }
  return bytes;
}

bool MatchesGroup(const std::wstring* fields, std::int64_t fileSize, const CheckByteReader& read) {
  const auto offset = DecimalOf(fields[0]);
  const auto count = DecimalOf(fields[1]);
  if (!offset || !count || *count <= 0 || *count > kMaxCheckBytes) return false;
  const auto mask = HexBytes(fields[2], static_cast<int>(*count), 0xFF);
  const auto value = HexBytes(fields[3], static_cast<int>(*count), 0);
  if (!mask || !value) return false;
  // In a file of 1000 bytes, offset -128 gives position 872.
  const std::int64_t at = *offset < 0 ? fileSize + *offset : *offset;
  // This also turns away files shorter than the count: the difference is then negative, while at
  // is not.
  if (at < 0 || at > fileSize - *count) return false;
  std::vector<BYTE> bytes(static_cast<std::size_t>(*count));
  if (!read(at, static_cast<int>(*count), bytes.data())) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The mask is applied to the file's byte and not to the value: with mask F0, byte 47 matches
    // value 40, while value 47 can never match.
    if ((bytes[i] & (*mask)[i]) != (*value)[i]) return false;
  }
  return true;
}

std::optional<std::wstring> TextValue(HKEY key, const wchar_t* name) {
  wchar_t text[1024];
  DWORD type = 0;
  // One character is held back for the terminator written below, since registry strings need not
  // be stored with one. A value too long for the rest fails the query and reads as absent.
  DWORD bytes = sizeof(text) - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  text[bytes / sizeof(wchar_t)] = 0;
  return std::wstring(text);
}

// Whether any of the subtype key's patterns "0", "1", ... matches.
bool SubtypeMatches(HKEY subtypeKey, std::int64_t fileSize, const CheckByteReader& read) {
  // The numbering has to be gapless: the first value that is missing, too long or not REG_SZ ends
  // the search.
  for (int index = 0;; ++index) {
    const auto pattern = TextValue(subtypeKey, std::to_wstring(index).c_str());
    if (!pattern) return false;
    if (MatchesCheckBytes(*pattern, fileSize, read)) return true;
  }
}

std::optional<GUID> SubtypeByPatterns(std::int64_t fileSize, const CheckByteReader& read) {
  const std::wstring majorKey = L"Media Type\\" + winbase::GuidToString(MEDIATYPE_Stream);
  HKEY major = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, majorKey.c_str(), 0, KEY_READ, &major) != ERROR_SUCCESS) return std::nullopt;
  std::optional<GUID> found;
  wchar_t name[64];
  for (DWORD index = 0; !found; ++index) {
    // RegEnumKeyExW overwrites this with the length of the name, so it is set again on every turn.
    DWORD chars = 64;
    if (RegEnumKeyExW(major, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    GUID subtype{};
    HKEY subtypeKey = nullptr;
    if (!winbase::GuidFromString(name, &subtype)) continue;
    if (RegOpenKeyExW(major, name, 0, KEY_READ, &subtypeKey) != ERROR_SUCCESS) continue;
    if (SubtypeMatches(subtypeKey, fileSize, read)) found = subtype;
    RegCloseKey(subtypeKey);
  }
  RegCloseKey(major);
  return found;
}

std::optional<GUID> SubtypeByExtension(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"/\\");
  const std::size_t dot = path.rfind(L'.');
  // A dot before the last separator belongs to a folder name: "a.b/clip" has no extension.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return std::nullopt;
  HKEY key = nullptr;
  const std::wstring keyName = L"Media Type\\Extensions\\" + path.substr(dot);
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  const auto text = TextValue(key, L"Subtype");
  RegCloseKey(key);
  GUID subtype{};
  if (!text || !winbase::GuidFromString(*text, &subtype)) return std::nullopt;
  return subtype;
}

}  // namespace

bool MatchesCheckBytes(const std::wstring& pattern, std::int64_t fileSize, const CheckByteReader& read) {
  const std::vector<std::wstring> fields = SplitFields(pattern);
  // MatchesGroup reads four fields from the pointer it gets, so an incomplete last group must be
  // refused before the loop.
  if (fields.size() % 4 != 0) return false;
  for (std::size_t group = 0; group < fields.size(); group += 4) {
    if (!MatchesGroup(&fields[group], fileSize, read)) return false;
  }
  return true;
}

GUID DetectStreamSubtype(const std::wstring& path, std::int64_t fileSize, const CheckByteReader& read) {
  if (const auto subtype = SubtypeByPatterns(fileSize, read)) return *subtype;
  if (const auto subtype = SubtypeByExtension(path)) return *subtype;
  return MEDIASUBTYPE_NULL;
}
