/*
 * Writes and removes the HKEY_CLASSES_ROOT entries that tie a stream's check bytes to a source
 * filter, and copies the bitmap header out of a video format block. A registration builds its key
 * from MEDIATYPE_Stream and the subtype, writes the patterns and the filter there, and then
 * deletes the entries that would take precedence. The two registry helpers open and close their
 * own handle, so calls share no state. A registration drops their results, so one failed step does
 * not stop the next.
 */
#include "core/plugins/splitters/framework/registration.h"

#include <cstddef>
#include <cstring>
#include <cwchar>

#include "winbase/guid.h"

namespace {

constexpr wchar_t kMediaTypeKey[] = L"Media Type";
constexpr wchar_t kExtensionsKey[] = L"Media Type\\Extensions";

std::wstring PatternKey(REFGUID majorType, REFGUID subtype) {
  return std::wstring(kMediaTypeKey) + L"\\" + GuidText(majorType) + L"\\" + GuidText(subtype);
}

// Steps 2 and 3 of a pattern registration: the subtype without major type and
// the extensions' own entries would override the patterns.
void RemoveOverridingEntries(REFGUID subtype, const LPCWSTR* extensions) {
  DeleteClassesRootKey((std::wstring(kMediaTypeKey) + L"\\" + GuidText(GUID_NULL)).c_str(), GuidText(subtype).c_str());
  for (const LPCWSTR* extension = extensions; extension && *extension; ++extension) {
    DeleteClassesRootKey(kExtensionsKey, *extension);
  }
}

}  // namespace

bool DeleteClassesRootKey(LPCWSTR key, LPCWSTR subKey) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) return false;
  // Without a sub key the result only tells whether `key` could be opened. RegDeleteKeyW refuses a
  // key that still has sub keys.
  const bool deleted = !subKey || RegDeleteKeyW(opened, subKey) == ERROR_SUCCESS;
  RegCloseKey(opened);
  return deleted;
}

bool SetClassesRootValue(LPCWSTR key, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value) {
  std::wstring path = key ? key : L"";
  if (subKey) path += std::wstring(L"\\") + subKey;
  HKEY created = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &created, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool set = true;
  if (value) {
    // REG_SZ data is sized in bytes and includes the terminating null: the text "0" takes 4 bytes
    // with 2-byte characters.
    const auto bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    set = RegSetValueExW(created, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes) == ERROR_SUCCESS;
  }
  RegCloseKey(created);
  return set;
}

void RegisterSourcePattern(REFCLSID source, REFGUID subtype, LPCWSTR pattern, const LPCWSTR* extensions) {
  const LPCWSTR patterns[] = {pattern, nullptr};
  RegisterSourcePatterns(source, subtype, patterns, extensions);
}

void RegisterSourcePatterns(REFCLSID source, REFGUID subtype, const LPCWSTR* patterns, const LPCWSTR* extensions) {
  const std::wstring key = PatternKey(MEDIATYPE_Stream, subtype);
  int index = 0;
  for (const LPCWSTR* pattern = patterns; pattern && *pattern; ++pattern, ++index) {
    SetClassesRootValue(key.c_str(), nullptr, std::to_wstring(index).c_str(), *pattern);
  }
  SetClassesRootValue(key.c_str(), nullptr, L"Source Filter", GuidText(source).c_str());
  RemoveOverridingEntries(subtype, extensions);
}

std::wstring GuidText(REFGUID guid) { return winbase::GuidToString(guid); }

bool ExtractBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header) {
  if (!type || !header) return false;
  std::memset(header, 0, sizeof(*header));
  std::size_t offset = 0;
  std::size_t structureSize = 0;
  if (type->formattype == FORMAT_VideoInfo) {
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    structureSize = sizeof(VIDEOINFOHEADER);
  } else if (type->formattype == FORMAT_MPEGVideo) {
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    // The sequence header at the end varies in length, so only the part before it must be present.
    // MPEG1VIDEOINFO begins with a VIDEOINFOHEADER, which is why that type's offset applies.
    structureSize = offsetof(MPEG1VIDEOINFO, bSequenceHeader);
  } else if (type->formattype == FORMAT_VideoInfo2) {
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    structureSize = sizeof(VIDEOINFOHEADER2);
  } else if (type->formattype == FORMAT_MPEG2Video) {
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    structureSize = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
  } else {
    return false;
  }
  // bmiHeader lies inside the first structureSize bytes in all four cases, so this check also
  // covers the copy below.
  if (!type->pbFormat || type->cbFormat < structureSize) return false;
  std::memcpy(header, type->pbFormat + offset, sizeof(*header));
  return true;
}
