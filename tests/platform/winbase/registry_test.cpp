/*
 * Tests registry calls whose keys and values are kept in text files, one for each root, in a
 * folder named by an environment variable. The fixture points that variable at a new temp folder,
 * so tests do not see each other's keys and can read or write the store file directly. Small
 * helpers carry the data: ScopedKey owns handles, SetValue and QueryValue move raw bytes, and
 * RunInChild lets a second process change the same store. The tests go from values, sizes and
 * enumeration through handles and access rights to the file format, sharing between processes and
 * a damaged file.
 */
#include "winbase/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<BYTE>;

// The type of v decides the length, 4 bytes for DWORD and 8 for ULONGLONG, in the machine's own
// byte order. Callers with a plain literal therefore name the type.
template <typename T>
Bytes NumberBytes(T v) {
  Bytes data(sizeof v);
  std::memcpy(data.data(), &v, sizeof v);
  return data;
}

// Wide text as REG_SZ data: its characters and, unless told otherwise, the terminator.
Bytes TextBytes(std::wstring text, bool terminated = true) {
  if (terminated) text.push_back(L'\0');
  // Registry sizes count bytes, not characters: with a four-byte wchar_t, terminated "abc" is 4
  // characters and 16 bytes.
  Bytes data(text.size() * sizeof(wchar_t));
  std::memcpy(data.data(), text.data(), data.size());
  return data;
}

// A file that cannot be opened gives an empty string, so a search in the result fails as an
// ordinary expectation. Binary mode keeps each byte, which the comparison with a damaged store
// needs.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. The temporary stream is closed at the end of the statement, so the text
// is on disk before the next registry call looks at it.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs body in a child process and returns its exit status (-1 when it did not exit).
int RunInChild(const std::function<int()>& body) {
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending output
  // and could print it a second time.
  std::fflush(nullptr);
  pid_t pid = fork();
  // _exit ends the child without running exit handlers or returning into the test. Expectations
  // failing in the child would not reach the parent, so bodies report through their result, of
  // which only the low 8 bits survive.
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// An open key that is closed when it goes out of scope.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    // The key stays null when nothing was opened or the open failed, and then there is nothing to
    // close.
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  // Gives a Reg call the place to store a new handle. Use it once for each object, since a second
  // result would replace the first handle without closing it.
  HKEY* put() { return &key_; }
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Also creates missing parent keys, and opens the key if it exists already. The disposition is not
// requested, so callers cannot tell the two apart.
LONG CreateKey(HKEY root, const wchar_t* path, ScopedKey& key, REGSAM access = KEY_ALL_ACCESS) {
  return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key.put(), nullptr);
}

// For an empty vector the size is 0 and the pointer may be null; the EmptyBinary case needs that
// to be accepted.
LONG SetValue(HKEY key, const wchar_t* name, DWORD type, const Bytes& data) {
  return RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

LONG SetDword(HKEY key, const wchar_t* name, DWORD value) { return SetValue(key, name, REG_DWORD, NumberBytes(value)); }

// The DWORD value root\path\name, or nothing.
std::optional<DWORD> GetDword(HKEY root, const wchar_t* path, const wchar_t* name) {
  // A null path reads from root itself. A missing key, a missing value and a value of another type
  // all give nothing, so use this only where the reason does not matter.
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(root, path, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

// The raw value as RegQueryValueExW gives it.
struct ReadValue {
  LONG result = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  Bytes data;
};

ReadValue QueryValue(HKEY key, const wchar_t* name) {
  ReadValue value;
  DWORD size = 0;
  // The first call has no buffer and only asks for type and size; the second fetches the data. The
  // final resize keeps as many bytes as the call reports. An error from either call ends up in
  // result.
  value.result = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
  if (value.result != ERROR_SUCCESS) return value;
  value.data.resize(size);
  value.result = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
  value.data.resize(size);
  return value;
}

// Every test gets its own registry folder.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("ORVA_REGISTRY_DIR");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    previousDir_ = previous ? previous : "";
    setenv("ORVA_REGISTRY_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // The override is state of the process, not of the folder. A test that stops between setting
    // and clearing it would leave HKEY_CLASSES_ROOT redirected for the tests after it.
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    setenv("ORVA_REGISTRY_DIR", previousDir_.c_str(), 1);
  }

  std::filesystem::path StoreFile(const char* root) const { return dir_ / (std::string(root) + ".reg"); }

  orvatest::TempDir dir_{"orva-registry-test"};

 private:
  std::string previousDir_;
};

// ---- values and names ----

struct TypedCase {
  const wchar_t* name;
  DWORD type;
  Bytes data;
};

// One list serves the child that writes and the parent that reads, so both sides agree on what is
// expected.
const std::vector<TypedCase>& TypedCases() {
  // NoScalar holds wide characters that are no Unicode scalar values: a lone surrogate, one above
  // 0x10FFFF and a negative one. Multi needs the explicit length 8 because its text contains
  // nulls; TextBytes adds a ninth character, so the list ends in two terminators. ShortDword has 3
  // bytes where its type wants 4 and must come back unpadded. The empty name is the key's default
  // value. The last name uses quotes, backslashes and brackets, which have a meaning in the store
  // file.
  static const std::vector<TypedCase> cases = {
      {L"Dword", REG_DWORD, NumberBytes<DWORD>(0xDEADBEEF)},
      {L"Qword", REG_QWORD, NumberBytes<ULONGLONG>(0x0123456789ABCDEFull)},
      {L"EmptyText", REG_SZ, TextBytes(L"")},
      {L"NonAscii", REG_SZ, TextBytes(L"Grüße, 世界 😀")},
      {L"Escapes", REG_SZ, TextBytes(L"quote \" backslash \\ percent % newline \n tab \t brace {}")},
      {L"NoScalar", REG_SZ,
       TextBytes(
           std::wstring{L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-5)})},
      {L"Binary", REG_BINARY, Bytes{0x00, 0x01, 0x7F, 0xFF}},
      {L"EmptyBinary", REG_BINARY, Bytes{}},
      {L"Expand", REG_EXPAND_SZ, TextBytes(L"%HOME%\\x")},
      {L"Multi", REG_MULTI_SZ, TextBytes(std::wstring(L"one\0two\0", 8))},
      {L"OtherType", 0x1234, Bytes{1, 2, 3}},
      {L"ShortDword", REG_DWORD, Bytes{1, 2, 3}},
      {L"", REG_SZ, TextBytes(L"default value")},
      {L"name \"with\" \\ and ] [", REG_DWORD, NumberBytes<DWORD>(7)},
  };
  return cases;
}

TEST_F(RegistryTest, TypedValuesWrittenByOneProcessReadBackExactlyByAnother) {
  // The parent makes no registry call in this test before the child ends, so what it reads later
  // must have come through the file. The percent sign and brackets in the key name test the
  // writing of key lines as well.
  int status = RunInChild([] {
    ScopedKey key;
    if (CreateKey(HKEY_CURRENT_USER, L"Software\\Typed 100% [x]", key) != ERROR_SUCCESS) return 1;
    for (const TypedCase& c : TypedCases()) {
      if (SetValue(key, c.name, c.type, c.data) != ERROR_SUCCESS) return 2;
    }
    return 0;
  });
  ASSERT_EQ(status, 0);

  ScopedKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Typed 100% [x]", 0, KEY_READ, key.put()), ERROR_SUCCESS);
  for (const TypedCase& c : TypedCases()) {
    SCOPED_TRACE(testing::Message() << "value " << testing::PrintToString(std::wstring(c.name)));
    ReadValue value = QueryValue(key, c.name);
    ASSERT_EQ(value.result, ERROR_SUCCESS);
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.data, c.data);
  }
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  ScopedKey created;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Orva\\MixedCase Ärger", created), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(created, L"TheValue", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(created, L"THEVALUE", 2), ERROR_SUCCESS);  // the same value

  ScopedKey opened;
  DWORD disposition = 0;
  // Ä and ä differ here as well, so matching must ignore case beyond ASCII.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\orva\\mixedcase äRGER", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, opened.put(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(GetDword(opened, nullptr, L"thevalue"), 2u);

  wchar_t name[64];
  DWORD chars = 64;
  ASSERT_EQ(RegEnumValueW(opened, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The second write changed the data but not the spelling, which stays as first given. That index
  // 1 is empty shows both writes went to one value.
  EXPECT_EQ(std::wstring(name), L"TheValue");
  EXPECT_EQ(RegEnumValueW(opened, 1, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  ScopedKey parent;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\ORVA", 0, KEY_READ, parent.put()), ERROR_SUCCESS);
  // The count is both input and output: the enumeration above replaced the capacity with a name
  // length, so it is set again.
  chars = 64;
  ASSERT_EQ(RegEnumKeyExW(parent, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"MixedCase Ärger");
}

TEST_F(RegistryTest, RootsAreSeparateFilesInTheRegistryFolder) {
  // Each root gets the same path and value name with another number. If two roots shared storage,
  // the later write would replace the earlier one.
  const std::pair<HKEY, DWORD> roots[] = {{HKEY_CURRENT_USER, 1}, {HKEY_LOCAL_MACHINE, 2}, {HKEY_CLASSES_ROOT, 3}};
  for (auto [root, number] : roots) {
    ScopedKey key;
    ASSERT_EQ(CreateKey(root, L"Software\\Same", key), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, L"Where", number), ERROR_SUCCESS);
  }
  for (auto [root, number] : roots) EXPECT_EQ(GetDword(root, L"Software\\Same", L"Where"), number);

  // In the file a key line carries the full path from the root's name, and a dword is written as
  // eight hex digits.
  EXPECT_NE(
      ReadFile(StoreFile("HKEY_CURRENT_USER")).find("[HKEY_CURRENT_USER\\Software\\Same]\n\"Where\"=dword:00000001\n"),
      std::string::npos);
  EXPECT_NE(ReadFile(StoreFile("HKEY_LOCAL_MACHINE")).find("\"Where\"=dword:00000002"), std::string::npos);
  EXPECT_NE(ReadFile(StoreFile("HKEY_CLASSES_ROOT")).find("\"Where\"=dword:00000003"), std::string::npos);
}

TEST_F(RegistryTest, WithoutRegistryDirTheUserConfigFolderIsUsed) {
  orvatest::TempDir config("orva-config");
  unsetenv("ORVA_REGISTRY_DIR");
  const char* previousConfig = std::getenv("XDG_CONFIG_HOME");
  std::string savedConfig = previousConfig ? previousConfig : "";
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);

  ScopedKey key;
  LONG created = CreateKey(HKEY_CURRENT_USER, L"Software\\Here", key);

  // Restored before the assertion below, because a failing ASSERT leaves the test at once and
  // would keep the variable on the temp folder. After setenv, previousConfig is only tested for
  // null; its text comes from the saved copy.
  if (previousConfig) {
    setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_EQ(created, ERROR_SUCCESS);
  EXPECT_NE(ReadFile(config / "orvantis/registry/HKEY_CURRENT_USER.reg").find("[HKEY_CURRENT_USER\\Software\\Here]"),
            std::string::npos);
}

// ---- sizes ----

TEST_F(RegistryTest, SizeQueriesAndTooSmallBuffers) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Sizes", key), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key, L"Text", REG_SZ, TextBytes(L"abc")), ERROR_SUCCESS);
  // Stored as three characters without a terminator, yet the loop expects the same answers as for
  // "Text": readers may rely on a terminator in either case.
  ASSERT_EQ(SetValue(key, L"Unterminated", REG_SZ, TextBytes(L"abc", false)), ERROR_SUCCESS);
  const DWORD terminatedSize = 4 * sizeof(wchar_t);

  for (const wchar_t* name : {L"Text", L"Unterminated"}) {
    SCOPED_TRACE(testing::Message() << "value " << testing::PrintToString(std::wstring(name)));
    DWORD type = 0;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key, name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, terminatedSize);

    // Room for the characters but not the terminator is too small.
    wchar_t buffer[8];
    // The x filling shows that the call writes the terminator itself; without it, the string built
    // from the buffer below would run on into the x characters.
    std::fill(std::begin(buffer), std::end(buffer), L'x');
    // Offers 12 bytes where 16 are needed. The call fails but puts the needed size into the
    // variable, so a caller can allocate and try again.
    size = 3 * sizeof(wchar_t);
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, terminatedSize);

    // The size was overwritten by the failed call and must state the real capacity again.
    size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, terminatedSize);
    EXPECT_EQ(std::wstring(buffer), L"abc");
  }

  ASSERT_EQ(SetDword(key, L"Number", 5), ERROR_SUCCESS);
  BYTE small[2];
  DWORD size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, L"Number", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof(DWORD));
  EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size gives the call no capacity to respect, so the arguments are refused.
  EXPECT_EQ(RegQueryValueExW(key, L"Number", nullptr, nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, GetValueChecksTheType) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Types", key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, L"Dword", 9), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key, L"Text", REG_SZ, TextBytes(L"t")), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key, L"Bin4", REG_BINARY, Bytes{1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key, L"Bin3", REG_BINARY, Bytes{1, 0, 0}), ERROR_SUCCESS);

  struct Case {
    const wchar_t* name;
    DWORD flags;
    LONG result;
  };
  // RRF_RT_DWORD admits REG_DWORD and also REG_BINARY of exactly four bytes. So Bin4 passes, Bin3
  // has an allowed type but the wrong length and gives a mismatch, and Text has a type that is not
  // allowed at all. Flags of 0 allow no type, which is an error in the arguments and not in the
  // value.
  const Case cases[] = {
      {L"Dword", RRF_RT_REG_DWORD, ERROR_SUCCESS},    {L"Dword", RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE},
      {L"Text", RRF_RT_REG_SZ, ERROR_SUCCESS},        {L"Text", RRF_RT_DWORD, ERROR_UNSUPPORTED_TYPE},
      {L"Bin4", RRF_RT_DWORD, ERROR_SUCCESS},         {L"Bin3", RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH},
      {L"Bin3", RRF_RT_REG_BINARY, ERROR_SUCCESS},    {L"Bin3", RRF_RT_ANY, ERROR_SUCCESS},
      {L"Missing", RRF_RT_ANY, ERROR_FILE_NOT_FOUND}, {L"Dword", 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    BYTE buffer[16];
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\Types", c.name, c.flags, nullptr, buffer, &size), c.result)
        << testing::PrintToString(std::wstring(c.name)) << " flags " << c.flags;
  }
}

// ---- enumeration and deletion ----

TEST_F(RegistryTest, EnumerationAndKeyInformation) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Enum", key), ERROR_SUCCESS);
  // Created out of alphabetical order on purpose, so that the order of enumeration below tells
  // sorting apart from order of creation.
  for (const wchar_t* name : {L"beta", L"Alpha", L"gamma-long-name"}) {
    ScopedKey sub;
    ASSERT_EQ(CreateKey(key, name, sub), ERROR_SUCCESS);
  }
  ASSERT_EQ(SetDword(key, L"second", 2), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key, L"first-set-later", REG_SZ, TextBytes(L"abcdef")), ERROR_SUCCESS);

  std::vector<std::wstring> keys;
  wchar_t name[32];
  DWORD chars = 32;
  for (DWORD i = 0; RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
    keys.emplace_back(name, chars);
    // Each successful call replaces the capacity with the name's length without the terminator,
    // here 5, 4 and 15. Without the reset the next, longer name would not fit.
    chars = 32;
  }
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"Alpha", L"beta", L"gamma-long-name"}));
  chars = 32;
  EXPECT_EQ(RegEnumKeyExW(key, 3, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  chars = 5;
  EXPECT_EQ(RegEnumKeyExW(key, 2, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // When the buffer is too small the count includes the terminator: 15 characters plus 1. On
  // success, and in the key information below, the terminator is left out.
  EXPECT_EQ(chars, 16u);

  DWORD type = 0;
  BYTE data[64];
  DWORD size = sizeof data;
  chars = 32;
  // Values keep the order in which they were set. Sorted by name, "first-set-later" would come
  // before "second" and be at index 0.
  ASSERT_EQ(RegEnumValueW(key, 1, name, &chars, nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"first-set-later");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 7 * sizeof(wchar_t));

  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValueSize = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                             &maxValueSize, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSubKey, 15u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxValueName, 15u);
  // The largest value is the text "abcdef": 6 characters and the terminator, counted in bytes.
  // Name lengths are in characters instead.
  EXPECT_EQ(maxValueSize, 7 * sizeof(wchar_t));
}

TEST_F(RegistryTest, DeletingValuesKeysAndTrees) {
  ScopedKey top;
  ScopedKey leaf;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Del", top), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey(top, L"a\\b\\c", leaf), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(top, L"v", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(leaf, L"w", 2), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteValueW(top, L"V"), ERROR_SUCCESS);
  // The value was already removed under its upper-case name, so the same name in lower case finds
  // nothing.
  EXPECT_EQ(RegDeleteValueW(top, L"v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(top, L"a"), ERROR_ACCESS_DENIED);  // it has subkeys
  EXPECT_EQ(RegDeleteKeyW(top, L"missing"), ERROR_FILE_NOT_FOUND);
  // An empty path means the key itself, and a predefined root cannot be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED);

  EXPECT_EQ(RegDeleteTreeW(top, L"A"), ERROR_SUCCESS);
  ScopedKey gone;
  EXPECT_EQ(RegOpenKeyExW(top, L"a", 0, KEY_READ, gone.put()), ERROR_FILE_NOT_FOUND);
  // The handle to a deleted key answers so, and stays closable.
  EXPECT_EQ(SetDword(leaf, L"w", 3), ERROR_KEY_DELETED);
  // leaf refers to a\b\c, which went with the tree under "A". Reads and writes both report the
  // deletion, where a handle that was never valid would give ERROR_INVALID_HANDLE.
  EXPECT_EQ(QueryValue(leaf, L"w").result, ERROR_KEY_DELETED);

  ScopedKey fresh;
  ASSERT_EQ(CreateKey(top, L"x\\y", fresh), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(top, L"kept-no-more", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(top, nullptr), ERROR_SUCCESS);  // only what is below top
  // Both start at 1, so the zeros checked below must come from the call.
  DWORD subKeys = 1, values = 1;
  ASSERT_EQ(RegQueryInfoKeyW(top, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);

  EXPECT_EQ(RegDeleteKeyW(top, L""), ERROR_SUCCESS);  // the key itself
  EXPECT_EQ(SetDword(top, L"v", 1), ERROR_KEY_DELETED);
}

// ---- handles and arguments ----

TEST_F(RegistryTest, HandlesPathsAndAccessRights) {
  ScopedKey key;
  // Leading, doubled and trailing backslashes are ignored: this creates the same key that the
  // plain path opens next.
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"\\Software\\\\Paths\\", key), ERROR_SUCCESS);
  ScopedKey same;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Paths", 0, KEY_READ, same.put()), ERROR_SUCCESS);

  // Starts as a value that is not null, to show that a failed open clears the result and leaves no
  // stale handle behind.
  HKEY result = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nowhere", 0, KEY_READ, &result), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // One name of 256 characters is over the limit of 255, which is an error in the argument and not
  // a missing key.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(256, L'k')).c_str(), 0, KEY_READ, &result),
            ERROR_INVALID_PARAMETER);

  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &closed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetDword(closed, L"v", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetDword(reinterpret_cast<HKEY>(0x12345678), L"v", 1), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds and has no effect on it; the calls below go on using it.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

  ScopedKey readOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Paths", 0, KEY_READ | KEY_WOW64_64KEY, readOnly.put()),
            ERROR_SUCCESS);
  EXPECT_EQ(SetDword(readOnly, L"v", 1), ERROR_ACCESS_DENIED);
  ScopedKey child;
  EXPECT_EQ(CreateKey(readOnly, L"child", child), ERROR_ACCESS_DENIED);
  ScopedKey writeOnly;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Paths", 0, KEY_WRITE, writeOnly.put()), ERROR_SUCCESS);
  // Rights belong to the handle, not to the key. This handle may write but not read, while the
  // read-only handle to the same key sees the value written here.
  EXPECT_EQ(SetDword(writeOnly, L"v", 1), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(writeOnly, L"v").result, ERROR_ACCESS_DENIED);
  EXPECT_EQ(GetDword(readOnly, nullptr, L"v"), 1u);
}

TEST_F(RegistryTest, OverridePredefinedKeyRedirectsAndRestores) {
  ScopedKey classes;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Classes", classes), ERROR_SUCCESS);
  // From here on, paths under HKEY_CLASSES_ROOT resolve below Software\Classes of the current
  // user, until a null key restores the root.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes), ERROR_SUCCESS);
  {
    ScopedKey clsid;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, L"CLSID\\{1}", clsid), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(clsid, L"n", 1), ERROR_SUCCESS);
  }
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);

  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\{1}", L"n"), 1u);
  // The value went only to the redirected place, so the root's own store has nothing under this
  // path.
  EXPECT_EQ(GetDword(HKEY_CLASSES_ROOT, L"CLSID\\{1}", L"n"), std::nullopt);
  // Only predefined roots can be redirected; classes is an ordinary handle.
  EXPECT_EQ(RegOverridePredefKey(classes, HKEY_CURRENT_USER), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, NarrowFormsUseUtf8) {
  ScopedKey key;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Nähe", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
      ERROR_SUCCESS);
  const char text[] = "Grüße";  // 7 bytes and the terminator
  ASSERT_EQ(RegSetValueExA(key, "Wört", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);

  ScopedKey wide;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nähe", 0, KEY_READ, wide.put()), ERROR_SUCCESS);
  // Stored through the narrow call and read through the wide one: the 8 bytes of UTF-8 become 5
  // characters and a terminator.
  EXPECT_EQ(QueryValue(wide, L"Wört").data, TextBytes(L"Grüße"));

  ScopedKey narrow;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nähe", 0, KEY_READ, narrow.put()), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  ASSERT_EQ(RegQueryValueExA(narrow, "Wört", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // The narrow form reports the size of the UTF-8 text, 8 bytes, and not that of the wide data.
  EXPECT_EQ(size, sizeof text);
  char buffer[16];
  size = 4;
  EXPECT_EQ(RegQueryValueExA(narrow, "Wört", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_MORE_DATA);
  size = sizeof buffer;
  ASSERT_EQ(RegQueryValueExA(narrow, "Wört", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_STREQ(buffer, text);
}

// ---- the store file ----

TEST_F(RegistryTest, ReadsAHandWrittenStore) {
  // Covers what a person may type but the tests of written files do not check: a byte order mark,
  // a comment, blank lines, spaces around a key line, a carriage return, extra backslashes and a
  // root name in lower case. \{a} is a character given by its hex code, 0x0A, a newline. hex(4)
  // gives the type as a number, here REG_DWORD. A doubled percent sign in a key line stands for a
  // single one, and a key line without values still makes a key.
  WriteFile(StoreFile("HKEY_CURRENT_USER"),
            "\xEF\xBB\xBF; written by hand\n"
            "\n"
            "  [HKEY_CURRENT_USER\\\\Software\\Hand\\]  \r\n"
            "\"\"=sz:\"default\"\n"
            "\"Q\"=qword:1F\n"
            "\"Line\"=sz:\"a\\{a}b \\\"q\\\"\"\n"
            "\"Odd\"=hex(4):01,02\n"
            "[hkey_current_user\\Software\\Hand\\100%% sure]\n");

  ScopedKey key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Hand", 0, KEY_READ, key.put()), ERROR_SUCCESS);
  // A null name reads the default value, which the file writes with an empty name.
  EXPECT_EQ(QueryValue(key, nullptr).data, TextBytes(L"default"));
  EXPECT_EQ(QueryValue(key, L"Q").data, NumberBytes<ULONGLONG>(0x1F));
  EXPECT_EQ(QueryValue(key, L"Line").data, TextBytes(L"a\nb \"q\""));
  ReadValue odd = QueryValue(key, L"Odd");
  EXPECT_EQ(odd.type, REG_DWORD);
  // Two bytes stay two bytes although the type is REG_DWORD; the reader neither pads nor rejects
  // them.
  EXPECT_EQ(odd.data, (Bytes{1, 2}));
  ScopedKey percent;
  EXPECT_EQ(RegOpenKeyExW(key, L"100% SURE", 0, KEY_READ, percent.put()), ERROR_SUCCESS);
}

TEST_F(RegistryTest, AValueChangedByAnotherProcessIsSeen) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Shared", key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, L"n", 1), ERROR_SUCCESS);
  // Makes the parent read the store before the child changes it. If later reads relied on that
  // content without looking at the file again, they would still give 1.
  ASSERT_EQ(GetDword(key, nullptr, L"n"), 1u);

  // The file keeps its size; the parent must still notice the new one.
  ASSERT_EQ(RunInChild([] {
              ScopedKey child;
              if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Shared", 0, KEY_ALL_ACCESS, child.put()) != 0) return 1;
              return SetDword(child, L"n", 2) == ERROR_SUCCESS ? 0 : 2;
            }),
            0);
  EXPECT_EQ(GetDword(key, nullptr, L"n"), 2u);

  ASSERT_EQ(RunInChild([] { return RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Shared") == ERROR_SUCCESS ? 0 : 1; }),
            0);
  // The handle was opened here before another process deleted the key, and still has to report the
  // deletion.
  EXPECT_EQ(QueryValue(key, L"n").result, ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, ConcurrentWritersInTwoProcessesLoseNothing) {
  constexpr int kThreads = 2;
  constexpr int kValuesPerThread = 50;
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\Busy", key), ERROR_SUCCESS);

  // Each process writes from two threads at once, so both locks are exercised.
  auto writer = [](const wchar_t* prefix) {
    return [prefix] {
      // One slot for each thread, so the threads need no lock. A slot counts that thread's failed
      // calls, and the body returns 0 only when each slot is still 0.
      std::vector<int> failures(kThreads, 0);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&failures, prefix, t] {
          ScopedKey own;
          if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Busy", 0, KEY_SET_VALUE, own.put()) != ERROR_SUCCESS) {
            failures[t] = 1;
            return;
          }
          for (int i = 0; i < kValuesPerThread; ++i) {
            // Gives names from "first0-0" to "second1-49", without duplicates, so the final count
            // shows each lost write.
            std::wstring name = prefix + std::to_wstring(t) + L"-" + std::to_wstring(i);
            failures[t] += SetDword(own, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS;
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      return std::count(failures.begin(), failures.end(), 0) == kThreads ? 0 : 1;
    };
  };

  std::fflush(nullptr);
  // Forked by hand because RunInChild waits for its child to end, and the two writers have to
  // overlap. The threads start only inside the children, so no fork here copies a process that has
  // writer threads running.
  pid_t first = fork();
  if (first == 0) _exit(writer(L"first")());
  int secondStatus = RunInChild(writer(L"second"));
  int firstStatus = 0;
  ASSERT_EQ(waitpid(first, &firstStatus, 0), first);
  ASSERT_TRUE(WIFEXITED(firstStatus));
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0);
  EXPECT_EQ(secondStatus, 0);

  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // 2 processes with 2 threads of 50 values make 200. If one writer saved an older copy over
  // another's change, the count would be lower.
  EXPECT_EQ(values, static_cast<DWORD>(2 * kThreads * kValuesPerThread));
  EXPECT_EQ(GetDword(key, nullptr, L"second1-49"), 49u);
}

struct DamageCase {
  // One or more whole lines for the store file, without the last line break, which the test adds.
  const char* badLine;
  const char* why;
};

// Lets GoogleTest describe a failing case by its reason. Otherwise it would print the struct in a
// general form that says little about the case.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.why; }

class DamagedStoreTest : public RegistryTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedStoreTest, IsReportedServesTheRestAndIsNeverRewritten) {
  const std::string damaged = std::string(
                                  "[HKEY_CURRENT_USER\\Software\\Good]\n"
                                  "\"Kept\"=dword:00000007\n") +
                              GetParam().badLine +
                              "\n"
                              "[HKEY_CURRENT_USER\\Software\\After]\n"
                              "\"Also\"=sz:\"kept\"\n";
  const std::filesystem::path file = StoreFile("HKEY_CURRENT_USER");
  WriteFile(file, damaged);

  // Stderr is captured around the first registry call of the test, because the file is read, and
  // the damage reported, at that point.
  testing::internal::CaptureStderr();
  std::optional<DWORD> kept = GetDword(HKEY_CURRENT_USER, L"Software\\Good", L"Kept");
  std::string report = testing::internal::GetCapturedStderr();
  // In the case where "Kept" is given twice, this also shows that the first value, 7, wins over
  // the later 8.
  EXPECT_EQ(kept, 7u);
  EXPECT_NE(report.find(file.string() + ":3: "), std::string::npos) << report;
  ScopedKey good;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Good", 0, KEY_READ, good.put()), ERROR_SUCCESS);
  DWORD goodValues = 0;
  ASSERT_EQ(RegQueryInfoKeyW(good, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &goodValues, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(goodValues, 1u);  // nothing from the bad lines lands in the key above them

  ScopedKey after;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\After", 0, KEY_ALL_ACCESS, after.put()), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(after, L"Also").data, TextBytes(L"kept"));
  // Good keys stay readable, but each change is refused with ERROR_BADDB: saving would rewrite the
  // file without the lines that could not be read.
  EXPECT_EQ(SetDword(after, L"New", 1), ERROR_BADDB);
  ScopedKey created;
  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\New", created), ERROR_BADDB);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Good"), ERROR_BADDB);
  EXPECT_EQ(ReadFile(file), damaged);
  // The refused deletion must leave the loaded data alone as well, not only the file.
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, L"Software\\Good", L"Kept"), 7u);

  // Once the file is repaired, changes are saved again.
  std::string repaired = damaged;
  // The extra 1 takes the line break too. For the repeated "Kept" the search finds only the line
  // ending in 8, so the good one stays. In the case of two bad lines, both are removed.
  repaired.erase(repaired.find(GetParam().badLine), std::strlen(GetParam().badLine) + 1);
  WriteFile(file, repaired);
  // Uses the handle opened while the file was damaged: the repaired file is noticed without
  // opening the key again.
  EXPECT_EQ(SetDword(after, L"New", 1), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, L"Software\\Good", L"Kept"), 7u);
}

// Tests are named by index because GoogleTest allows only letters, digits and underscores there,
// and the reasons contain spaces. In the UTF-8 case, C3 starts a two-byte sequence that 28 cannot
// continue. The dword has nine hex digits where eight fit. The last case has a bad key line
// followed by a value: "Stray" then belongs to no key and must not be added to the one above.
INSTANTIATE_TEST_SUITE_P(
    BadLines, DamagedStoreTest,
    testing::Values(DamageCase{"this line is no key and no value", "garbage"},
                    DamageCase{"\"Bad\"=sz:\"\\q\"", "unknown escape"}, DamageCase{"\"Bad\"=sz:\"open", "unterminated"},
                    DamageCase{"\"Bad\"=sz:\"\xC3\x28\"", "invalid UTF-8"},
                    DamageCase{"\"Bad\"=dword:123456789", "number too long"},
                    DamageCase{"\"Bad\"=float:1.5", "unknown type"}, DamageCase{"\"Bad\"=hex:1,zz", "bad bytes"},
                    DamageCase{"\"Kept\"=dword:00000008", "a value given twice"},
                    DamageCase{"[HKEY_LOCAL_MACHINE\\Software]", "a key of another root"},
                    DamageCase{"[HKEY_CURRENT_USER\\Bad%q]\n\"Stray\"=dword:00000001", "a bad key line and its value"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
