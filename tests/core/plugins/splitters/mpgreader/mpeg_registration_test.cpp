// The MPEG splitter's registration: the check bytes File Source (Async)
// reads, and the ".ts" extension entry removed.
#include "core/plugins/splitters/mpgreader/mpeg_registration.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/plugins/splitters/framework/registration.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "strmbase/uuids.h"
#include "winbase/registry.h"

namespace {

// Gives nullopt when the key or the value can't be read, so a missing entry differs from an empty
// string.
std::optional<std::wstring> RootValue(const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  wchar_t text[256] = {};
  // Holding back one character keeps the zeroed last element as terminator, since registry strings
  // may be stored without one; text over 255 characters fails the query.
  DWORD bytes = sizeof(text) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(opened);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(text);
}

TEST(MpegRegistrationTest, CheckBytesAreWrittenAndTheTsExtensionRemoved) {
  // Planted first, so that its absence after registering proves a removal.
  SetClassesRootValue(L"Media Type\\Extensions\\.ts", nullptr, L"Source Filter",
                      L"{00000000-0000-0000-0000-000000000001}");
  RegisterMpegSourceTypes();
  EXPECT_FALSE(RootValue(L"Media Type\\Extensions\\.ts", L"Source Filter"));

  const std::wstring stream = L"Media Type\\" + GuidText(MEDIATYPE_Stream) + L"\\";
  // Patterns are groups of offset, length, mask and value, an empty mask comparing all bits:
  // "0,1,,47,188,1,,47,376,1,,47" wants 0x47 at 0, 188 and 376, and value "1" wants it at 4, 196
  // and 388, a stride of 192.
  const struct {
    GUID subtype;
    const wchar_t* value;
    const wchar_t* expected;
  } cases[] = {
      {MEDIASUBTYPE_MPEG1System, L"0", L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB"},
      {MEDIASUBTYPE_MPEG2_PROGRAM, L"0", L"0,5,FFFFFFFFC0,000001BA40"},
      {MEDIASUBTYPE_PVA, L"0", L"0,8,fffffc00ffe00000,4156000055000000"},
      {MEDIASUBTYPE_MPEG2_TRANSPORT, L"0", L"0,1,,47,188,1,,47,376,1,,47"},
      {MEDIASUBTYPE_MPEG2_TRANSPORT, L"1", L"4,1,,47,196,1,,47,388,1,,47"},
      {MEDIASUBTYPE_MPEG2_TRANSPORT, L"2", L"0,4,,54467263,1660,1,,47"},
  };
  for (const auto& c : cases) {
    const std::wstring key = stream + GuidText(c.subtype);
    // Compared as text, so hex case matters too.
    EXPECT_EQ(RootValue(key, c.value), std::optional<std::wstring>(c.expected));
    EXPECT_EQ(RootValue(key, L"Source Filter"), std::optional<std::wstring>(GuidText(CLSID_AsyncReader)));
  }
  // The loop has shown this key exists, so only a fourth pattern could fail here.
  EXPECT_FALSE(RootValue(stream + GuidText(MEDIASUBTYPE_MPEG2_TRANSPORT), L"3"));
  // One below MERIT_NORMAL (0x600000).
  EXPECT_EQ(kMpegSplitterMerit, 0x5FFFFFu);
}

}  // namespace
