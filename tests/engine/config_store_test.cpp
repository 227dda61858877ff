// The configuration store's lookups: numbers (registry over stored text over
// the caller's default, decimal then whole-text hexadecimal), texts (stored
// text over registry), and the keys a lookup enters.
#include "engine/config/config_store.h"

#include <gtest/gtest.h>

#include "common/registry_settings.h"
#include "engine/config/config_values.h"

namespace enginetest {
namespace {

using engine::ConfigStore;
using engine::kEngineRegistryKey;

// Decimal is tried first and its leading digits are enough: "12abc" gives 12 and "1F" gives 1. A
// text whose decimal reading is zero is read again as hexadecimal, so "abc" becomes 2748 and
// "0x10" becomes 16. "FFFFFFFF" wraps to -1, while decimal values outside the int range stop at
// its limits.
TEST(ConfigValuesTest, NumberRuleReadsDecimalThenTheWholeTextAsHex) {
  const struct {
    const wchar_t* text;
    int expected;
  } cases[] = {
      {L"12", 12},
      {L"  -5", -5},
      {L"12abc", 12},
      {L"1F", 1},
      {L"abc", 2748},
      {L"xyz", 0},
      {L"0x10", 16},
      {L"F1", 241},
      {L"FFFFFFFF", -1},
      {L"", 0},
      {L"0", 0},
      {L"99999999999", 2147483647},
      {L"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::ReadConfigNumber(c.text), c.expected) << c.text;
}

TEST(ConfigValuesTest, TextsOfNumbers) {
  std::wstring text;
  engine::DoubleToWString(0.5, text);
  EXPECT_EQ(text, L"0.50000");
  // The same string is reused without clearing, so each conversion has to replace the text rather
  // than append to it.
  engine::IntToWString(-1, text);
  EXPECT_EQ(text, L"-1");
  engine::Int64ToWString(5000000000, text);
  EXPECT_EQ(text, L"5000000000");
}

TEST(ConfigStoreTest, NumbersTakeTheRegistryThenTheStoredTextThenTheDefault) {
  const struct {
    const wchar_t* stored;        // null: never set
    int registryDword;            // -1: none
    const wchar_t* registryText;  // null: none
    // The lookup's default is 7, so 7 here means that no source answered. A stored empty text
    // counts as no answer, but "xyz" is an answer and reads as 0.
    int expected;
  } cases[] = {
      {nullptr, -1, nullptr, 7}, {L"12", -1, nullptr, 12}, {L"abc", -1, nullptr, 2748}, {L"xyz", -1, nullptr, 0},
      {L"", -1, nullptr, 7},     {L"12", 31, nullptr, 31}, {nullptr, 31, nullptr, 31},  {L"12", -1, L"44", 44},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Each round gets its own key, so a registry value written in one round cannot answer a lookup
    // in a later one.
    const std::wstring key = L"NumberKey" + std::to_wstring(round++);
    // Declared before the store, so it is destroyed after it.
    COwnedLock lock;
    ConfigStore store(lock);
    if (c.stored) store.Store(key, c.stored);
    if (c.registryDword >= 0) setRegistryDword(kEngineRegistryKey, key.c_str(), c.registryDword);
    if (c.registryText) setRegistryString(kEngineRegistryKey, key.c_str(), c.registryText);
    EXPECT_EQ(store.Number(key.c_str(), 7), c.expected) << key;
  }
}

// The priority is the reverse of the number lookup: for "Both" the stored text wins. A null key
// and a key of 1001 characters both yield an empty text.
TEST(ConfigStoreTest, TextsTakeTheStoredTextThenTheRegistry) {
  COwnedLock lock;
  ConfigStore store(lock);
  setRegistryString(kEngineRegistryKey, L"Both", L"from registry");
  setRegistryString(kEngineRegistryKey, L"RegistryOnly", L"from registry");
  store.Store(L"Both", L"stored");
  store.Store(L"Empty", L"");
  EXPECT_EQ(store.Text(L"Both"), L"stored");
  EXPECT_EQ(store.Text(L"RegistryOnly"), L"from registry");
  EXPECT_EQ(store.Text(L"Empty"), L"");
  EXPECT_EQ(store.Text(nullptr), L"");
  EXPECT_EQ(store.Text(std::wstring(1001, L'k').c_str()), L"");
}

TEST(ConfigStoreTest, LookupsEnterTheKeyAndKeysCompareWithCase) {
  COwnedLock lock;
  ConfigStore store(lock);
  store.Store(L"Key", L"1");
  store.Text(L"LookedUp");
  store.Number(L"key", 0);
  using Entries = std::vector<std::pair<std::wstring, std::wstring>>;
  // The number lookup enters its key with an empty text, not with the default it was given. "Key"
  // and "key" stay separate entries.
  EXPECT_EQ(store.Entries(), (Entries{{L"Key", L"1"}, {L"LookedUp", L""}, {L"key", L""}}));
  store.Clear();
  EXPECT_TRUE(store.Entries().empty());
}

TEST(ConfigStoreTest, CredentialsShowOnlyTheUserName) {
  // The part before the colon stays readable. Without a colon nothing can be told apart as a user
  // name, so the whole text is masked. The mask has a fixed width, which hides the length of what
  // it replaces.
  EXPECT_EQ(engine::MaskCredentials(L"operator:Pw-9f2xQ"), L"operator:****");
  EXPECT_EQ(engine::MaskCredentials(L"Pw-9f2xQ"), L"****");
  EXPECT_EQ(engine::MaskCredentials(L""), L"");
  EXPECT_EQ(engine::LoggedConfigValue(L"Auth", L"a:b"), L"a:****");
  EXPECT_EQ(engine::LoggedConfigValue(L"Other", L"a:b"), L"a:b");
}

}  // namespace
}  // namespace enginetest
