// The registration helpers and the small utilities of the splitter framework.
#include "core/plugins/splitters/framework/registration.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "core/plugins/splitters/framework/splitter_utility.h"
#include "strmbase/graph_walk.h"
#include "strmbase/uuids.h"
#include "winbase/registry.h"

namespace {

constexpr GUID kSubtype = com::GuidLiteral("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
// The two GUIDs are the text of MEDIATYPE_Stream and of kSubtype, so a change to kSubtype must be
// made here too.
const std::wstring kPatternKey =
    L"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}";

// Gives nullopt when the key is missing, when only the value is, and when the data does not fit
// the buffer, since the query then fails.
std::optional<std::wstring> RootValue(const std::wstring& key, const wchar_t* name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return std::nullopt;
  wchar_t text[256] = {};
  // A registry string may be stored without its terminating null. Holding back the last zeroed
  // wchar_t keeps the text terminated whatever is read, up to 255 characters.
  DWORD bytes = sizeof(text) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG result = RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(opened);
  if (result != ERROR_SUCCESS) return std::nullopt;
  return std::wstring(text);
}

bool KeyExists(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

// The list ends at its null entry, and an entry's index becomes the name of its value: the first
// goes to L"0", the second to L"1", and the terminator writes no L"2".
TEST(SplitterRegistrationTest, TwoPatternsGiveValuesZeroAndOneAndOneSourceFilter) {
  const LPCWSTR patterns[] = {L"0,1,,47", L"4,1,,47", nullptr};
  const LPCWSTR noExtensions[] = {nullptr};
  RegisterSourcePatterns(CLSID_AsyncReader, kSubtype, patterns, noExtensions);
  EXPECT_EQ(RootValue(kPatternKey, L"0"), L"0,1,,47");
  EXPECT_EQ(RootValue(kPatternKey, L"1"), L"4,1,,47");
  EXPECT_FALSE(RootValue(kPatternKey, L"2"));
  EXPECT_EQ(RootValue(kPatternKey, L"Source Filter"), L"{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
}

// The keys are created first, so that their absence afterwards proves a removal. The .m2t key
// stays out of the list to show that the other extensions survive.
TEST(SplitterRegistrationTest, PatternRemovesTheSubtypeWithoutMajorTypeAndTheExtensions) {
  const std::wstring nullMajor =
      L"Media Type\\{00000000-0000-0000-0000-000000000000}\\{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}";
  ASSERT_TRUE(SetClassesRootValue(nullMajor.c_str(), nullptr, L"0", L"0,1,,47"));
  ASSERT_TRUE(SetClassesRootValue(L"Media Type\\Extensions", L".ts", L"Source Filter", L"{X}"));
  ASSERT_TRUE(SetClassesRootValue(L"Media Type\\Extensions", L".m2t", L"Source Filter", L"{X}"));

  const LPCWSTR extensions[] = {L".ts", nullptr};
  RegisterSourcePattern(CLSID_AsyncReader, kSubtype, L"0,1,,47", extensions);
  EXPECT_FALSE(KeyExists(nullMajor));
  EXPECT_FALSE(KeyExists(L"Media Type\\Extensions\\.ts"));
  EXPECT_TRUE(KeyExists(L"Media Type\\Extensions\\.m2t"));  // not named
  EXPECT_EQ(RootValue(kPatternKey, L"0"), L"0,1,,47");
}

TEST(SplitterRegistrationTest, AnEmptyExtensionListRemovesNoExtensionKey) {
  ASSERT_TRUE(SetClassesRootValue(L"Media Type\\Extensions", L".ts", L"Source Filter", L"{X}"));
  const LPCWSTR noExtensions[] = {nullptr};
  RegisterSourcePattern(CLSID_AsyncReader, kSubtype, L"0,1,,47", noExtensions);
  EXPECT_TRUE(KeyExists(L"Media Type\\Extensions\\.ts"));
  EXPECT_FALSE(DeleteClassesRootKey(L"Media Type\\No Such Key", L"x"));
}

TEST(SplitterRegistrationTest, GuidTextIsTheRegistryForm) {
  EXPECT_EQ(GuidText(MEDIATYPE_Stream), L"{E436EB83-524F-11CE-9F53-0020AF0BA770}");
}

// A media type of the format type with a block of `size` bytes whose bitmap header says 1920 x 1080.
CMediaType VideoTypeWithBlock(const GUID& formatType, std::size_t size, std::size_t headerOffset) {
  CMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.formattype = formatType;
  BYTE* block = type.AllocFormatBuffer(static_cast<ULONG>(size));
  std::memset(block, 0, size);
  // The header is written only where it fits whole, which keeps the copy inside the block. With
  // offset 48 it needs 88 bytes, so a 40-byte block stays all zero.
  if (headerOffset + sizeof(BITMAPINFOHEADER) <= size) {
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = 1920;
    header.biHeight = 1080;
    std::memcpy(block + headerOffset, &header, sizeof(header));
  }
  return type;
}

TEST(SplitterRegistrationTest, ExtractBitmapInfoHeaderByFormatTypeAndBlockSize) {
  struct Case {
    GUID format;
    std::size_t size;
    std::size_t offset;
    bool found;
  };
  // The MPEG rows end where the sequence header would begin, the shortest block that must be
  // accepted. The last row's block does hold a full header, so only its format type can cause the
  // refusal.
  const Case cases[] = {
      {FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER), 48, true},
      {FORMAT_MPEGVideo, offsetof(MPEG1VIDEOINFO, bSequenceHeader), 48, true},
      {FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2), 72, true},
      {FORMAT_MPEG2Video, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), 72, true},
      {FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2) - 1, 72, false},  // block cut short
      {FORMAT_VideoInfo, 40, 48, false},
      {FORMAT_WaveFormatEx, sizeof(VIDEOINFOHEADER), 48, false},
  };
  for (const Case& c : cases) {
    const CMediaType type = VideoTypeWithBlock(c.format, c.size, c.offset);
    BITMAPINFOHEADER header;
    // The 0xAB fill exposes an output left untouched: on failure width and height must read 0, so
    // the function has to clear the header as well as return false.
    std::memset(&header, 0xAB, sizeof(header));
    EXPECT_EQ(ExtractBitmapInfoHeader(&type, &header), c.found) << c.size;
    EXPECT_EQ(header.biWidth, c.found ? 1920 : 0);
    EXPECT_EQ(header.biHeight, c.found ? 1080 : 0);
  }
  BITMAPINFOHEADER header;
  EXPECT_FALSE(ExtractBitmapInfoHeader(nullptr, &header));
}

TEST(SplitterUtilityTest, MakeAACConfigBytes) {
  struct Case {
    int profile, rate, channels;
    BYTE first, second;
  };
  // The two bytes hold 5 bits of profile + 1, 4 bits of rate index, 4 bits of channel count and 3
  // zero bits. Profile 1 at 48000 Hz with 2 channels is 00010 0011 0010 000, which is 0x11 0x90.
  // The rates 92017 and 92016 straddle a threshold: the first gives index 0, the second index 1,
  // so a rate need not match a table entry exactly.
  for (const Case& c : {Case{1, 48000, 2, 0x11, 0x90}, Case{1, 44100, 2, 0x12, 0x10}, Case{1, 22050, 1, 0x13, 0x88},
                        Case{1, 92017, 2, 0x10, 0x10}, Case{1, 92016, 2, 0x10, 0x90}, Case{1, 8000, 6, 0x15, 0xB0},
                        Case{0, 7350, 1, 0x0D, 0x88}}) {
    BYTE out[2] = {};
    ASSERT_EQ(MakeAACConfig(out, c.profile, c.rate, c.channels), 2);
    EXPECT_EQ(out[0], c.first) << c.rate;
    EXPECT_EQ(out[1], c.second) << c.rate;
  }
}

TEST(SplitterUtilityTest, NullFilterAndPinGiveNothing) {
  EXPECT_EQ(GetFilterClassId(nullptr), GUID_NULL);
  EXPECT_EQ(GetPinOwner(nullptr), nullptr);
}

}  // namespace
