/*
 * Checks a settings table whose rows tie a name to a struct member, with its default, limits and
 * refusal code. A settings object is first filled by SetDefaults and then changed through the
 * setters or LoadRegistry, and both apply the row's limits. A refused value leaves the field as it
 * was, so the tests check the field as well as the result.
 */
#include "common/settings_table.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "common/registry_settings.h"
#include "test_registry_key.h"
#include "winbase/text.h"

namespace {

using commontest::TestKey;

// Every initial value differs from the default in the matching row, so a field that SetDefaults
// skipped would show.
struct ToySettings {
  LONG bufferSize = -1;
  ULONG mode = 99;
  BYTE flag = 7;
  LONGLONG duration = -1;
  std::wstring agent = L"stale";
  std::string arguments = "stale";
};

// For number rows the limits bound the value; for text rows they bound the length, so Agent takes
// up to 8 characters. The lookup test refers to rows 0 and 2 by index, so their order matters.
constexpr std::array<Setting<ToySettings>, 6> kToyRows{{
    {L"BufferSize", &ToySettings::bufferSize, 4096, {}, 0, 65536, E_UNEXPECTED, L"BufferSize"},
    {L"Mode", &ToySettings::mode, 1, {}, 0, 2, E_INVALIDARG, L"Mode"},
    {L"Flag", &ToySettings::flag, 1, {}, 0, 1},
    {L"Duration", &ToySettings::duration, -5, {}, LLONG_MIN, LLONG_MAX, S_FALSE},
    {L"Agent", &ToySettings::agent, 0, L"agent/1.0", 0, 8, E_FAIL, L"Agent"},
    {L"Arguments", &ToySettings::arguments, 0, nullptr, 0, 255},
}};
// The table refers to the array instead of copying it, as Find returns addresses inside kToyRows.
// The rows must therefore live as long as the table.
constexpr SettingsTable<ToySettings> kToyTable(L"ToyFilter", kToyRows);

TEST(SettingsTableTest, DefaultsComeFromTheRows) {
  ToySettings settings;
  kToyTable.SetDefaults(&settings);
  EXPECT_EQ(settings.bufferSize, 4096);
  EXPECT_EQ(settings.mode, 1u);
  EXPECT_EQ(settings.flag, 1);
  EXPECT_EQ(settings.duration, -5);
  EXPECT_EQ(settings.agent, L"agent/1.0");
  EXPECT_EQ(settings.arguments, "");
}

// Values outside the limits get the row's refusal and leave the field alone.
TEST(SettingsTableTest, SettersRefuseValuesOutsideTheLimitsWithTheRowsAnswer) {
  ToySettings settings;
  kToyTable.SetDefaults(&settings);
  struct Case {
    LONGLONG value;
    HRESULT result;
    LONG stored;
  };
  // The cases share one settings object and depend on their order: 65536 is stored first, the two
  // refused values must leave it there, and 0 then replaces it.
  for (const Case& c :
       {Case{65536, S_OK, 65536}, Case{65537, E_UNEXPECTED, 65536}, Case{-1, E_UNEXPECTED, 65536}, Case{0, S_OK, 0}}) {
    EXPECT_EQ(kToyTable.Set(&settings, &ToySettings::bufferSize, c.value), c.result) << c.value;
    EXPECT_EQ(settings.bufferSize, c.stored) << c.value;
  }
  EXPECT_EQ(kToyTable.Set(&settings, &ToySettings::mode, 3), E_INVALIDARG);
  EXPECT_EQ(kToyTable.Set(&settings, &ToySettings::flag, 1), S_OK);
  EXPECT_EQ(kToyTable.Set(&settings, &ToySettings::duration, LLONG_MIN), S_OK);
  EXPECT_EQ(settings.duration, LLONG_MIN);

  EXPECT_EQ(kToyTable.SetText(&settings, &ToySettings::agent, L"12345678"), S_OK);
  EXPECT_EQ(kToyTable.SetText(&settings, &ToySettings::agent, L"123456789"), E_FAIL);
  // The cast picks the wide overload, since a bare nullptr would fit the narrow one as well. Null
  // gets E_POINTER and not the row's own E_FAIL.
  EXPECT_EQ(kToyTable.SetText(&settings, &ToySettings::agent, static_cast<const wchar_t*>(nullptr)), E_POINTER);
  EXPECT_EQ(settings.agent, L"12345678");
  EXPECT_EQ(kToyTable.SetText(&settings, &ToySettings::arguments, "{\"a\":1}"), S_OK);
  EXPECT_EQ(settings.arguments, "{\"a\":1}");
  EXPECT_EQ(kToyTable.SetText(&settings, &ToySettings::arguments, L"caf\u00e9"), S_OK);  // wide text kept as UTF-8
  EXPECT_EQ(settings.arguments, "caf\xc3\xa9");
}

TEST(SettingsTableTest, RegistryOverridesDefaultsWithinTheLimits) {
  const std::wstring key = TestKey();
  setRegistryDword(key.c_str(), L"BufferSize", 8192);
  setRegistryDword(key.c_str(), L"Mode", 7);  // outside 0..2: kept as it was
  setRegistryString(key.c_str(), L"Agent", L"tool/2");
  ToySettings settings;
  kToyTable.SetDefaults(&settings);
  // Defaults have to be set first, because loading changes only fields with an acceptable registry
  // value; Mode keeps its default 1 this way.
  kToyTable.LoadRegistry(key.c_str(), &settings);
  EXPECT_EQ(settings.bufferSize, 8192);
  EXPECT_EQ(settings.mode, 1u);
  EXPECT_EQ(settings.agent, L"tool/2");

  // These 27 characters exceed the limit of 8. The field keeps "tool/2" from the first load and
  // does not fall back to the default.
  setRegistryString(key.c_str(), L"Agent", L"much too long for the limit");
  kToyTable.LoadRegistry(key.c_str(), &settings);
  EXPECT_EQ(settings.agent, L"tool/2");
}

// Numbers by row name, as an ICodecAPI property of the same name reaches them.
TEST(SettingsTableTest, NumbersAreSetAndReadByRowName) {
  ToySettings settings;
  kToyTable.SetDefaults(&settings);
  EXPECT_EQ(kToyTable.SetNumber(&settings, L"buffersize", 100), S_OK);
  EXPECT_EQ(kToyTable.SetNumber(&settings, L"BufferSize", 65537), E_UNEXPECTED);
  // A number for a text row is refused with E_INVALIDARG, the same answer as for an unknown name,
  // and not with the E_FAIL of the Agent row.
  EXPECT_EQ(kToyTable.SetNumber(&settings, L"Agent", 1), E_INVALIDARG);
  EXPECT_EQ(kToyTable.SetNumber(&settings, L"Missing", 1), E_INVALIDARG);
  LONGLONG value = 0;
  ASSERT_TRUE(kToyTable.GetNumber(settings, L"BufferSize", &value));
  // Still 100, because the refused 65537 did not reach the field.
  EXPECT_EQ(value, 100);
  // The field is a BYTE; reading by name widens each number type to LONGLONG, while text rows and
  // unknown names give false.
  ASSERT_TRUE(kToyTable.GetNumber(settings, L"Flag", &value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(kToyTable.GetNumber(settings, L"Arguments", &value));
  EXPECT_FALSE(kToyTable.GetNumber(settings, L"Missing", &value));
}

TEST(SettingsTableTest, RowsAreFoundByFieldAndByNameWithoutRegardToCase) {
  // Comparing addresses shows that the very row is returned, not an equal copy.
  EXPECT_EQ(kToyTable.Find(&ToySettings::flag), &kToyRows[2]);
  EXPECT_EQ(kToyTable.Find(L"bUFFERsIZE"), &kToyRows[0]);
  EXPECT_EQ(kToyTable.Find(L"Missing"), nullptr);
}

}  // namespace
