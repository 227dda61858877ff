// The level test and the registry configuration of the debug log.
#include "debuglog_test_fixture.h"

namespace debuglogtest {
namespace {

using DebugLogConfigTest = DebugLogTest;

// Returns 0xDEADBEEF when the key or value is missing or is not a REG_DWORD, so a failed read
// cannot be confused with the default of 0.
DWORD QueryDword(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD value = 0xDEADBEEF;
  DWORD type = REG_NONE;
  DWORD size = sizeof value;
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return value;
  RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(handle);
  return type == REG_DWORD ? value : 0xDEADBEEF;
}

TEST_F(DebugLogConfigTest, LevelRuleNeedsACategoryAndAHighEnoughLevel) {
  orvaDbgSetLevels(TRACE, 3);
  struct Case {
    DWORD mask;
    DWORD level;
    bool written;
  };
  // A message needs a category bit in the low eight bits, and its level must not exceed the level
  // set for one of its categories. For ERROR | TRACE at level 2, ERROR at 0 would refuse it, but
  // TRACE at 3 lets it through.
  const Case cases[] = {
      {0x00, 0, false},          // no category
      {0x100, 0, false},         // bits above 0x80 carry no category
      {0xFF00, 0, false},        //
      {ERROR, 0, true},          // level 0 is always written
      {CUSTOM3 | 0x100, 0, true},  //
      {ERROR, 1, false},         // ERROR is still at 0
      {TRACE, 3, true},          //
      {TRACE, 4, false},         //
      {ERROR | TRACE, 2, true},  // one category at that level is enough
      {0x102, 3, true},          // TRACE among carry bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvaDbgCheckModuleLevel(c.mask, c.level), c.written) << "mask " << c.mask << " level " << c.level;
  }
}

TEST_F(DebugLogConfigTest, UnwrittenMessagesNeverReachTheOutput) {
  HANDLE file = CreateFileW(WidePath("out.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  orvaDbgSetLogHandle(file, 9, nullptr);
  EXPECT_EQ(orvaDbgLog(0, 0, L"mask zero"), 0);
  EXPECT_EQ(orvaDbgLog(0x300, 0, L"high bits"), 0);
  EXPECT_EQ(orvaDbgLogA(0x100, 0, "narrow high bits"), 0);
  EXPECT_EQ(orvaDbgLogDirectA(0, 0, "direct mask zero"), 0);
  orvaDbgSetLoggingEnabled(false);
  EXPECT_EQ(orvaDbgLog(ERROR, 0, L"logging off"), 0);
  // Taking the handle away makes the log write its closing line, so this has to come before
  // CloseHandle.
  orvaDbgSetLogHandle(nullptr, 0, nullptr);
  CloseHandle(file);
  // The closing line is the whole content, so none of the five messages above got through.
  EXPECT_EQ(ReadText(Path("out.log")), "Closing Log: unknown\r\n");
}

TEST_F(DebugLogConfigTest, MissingKeysAreCreatedWithDefaults) {
  InitEngine();
  // The module's own settings live under the current user and the global ones under the local
  // machine; initialisation has to fill in both.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const wchar_t* key = root == HKEY_CURRENT_USER ? kModuleKey : kGlobalKey;
    for (const wchar_t* name : {L"TIMING", L"TRACE", L"MEMORY", L"LOCKING", L"ERROR", L"CUSTOM1", L"CUSTOM2",
                                L"CUSTOM3"}) {
      EXPECT_EQ(QueryDword(root, key, name), 0u) << name;
    }
    EXPECT_EQ(QueryDword(root, key, L"TIMEOUT"), INFINITE);
  }
  // Starts as "x", so the empty string checked below must have come from the registry.
  wchar_t target[8] = L"x";
  DWORD type = REG_NONE;
  DWORD size = sizeof target;
  EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, kModuleKey, L"LogToFile", RRF_RT_ANY, &type, target, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(target, L"");
  // A default level of 0 does not silence a category: level 0 messages still pass and level 1 is
  // the first to be refused.
  EXPECT_TRUE(orvaDbgCheckModuleLevel(ERROR, 0));
  EXPECT_FALSE(orvaDbgCheckModuleLevel(ERROR, 1));
}

TEST_F(DebugLogConfigTest, ExistingValuesAreKeptAndAValueOfTheWrongTypeIsReplaced) {
  SetDword(HKEY_CURRENT_USER, kModuleKey, L"TRACE", 7);
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, kModuleKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const wchar_t text[] = L"5";
  // Stores the text "5" where a number belongs. Initialisation replaces it with 0 and does not
  // convert it, which is why ERROR at level 1 is refused below.
  RegSetValueExW(key, L"ERROR", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegCloseKey(key);
  InitEngine();
  EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, kModuleKey, L"TRACE"), 7u);
  EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, kModuleKey, L"ERROR"), 0u);
  EXPECT_TRUE(orvaDbgCheckModuleLevel(TRACE, 7));
  EXPECT_FALSE(orvaDbgCheckModuleLevel(ERROR, 1));
}

TEST_F(DebugLogConfigTest, ErrorLevelThreeFromEitherKey) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    // Each pass needs a clean state: it removes the level the previous root set and lets
    // InitEngine read the registry again, since a second initialisation is otherwise ignored.
    Reset();
    SetDword(root, root == HKEY_CURRENT_USER ? kModuleKey : kGlobalKey, L"ERROR", 3);
    InitEngine();
    for (DWORD level = 1; level <= 3; ++level) EXPECT_TRUE(orvaDbgCheckModuleLevel(ERROR, level)) << level;
    EXPECT_FALSE(orvaDbgCheckModuleLevel(ERROR, 4));
    EXPECT_FALSE(orvaDbgCheckModuleLevel(TRACE, 1));
  }
}

TEST_F(DebugLogConfigTest, TheHigherOfUserAndGlobalLevelApplies) {
  struct Case {
    DWORD user;
    DWORD global;
  };
  // The same pair in both orders shows that the larger value wins wherever it is stored: 2 and 5
  // give 5, so level 5 passes and level 6 does not.
  for (const Case& c : {Case{2, 5}, Case{5, 2}}) {
    Reset();
    SetDword(HKEY_CURRENT_USER, kModuleKey, L"TRACE", c.user);
    SetDword(HKEY_LOCAL_MACHINE, kGlobalKey, L"TRACE", c.global);
    InitEngine();
    EXPECT_TRUE(orvaDbgCheckModuleLevel(TRACE, 5)) << c.user << "/" << c.global;
    EXPECT_FALSE(orvaDbgCheckModuleLevel(TRACE, 6)) << c.user << "/" << c.global;
  }
}

TEST_F(DebugLogConfigTest, InitialisationRunsOnce) {
  InitEngine();
  SetDword(HKEY_CURRENT_USER, kModuleKey, L"TRACE", 4);
  // A second initialisation while the log is running does not read the registry again, so the new
  // TRACE level of 4 has no effect yet.
  orvaDbgInitialiseModule(L"/opt/orva/engine.so");
  EXPECT_FALSE(orvaDbgCheckModuleLevel(TRACE, 1));
  // Terminating ends the initialised state, and the next initialisation picks up the stored level.
  orvaDbgTerminate();
  orvaDbgInitialiseModule(L"/opt/orva/engine.so");
  EXPECT_TRUE(orvaDbgCheckModuleLevel(TRACE, 4));
}

}  // namespace
}  // namespace debuglogtest
