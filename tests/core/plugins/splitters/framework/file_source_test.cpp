// File Source (Async): loading local files, the stream subtype from the
// registered check bytes, and reads through its IAsyncReader.
#include <gtest/gtest.h>

#include <fstream>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/taskmem.h"
#include "core/plugins/splitters/framework/registration.h"
#include "dshow/filters/async_file_source.h"
#include "dshow/filters/file_type_detection.h"
#include "support/temp_dir.h"

namespace {

constexpr GUID kMpeg1System = com::GuidLiteral("{E436EB84-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID kMpeg2Program = com::GuidLiteral("{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}");
constexpr GUID kMpeg2Transport = com::GuidLiteral("{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
constexpr GUID kPva = com::GuidLiteral("{0E3A2342-F6E2-4C91-BDAE-87C71EAD0D63}");

// A value no check-byte case expects, so a failed Load cannot pass for MEDIASUBTYPE_NULL, the
// expected answer when nothing matches.
constexpr GUID kLoadFailed = com::GuidLiteral("{00000001-0000-0000-0000-000000000000}");

// The check bytes the MPEG splitter module registers.
void RegisterMpegCheckBytes() {
  // Both lists carry no length: nullptr marks the end, so an empty list still holds that one
  // entry.
  const LPCWSTR none[] = {nullptr};
  // A pattern is a run of offset, count, mask, value groups in hex. The fifth mask byte F1 keeps
  // the high nibble and the lowest bit, so this pattern wants 0x21 there.
  RegisterSourcePattern(CLSID_AsyncReader, kMpeg1System,
                        L"0,16,FFFFFFFFF100010001800001FFFFFFFF,000001BA2100010001800001000001BB", none);
  // Mask C0 keeps the top two bits of the fifth byte: 0x44 & 0xC0 is 0x40 and matches, while the
  // 0x21 of an MPEG-1 pack gives 0x00 and does not.
  RegisterSourcePattern(CLSID_AsyncReader, kMpeg2Program, L"0,5,FFFFFFFFC0,000001BA40", none);
  RegisterSourcePattern(CLSID_AsyncReader, kPva, L"0,8,fffffc00ffe00000,4156000055000000", none);
  // Each string is an alternative, and all groups within one must match. The first wants 0x47 at
  // 0, 188 and 376; the second is the same test at a spacing of 192, starting at 4. An empty mask
  // compares whole bytes.
  const LPCWSTR transport[] = {L"0,1,,47,188,1,,47,376,1,,47", L"4,1,,47,196,1,,47,388,1,,47",
                               L"0,4,,54467263,1660,1,,47", nullptr};
  RegisterSourcePatterns(CLSID_AsyncReader, kMpeg2Transport, transport, none);
}

std::vector<BYTE> WithBytesAt(std::size_t size,
                              std::initializer_list<std::pair<std::size_t, std::vector<BYTE>>> parts) {
  // The filler 0x11 is no sync byte or start code, so only the placed parts can match. Each part
  // must fit inside size, because the copy does not grow the vector.
  std::vector<BYTE> bytes(size, 0x11);
  for (const auto& [offset, part] : parts) std::copy(part.begin(), part.end(), bytes.begin() + offset);
  return bytes;
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be up before CoCreateInstance. A failed assertion below skips the test body, but
    // TearDown still runs.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              S_OK);
    ASSERT_EQ(filter.QueryInterface(&source), S_OK);
  }
  void TearDown() override {
    // Members are destroyed only after TearDown, so both interfaces are released here, while COM
    // is still initialised.
    source.Release();
    filter.Release();
    CoUninitialize();
  }
  std::wstring Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const auto path = dir / name;
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a filter opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.wstring();
  }
  // The output type of a fresh filter over the file.
  GUID SubtypeOf(const std::wstring& path) {
    // A filter takes only one file, so each call needs its own instance and leaves the fixture's
    // filter unloaded.
    CComPtr<IBaseFilter> other;
    CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&other));
    CComPtr<IFileSourceFilter> load;
    other.QueryInterface(&load);
    if (load->Load(path.c_str(), nullptr) != S_OK) return kLoadFailed;
    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE type{};
    // The name and the type's format block belong to the caller, hence the two frees below.
    load->GetCurFile(&name, &type);
    CoTaskMemFree(name);
    const GUID subtype = type.subtype;
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    FreeMediaType(type);
    return subtype;
  }
  CComPtr<IAsyncReader> Reader() {
    CComPtr<IPin> pin;
    CComPtr<IEnumPins> pins;
    // The filter itself refuses IAsyncReader, so it is asked of the first pin. Without a pin the
    // result is null, which the caller must check.
    filter->EnumPins(&pins);
    pins->Next(1, &pin, nullptr);
    CComPtr<IAsyncReader> reader;
    if (pin) pin.QueryInterface(&reader);
    return reader;
  }

  orvatest::TempDir dir{"filesource"};
  CComPtr<IBaseFilter> filter;
  CComPtr<IFileSourceFilter> source;
};

TEST_F(FileSourceTest, CheckBytesPickTheSubtype) {
  RegisterMpegCheckBytes();
  const std::vector<BYTE> tsPacket = [] {
    std::vector<BYTE> packet(188, 0xFF);
    packet[0] = 0x47;
    return packet;
  }();
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    GUID subtype;
  };
  // Sizes matter as much as content: 600 bytes reach the third sync at 376 or 388, 2000 reach the
  // one at 1660, but 300 end before 376, so two good syncs are not enough. The MP4 bytes match no
  // registered pattern.
  const Case cases[] = {
      {"transport 188", WithBytesAt(600, {{0, {0x47}}, {188, {0x47}}, {376, {0x47}}}), kMpeg2Transport},
      {"transport 192", WithBytesAt(600, {{4, {0x47}}, {196, {0x47}}, {388, {0x47}}}), kMpeg2Transport},
      {"transport TFrc", WithBytesAt(2000, {{0, {'T', 'F', 'r', 'c'}}, {1660, {0x47}}}), kMpeg2Transport},
      {"program", WithBytesAt(100, {{0, {0, 0, 1, 0xBA, 0x44}}}), kMpeg2Program},
      {"MPEG-1 system", WithBytesAt(100, {{0, {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1, 0, 0, 1, 0xBB}}}),
       kMpeg1System},
      {"PVA", WithBytesAt(100, {{0, {'A', 'V', 2, 7, 0x55, 0x10, 0, 10}}}), kPva},
      {"MP4", WithBytesAt(100, {{0, {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}}}), MEDIASUBTYPE_NULL},
      {"transport cut before the third sync", WithBytesAt(300, {{0, {0x47}}, {188, {0x47}}}), MEDIASUBTYPE_NULL},
  };
  // The names f0, f1 and so on have no extension, so only the content can pick the subtype.
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(SubtypeOf(Write("f" + std::to_string(n++), c.bytes)), c.subtype) << c.what;
  }
}

TEST_F(FileSourceTest, TheExtensionEntryIsTheFallback) {
  SetClassesRootValue(L"Media Type\\Extensions", L".tsx", L"Subtype", L"{E06D8023-DB46-11CF-B4D1-00805F6CBBEA}");
  // Ten zero bytes match none of the check bytes, which leaves the extension to decide; .bin shows
  // the result without an entry.
  EXPECT_EQ(SubtypeOf(Write("clip.tsx", std::vector<BYTE>(10, 0))), kMpeg2Transport);
  EXPECT_EQ(SubtypeOf(Write("clip.bin", std::vector<BYTE>(10, 0))), MEDIASUBTYPE_NULL);
}

TEST_F(FileSourceTest, CheckBytePatternsAreParsedSafely) {
  const std::vector<BYTE> file = {0x47, 0x10, 0x20, 0x30};
  const CheckByteReader read = [&](std::int64_t offset, int count, BYTE* bytes) {
    // Any read outside the four bytes fails the test, so MatchesCheckBytes must check offset and
    // count against the size before it calls the reader.
    if (offset < 0 || offset + count > static_cast<std::int64_t>(file.size())) {
      ADD_FAILURE() << "read outside the file at " << offset;
      return false;
    }
    std::copy(file.begin() + offset, file.begin() + offset + count, bytes);
    return true;
  };
  struct Case {
    const wchar_t* pattern;
    bool matches;
  };
  // With mask FF0F, 47 10 becomes 47 00 and matches. Negative offsets count from the end: -1 is
  // byte 3, while -5 falls before the start. "3,2" would run one byte past the end, and half a
  // byte, an incomplete group or an offset too large for 64 bits gives no match.
  for (const Case& c : {Case{L"0,1,,47", true}, Case{L"0,2,FF0F,4700", true}, Case{L"-1,1,,30", true},
                        Case{L"0,1,,47,3,1,,31", false}, Case{L"3,2,,3000", false}, Case{L"-5,1,,47", false},
                        Case{L"0,1,,4", false}, Case{L"0,1,,47,1", false}, Case{L"0,5000,,47", false},
                        Case{L"x,1,,47", false}, Case{L"99999999999999999999,1,,47", false}, Case{L"", false}}) {
    EXPECT_EQ(MatchesCheckBytes(c.pattern, static_cast<std::int64_t>(file.size()), read), c.matches) << c.pattern;
  }
}

TEST_F(FileSourceTest, LoadFailuresSayWhy) {
  std::filesystem::create_directories(dir / "folder");
  struct Case {
    std::wstring name;
    HRESULT expected;
  };
  // All cases share one filter: a failed Load must not use up its single load, or later cases
  // would return E_UNEXPECTED instead of their own error.
  for (const Case& c : {Case{(dir / "missing.ts").wstring(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                        Case{(dir / "no/such/folder.ts").wstring(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
                        Case{(dir / "folder").wstring(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
                        Case{L"http://127.0.0.1/clip.ts", INET_E_UNKNOWN_PROTOCOL},
                        Case{L"file://server/share/clip.ts", HRESULT_FROM_WIN32(53)}}) {
    EXPECT_EQ(source->Load(c.name.c_str(), nullptr), c.expected) << std::string(c.name.begin(), c.name.end());
  }
  void* reader = nullptr;
  EXPECT_EQ(filter->QueryInterface(IID_IAsyncReader, &reader), E_NOINTERFACE);  // the pin offers it
  LPOLESTR name = nullptr;
  EXPECT_EQ(source->GetCurFile(&name, nullptr), E_FAIL);
}

TEST_F(FileSourceTest, ReadsThroughTheOutputPin) {
  std::vector<BYTE> bytes(1000);
  // The factor 7 makes neighbouring bytes differ, so a read from a wrong offset shows: byte 900 is
  // 156 and byte 999 is 81.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
  const std::wstring path = Write("data bin.raw", bytes);
  // The space in the file name is written as %20, so Load has to decode the URL to find the file,
  // yet GetCurFile returns the text as it was given.
  std::string url = "file://" + (dir / "data%20bin.raw").string();
  ASSERT_EQ(source->Load(std::wstring(url.begin(), url.end()).c_str(), nullptr), S_OK);
  LPOLESTR name = nullptr;
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), std::wstring(url.begin(), url.end()));
  CoTaskMemFree(name);

  CComPtr<IAsyncReader> reader = Reader();
  ASSERT_TRUE(reader);
  LONGLONG total = 0, available = 0;
  ASSERT_EQ(reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, 1000);
  EXPECT_EQ(available, 1000);
  std::vector<BYTE> out(100, 0);
  // 900 + 100 ends exactly at the length of 1000, which still counts as a full read.
  ASSERT_EQ(reader->SyncRead(900, 100, out.data()), S_OK);
  EXPECT_EQ(out[0], bytes[900]);
  // Only 50 of the 100 bytes exist from 950 on; they are delivered all the same, so out[49] is the
  // file's last byte.
  EXPECT_EQ(reader->SyncRead(950, 100, out.data()), S_FALSE);  // past the end
  EXPECT_EQ(out[49], bytes[999]);
  EXPECT_EQ(reader->SyncRead(1000, 1, out.data()), S_FALSE);
  EXPECT_EQ(reader->Request(nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(reader->WaitForNext(0, nullptr, nullptr), E_NOTIMPL);
  // Reads are refused from BeginFlush until EndFlush, after which the same read works again.
  EXPECT_EQ(reader->BeginFlush(), S_OK);
  EXPECT_EQ(reader->SyncRead(0, 1, out.data()), VFW_E_WRONG_STATE);
  EXPECT_EQ(reader->EndFlush(), S_OK);
  EXPECT_EQ(reader->SyncRead(0, 1, out.data()), S_OK);
  EXPECT_EQ(source->Load(path.c_str(), nullptr), E_UNEXPECTED);  // one file per filter
}

}  // namespace
