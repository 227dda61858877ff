/*
 * Writes values under a test key, through the raw registry calls or the setters, and reads them
 * back through the settings helpers. The getters under test look in the user root first and then
 * in the machine root, so many tests place different values in the two to see which one answers.
 * Return conventions vary: the number form gives the value or the default, most others 0 or -1,
 * and the class root and key checks use 1 for success.
 */
#include "common/registry_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "log_capture.h"
#include "test_registry_key.h"
#include "winbase/format.h"
#include "winbase/text.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using commontest::TestKey;  // every test works below a key of its own

// Stores raw bytes under any type, so tests can create values that are too short or forged. A
// failed ASSERT leaves only this function; the calling test carries on.
void Put(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY opened = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &opened,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(opened, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(opened);
}

void PutDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value) {
  Put(root, key, name, REG_DWORD, &value, sizeof value);
}

// The registry counts bytes and expects the terminator to be included: "user" is stored as 5
// characters times the size of wchar_t.
void PutText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  Put(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Reads from exactly the given root with no fallback, so a test can prove where a setter wrote.
// Any failure comes back as "<missing>".
std::wstring ReadText(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[256] = L"";
  return getRegistryValue(root, key.c_str(), name, buffer, sizeof buffer) == 0 ? buffer : L"<missing>";
}

}  // namespace

TEST(RegistrySettingsTest, NumberFormLooksAtUserThenMachineThenDefault) {
  const std::wstring key = TestKey();
  PutDword(HKEY_CURRENT_USER, key, L"Both", 1);
  PutDword(HKEY_LOCAL_MACHINE, key, L"Both", 2);
  PutDword(HKEY_LOCAL_MACHINE, key, L"MachineOnly", 3);
  // Capturing starts after the values are written, at a level high enough to include the line the
  // number form logs for its result.
  commontest::LogCapture log(5);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"Both", 9), 1);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"MachineOnly", 9), 3);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"Missing", 9), 9);
  EXPECT_EQ(getRegistryKey(L"SOFTWARE\\orvantis\\no such key", L"Missing", -4), -4);
  const std::string text = log.Text();
  EXPECT_THAT(text, HasSubstr("getRegistryKey " + winbase::ToNarrow(key) + " Both returns 1 (default 9)"));
  EXPECT_THAT(text, HasSubstr(" Missing returns 9 (default 9)"));
}

TEST(RegistrySettingsTest, NumberFormReadsDecimalTextWithoutLogging) {
  const std::wstring key = TestKey();
  // Text is read like atoi: leading blanks and a sign are accepted and reading stops at the first
  // other character, so "0x10" gives 0. Text without digits also gives 0, not the default 123, and
  // numbers too large for int stop at its limits.
  const struct {
    const wchar_t* text;
    int expected;
  } cases[] = {
      {L"2500", 2500},           {L"  -42 apples", -42},     {L"+7", 7}, {L"0x10", 0}, {L"abc", 0}, {L"", 0},
      {L"99999999999", INT_MAX}, {L"-99999999999", INT_MIN},
  };
  commontest::LogCapture log(5);
  for (const auto& c : cases) {
    PutText(HKEY_CURRENT_USER, key, L"Number", c.text);
    EXPECT_EQ(getRegistryKey(key.c_str(), L"Number", 123), c.expected) << winbase::ToNarrow(c.text);
  }
  EXPECT_THAT(log.Text(), Not(HasSubstr("Number returns")));
}

TEST(RegistrySettingsTest, NumberFormGivesTheDefaultForOtherTypes) {
  const std::wstring key = TestKey();
  const BYTE binary[4] = {1, 2, 3, 4};
  Put(HKEY_CURRENT_USER, key, L"Binary", REG_BINARY, binary, sizeof binary);
  // The type is right but only 2 of the 4 bytes are there, so the value counts as unusable and the
  // default is returned.
  Put(HKEY_CURRENT_USER, key, L"ShortDword", REG_DWORD, binary, 2);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"Binary", 77), 77);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"ShortDword", 77), 77);
}

TEST(RegistrySettingsTest, TextFormReportsTheRootThatHeldTheValue) {
  const std::wstring key = TestKey();
  PutText(HKEY_CURRENT_USER, key, L"Both", L"user");
  PutText(HKEY_LOCAL_MACHINE, key, L"Both", L"machine");
  PutText(HKEY_LOCAL_MACHINE, key, L"MachineOnly", L"Grüße 😀");
  wchar_t buffer[32];
  HKEY root = nullptr;
  ASSERT_EQ(getRegistryKey(key.c_str(), L"Both", buffer, sizeof buffer, &root), 0);
  EXPECT_STREQ(buffer, L"user");
  EXPECT_EQ(root, HKEY_CURRENT_USER);
  ASSERT_EQ(getRegistryKey(key.c_str(), L"MachineOnly", buffer, sizeof buffer, &root), 0);
  EXPECT_STREQ(buffer, L"Grüße 😀");
  EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
  // The root is the plain 32-bit value even in a 64-bit handle; a sign-extended one would not
  // compare equal.
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(root), 0x80000002u);
}

TEST(RegistrySettingsTest, TextFormChecksTypeAndRoomAndLeavesTheBufferAlone) {
  const std::wstring key = TestKey();
  PutDword(HKEY_CURRENT_USER, key, L"Dword", 5);
  PutText(HKEY_CURRENT_USER, key, L"Four", L"four");
  commontest::LogCapture log(5);
  // Not terminated on purpose: nothing may read past its end.
  wchar_t buffer[4] = {L'a', L'b', L'c', L'd'};
  // Starts as a real root, so the null check below proves that a failed read clears it.
  HKEY root = HKEY_CURRENT_USER;
  EXPECT_EQ(getRegistryKey(key.c_str(), L"Dword", buffer, sizeof buffer, &root), -1);
  EXPECT_EQ(root, nullptr);
  // "four" needs 5 characters with its terminator and the buffer holds 4. The array of 5 further
  // down is the smallest that works.
  EXPECT_EQ(getRegistryKey(key.c_str(), L"Four", buffer, sizeof buffer, nullptr), -1);  // no room for the terminator
  EXPECT_EQ(getRegistryKey(key.c_str(), L"Missing", buffer, sizeof buffer, nullptr), -1);
  EXPECT_EQ(std::wstring(buffer, 4), L"abcd");
  // Even the line for a failed read prints the caller's buffer, so the printing has to stop at the
  // buffer's size and not look for a terminator.
  EXPECT_THAT(log.Text(), HasSubstr(" Missing returns 4 abcd"));

  wchar_t exact[5];
  ASSERT_EQ(getRegistryKey(key.c_str(), L"Four", exact, sizeof exact, nullptr), 0);
  EXPECT_STREQ(exact, L"four");
}

TEST(RegistrySettingsTest, WritersGoToTheirRoots) {
  const std::wstring key = TestKey();
  // The DWORD setter answers with the value, while the text setters answer 0 or -1.
  EXPECT_EQ(setRegistryDword(key.c_str(), L"Dword", 42), 42u);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"Dword", 0), 42);
  EXPECT_EQ(setRegistryString(key.c_str(), L"Text", L"hello"), 0);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"Text"), L"hello");
  // The form without a root writes to the user root; this overload takes the root from the caller,
  // and the two texts do not overwrite each other.
  EXPECT_EQ(setRegistryString(HKEY_LOCAL_MACHINE, key.c_str(), L"Text", L"machine"), 0);
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, key, L"Text"), L"machine");
  EXPECT_EQ(setRegistryString(key.c_str(), L"Text", nullptr), -1);

  const std::wstring classKey = L"CLSID\\" + key;
  EXPECT_EQ(setClassesRootValue(classKey.c_str(), L"InprocServer32", L"ThreadingModel", L"Both"), 1);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  // Null name and text still report success, but no default value is written.
  EXPECT_EQ(setClassesRootValue(classKey.c_str(), L"Empty", nullptr, nullptr), 1);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, classKey + L"\\Empty", nullptr), L"<missing>");
  // A null value name means the key's default value, which is read back the same way.
  EXPECT_EQ(setClassesRootString(classKey.c_str(), nullptr, L"name"), 0);
  EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, classKey, nullptr), L"name");
}

TEST(RegistrySettingsTest, KeyExistsUnderEitherRoot) {
  const std::wstring key = TestKey();
  PutDword(HKEY_LOCAL_MACHINE, key, L"Any", 1);
  // The key was created only under the machine root, so this answer needs the second lookup.
  EXPECT_EQ(registryKeyExists(key.c_str()), 1);
  EXPECT_EQ(registryKeyExists((key + L"\\missing").c_str()), -1);
}

TEST(RegistrySettingsTest, StructValuesKeepByValueVariants) {
  const std::wstring key = TestKey();
  VARIANT stored;
  VariantInit(&stored);
  stored.vt = VT_R8;
  stored.dblVal = 2.5;
  ASSERT_EQ(setRegistryStruct(key.c_str(), L"Real", &stored), 0);
  VARIANT read;
  VariantInit(&read);
  ASSERT_EQ(getRegistryStruct(key.c_str(), L"Real", &read), 0);
  EXPECT_EQ(read.vt, VT_R8);
  EXPECT_EQ(read.dblVal, 2.5);

  PutDword(HKEY_LOCAL_MACHINE, key, L"Dword", 17);
  // A plain DWORD is accepted too and arrives as a VT_I4 variant, replacing the VT_R8 left in read
  // by the first part.
  ASSERT_EQ(getRegistryStruct(key.c_str(), L"Dword", &read), 0);
  EXPECT_EQ(read.vt, VT_I4);
  EXPECT_EQ(read.lVal, 17);

  PutText(HKEY_CURRENT_USER, key, L"Text", L"5");
  // A text value returns 0 but leaves the variant as it was, still 17 from the step before. A
  // caller cannot take 0 as proof that the variant was filled.
  ASSERT_EQ(getRegistryStruct(key.c_str(), L"Text", &read), 0);
  EXPECT_EQ(read.vt, VT_I4);  // unchanged
  EXPECT_EQ(read.lVal, 17);

  EXPECT_EQ(getRegistryStruct(key.c_str(), L"Missing", &read), -1);
}

TEST(RegistrySettingsTest, StructValuesRefusePointers) {
  const std::wstring key = TestKey();
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  // A BSTR is a pointer into this process, which would mean nothing when read back later, so only
  // variants that hold their value directly are stored.
  EXPECT_EQ(setRegistryStruct(key.c_str(), L"Text", &text), -1);

  // A stored value that claims to hold a pointer is not handed out.
  BYTE forged[16] = {};
  const VARTYPE type = VT_BSTR;
  // The type tag goes into the first two bytes and the fill pattern at offset 8, where a variant
  // keeps its value, so accepting the bytes would hand out a wild pointer.
  std::memcpy(forged, &type, sizeof type);
  std::memset(forged + 8, 0x41, 8);
  Put(HKEY_CURRENT_USER, key, L"Forged", REG_BINARY, forged, sizeof forged);
  VARIANT read;
  VariantInit(&read);
  EXPECT_EQ(getRegistryStruct(key.c_str(), L"Forged", &read), -1);
  EXPECT_EQ(read.vt, VT_EMPTY);
}

TEST(RegistrySettingsTest, HistoryAppendsNewTextsUpToThirtyTwo) {
  const std::wstring key = TestKey();
  // A count of 0 with a null list means that nothing is excluded.
  for (const wchar_t* name : {L"anna", L"bert", L"carl"}) addHistoryValue(key.c_str(), name, 0, nullptr);
  ASSERT_EQ(getRegistryKey(key.c_str(), L"HistoryCount", 0), 3);

  const wchar_t* excluded[] = {L"guest", L"admin"};
  addHistoryValue(key.c_str(), L"bert", 2, excluded);   // already there
  addHistoryValue(key.c_str(), L"admin", 2, excluded);  // excluded
  EXPECT_EQ(getRegistryKey(key.c_str(), L"HistoryCount", 0), 3);
  addHistoryValue(key.c_str(), L"dora", 2, excluded);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"HistoryCount", 0), 4);
  // New texts go to the index equal to the old count, so the fourth lands in Value_3 and the
  // oldest stays in Value_0.
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"Value_3"), L"dora");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"Value_0"), L"anna");

  // Four entries exist, so 28 of these 36 names fit. Each number equals its index, which puts
  // "name 31" in the last slot; "name 32" to "name 39" are dropped and no old entry makes way for
  // them.
  for (int i = 4; i < 40; ++i) addHistoryValue(key.c_str(), winbase::FormatW(L"name %d", i).c_str(), 0, nullptr);
  EXPECT_EQ(getRegistryKey(key.c_str(), L"HistoryCount", 0), kMaxHistoryEntries);
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"Value_31"), L"name 31");
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, key, L"Value_32"), L"<missing>");
}
