// The engine's settings: the defaults table read back through GetConfig,
// the registry load, the configuration dump, and the credentials key that no
// log line and no answer shows in full.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/registry_settings.h"
#include "engine/config/config_store.h"
#include "engine/config/engine_settings_table.h"
#include "engine_fixture.h"
#include "winbase/error.h"
#include "winbase/handle.h"
#include "winbase/text.h"
#include "winbase/waitable.h"

namespace enginetest {
namespace {

using engine::EngineSettingRow;

// Compares each field-backed row's GetConfig answer with the text SettingText makes from a freshly
// reset EngineSettings. Both sides come from the same table, so a changed default would pass the
// loop unnoticed; the literal values after it pin some of them down.
TEST_F(EngineTest, GetConfigAnswersEveryDefaultOfTheSettingsTable) {
  EngineSettings defaults;
  engine::ResetSettings(defaults);
  int checked = 0;
  for (const EngineSettingRow& row : engine::EngineSettingRows()) {
    // Rows without a key, without a reset or answered by something other than a field have no
    // default text to compare.
    if (!row.key || row.answer != engine::ConfigAnswer::kField || !row.reset) continue;
    EXPECT_EQ(engine_->GetConfig(row.key), engine::SettingText(row, defaults)) << winbase::ToNarrow(row.key);
    ++checked;
  }
  // Without this count the test would pass even if the filter skipped every row.
  EXPECT_GT(checked, 0);
  // A few defaults as the host knows them.
  EXPECT_EQ(engine_->GetConfig(L"ReconnectAttempts"), L"5");
  EXPECT_EQ(engine_->GetConfig(L"ReconnectPeriod"), L"5000");
  EXPECT_EQ(engine_->GetConfig(L"UseInternalReconnect"), L"1");
  EXPECT_EQ(engine_->GetConfig(L"RemoteControlPort"), L"17600");
  EXPECT_EQ(engine_->GetConfig(L"RTTLimitFactor"), L"3.00000");
}

// Two results of SetConfig are checked apart: the text, which GetConfig gives back as it was set,
// and the typed field, which may differ. For ReconnectPeriod the text stays "50" while the field
// becomes 100.
TEST_F(EngineTest, SetConfigAppliesTheRowsFormAndKeepsTheText) {
  const struct {
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {{L"ReconnectPeriod", L"50"},
               {L"AudioPreview", L"7"},
               {L"RemoteControl", L"5"},
               {L"DesiredBufferFillness", L"0.5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(engine_->SetConfig(c.key, c.value), S_OK);
    EXPECT_EQ(engine_->GetConfig(c.key), c.value) << "the stored text answers";
  }
  const EngineSettings settings = engine_->Settings();
  EXPECT_EQ(settings.m_reconnectPeriod, 100);  // raised to its floor
  EXPECT_EQ(settings.m_audioPreview, 1);       // outside its range: unchanged
  EXPECT_EQ(settings.m_remoteControl, 1);      // any number but 0 is 1
  EXPECT_EQ(settings.m_desiredBufferFillness, 0.5);
  // An unknown key answers E_FAIL and logs a warning, yet its text is stored, so the following
  // GetConfig still finds "1". A caller can't take E_FAIL to mean that nothing changed.
  EXPECT_EQ(engine_->SetConfig(L"NoSuchKey", L"1"), E_FAIL);
  EXPECT_EQ(engine_->GetConfig(L"NoSuchKey"), L"1");
  EXPECT_NE(LogText().find("WARNING: config id (\"NoSuchKey\") not found!"), std::string::npos);
}

// The value has to arrive in three places: the typed field, the dump's line for the key, and the
// dump's order after its heading.
TEST_F(EngineTest, TheRegistryLoadTakesTheEngineKeysValues) {
  setRegistryDword(engine::kEngineRegistryKey, L"H264Level", 31);
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  EXPECT_EQ(engine_->EngineState(), 0);
  EXPECT_EQ(engine_->Settings().m_h264Level, 31);
  engine_->LogConfigDump();
  EXPECT_TRUE(InOrder(LogText(), {"Config Dump:", "GetConfig: H264Level 31"})) << LogText();
  // Without a registry value the load's default stands.
  setRegistryDword(engine::kEngineRegistryKey, L"H264Level", 0);
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  EXPECT_EQ(engine_->GetConfig(L"H264Quality"), L"3");
}

// The dump prints the stored text of a live key instead of working out its answer. InternalConfig
// enters GetState with an empty text, so the dump's line for it ends right after the space.
TEST_F(EngineTest, TheConfigDumpComputesNoLiveAnswer) {
  engine_->SetConfig(L"UseTcpSniffing", L"1");
  EXPECT_EQ(engine_->InternalConfig(L"GetState"), L"");  // entered by the lookup
  engine_->LogConfigDump();
  const std::string log = LogText();
  // Cuts off what was logged before the dump, so that earlier lines can't satisfy the searches
  // below. If the heading is absent, find gives npos and substr throws, which fails the test.
  const std::string dump = log.substr(log.find("Config Dump:"));
  EXPECT_NE(dump.find("GetConfig: UseTcpSniffing 1"), std::string::npos);
  EXPECT_NE(dump.find("GetConfig: GetState \r\n"), std::string::npos) << dump;
}

// GetConfig masks the password in both its forms, the returned string and the out parameter, while
// InternalConfig hands out the full text. Code that sends an answer to the host or to a log
// therefore has to use the masked form.
TEST_F(EngineTest, TheCredentialsShowOnlyTheUserName) {
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  engine_->SetConfig(L"Auth", kCredentials);
  EXPECT_EQ(engine_->GetConfig(L"Auth"), L"operator:****");
  EXPECT_EQ(engine_->InternalConfig(L"Auth"), kCredentials);  // the engine itself reads them whole
  std::wstring answer;
  EXPECT_EQ(engine_->GetConfig(L"Auth", &answer), 0);
  EXPECT_EQ(answer, L"operator:****");
  engine_->LogConfigDump();
  // Credentials from the registry are read without showing them either.
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  // Written after the load, so the load itself can't have read this value.
  setRegistryString(engine::kEngineRegistryKey, L"Auth", kCredentials);
  EXPECT_EQ(engine_->InternalConfig(L"Auth"), kCredentials);
  EXPECT_EQ(engine_->GetConfig(L"Auth"), L"operator:****");
  EXPECT_NE(LogText().find("operator:****"), std::string::npos);
  // The fixture's end finds no password in the whole log.
}

TEST_F(EngineTest, TheRegistryLoadListsTheCaptureDevices) {
  EXPECT_TRUE(engine_->VideoDeviceNames().empty());  // nothing is enumerated before the load
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  const std::vector<std::wstring> video = engine_->VideoDeviceNames();
  const std::vector<std::wstring> audio = engine_->AudioDeviceNames();
  // The position in the name list is also the number the log gives the device. If the name is
  // absent the difference equals the list's size, and the assertion below ends the test before
  // that number is used.
  const auto videoIndex = std::find(video.begin(), video.end(), L"Test Pattern") - video.begin();
  ASSERT_LT(videoIndex, static_cast<long>(video.size()));
  EXPECT_NE(std::find(audio.begin(), audio.end(), L"Test Tone"), audio.end());
  EXPECT_TRUE(InOrder(
      LogText(), {"Get Video Capture Devices", "found video device " + std::to_string(videoIndex) + ": Test Pattern",
                  "Get Audio Capture Devices"}));
  // A software device is never chosen as the default.
  EXPECT_EQ(LogText().find("preselecting video device " + std::to_string(videoIndex)), std::string::npos);
  // Loading again lists the devices afresh.
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  // Equal lists show that the second load replaced the names; appending them would have doubled
  // the list.
  EXPECT_EQ(engine_->VideoDeviceNames(), video);
}

TEST_F(EngineTest, TheHostsLogFileGetsTheEnginesLinesWithoutThePassword) {
  orvatest::TempDir folder("orva-host-log");
  const std::wstring file = (folder.path() / "host.log").wstring();
  EXPECT_EQ(engine_->SetLogging(file.c_str(), 9), 0);
  engine_->SetConfig(L"Auth", kCredentials);
  engine_->LogConfigDump();
  engine_->SetLogging(nullptr, 0);
  std::ifstream stream(folder.path() / "host.log");
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // The SetConfig line must be present, or the password search below could pass merely because the
  // call was not logged.
  EXPECT_NE(text.find("SetConfig: Auth"), std::string::npos);
  EXPECT_NE(text.find("GetConfig: Auth operator:****"), std::string::npos);
  // Searches the whole file, so it covers the SetConfig line as well as the dump.
  EXPECT_EQ(text.find(kSecretPassword), std::string::npos);
}

TEST_F(EngineTest, TheLastErrorKeepsTheNewestCodeAndText) {
  // Starts as a non-null value, so the null seen below proves that the call wrote to the variable
  // and did not leave it alone.
  BSTR text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(engine_->GetLastErrorMessage(&text), S_OK);
  EXPECT_EQ(text, nullptr);  // no text: no string
  EXPECT_EQ(engine_->GetLastErrorMessage(nullptr), S_OK);
  // The second call replaces a code and a text that are still set. Each replacement is logged with
  // the old value, so the first error can still be found in the log.
  engine_->SetLastError(0x80040401, L"first");
  engine_->SetLastError(0x80040402, L"second");
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040402));
  ASSERT_EQ(engine_->GetLastErrorMessage(&text), S_OK);
  EXPECT_EQ(std::wstring(text), L"second");
  // The returned string belongs to the caller.
  SysFreeString(text);
  EXPECT_TRUE(InOrder(LogText(), {"ERROR: Overwriting m_lastHRError - was hr = 0x80040401",
                                  "ERROR: Overwriting m_lastErrorMessage - was first",
                                  "ERROR: CGraphBuilder::SetLastError: new last error: hr = 0x80040402 - second"}));
}

// The named mutex lives as long as the process; engines loading their
// settings again add no handle to it.
TEST_F(EngineTest, TheEngineMutexIsMadeOncePerProcess) {
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  // Creating a mutex under a name in use opens the existing one and sets ERROR_ALREADY_EXISTS.
  // That error shows that the load had already made the mutex under exactly this name.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"castengineVelcaster");
  ASSERT_TRUE(mutex);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The count includes the temporary pointer FromHandle returns and the test's own handle. Both
  // are there in either reading, so just the difference between the readings matters.
  const auto references = [&] { return winbase::FromHandle(mutex).use_count(); };
  const long before = references();
  ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  auto second = engine::CGraphBuilder::Create();
  ASSERT_EQ(second->LoadRegistrySettings(nullptr), S_OK);
  // Read while the second engine still exists, so a handle it had kept would raise the count.
  EXPECT_EQ(references(), before);
  CloseHandle(mutex);
}

}  // namespace
}  // namespace enginetest
