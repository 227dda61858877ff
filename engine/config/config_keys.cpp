// SetConfig, GetConfig and InternalConfig: the general rules of the engine's
// key/value configuration over the settings table (engine_settings_table.h).
// SetConfig holds the configuration lock while it stores the pair and runs the
// key's form and action; the two actions that wait for the user (the window
// finder's dialog, a device's property pages) run after it left the lock, so
// no lookup of another thread waits for a dialog.
#include <algorithm>
#include <string_view>

#include "common/debuglog.h"
#include "engine/config/config_values.h"
#include "engine/config/engine_settings_table.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {
namespace {

constexpr std::size_t kLoggedAnswerLength = 100;

std::wstring Shortened(const std::wstring& text) { return text.substr(0, kLoggedAnswerLength); }

// Keys without a row that the engine still reads from the store where they
// are used (InternalConfig).
constexpr std::wstring_view kKeysReadWhereUsed[] = {L"AACNoiseShaping", L"AACProfile", L"AACSamplingRate",
                                                    L"SkipDriverQuery", L"SyncSource", L"UseColorConverter",
                                                    L"VideoOnly"};

bool IsKeyReadWhereUsed(const std::wstring& key) {
  return std::find(std::begin(kKeysReadWhereUsed), std::end(kKeysReadWhereUsed), key) != std::end(kKeysReadWhereUsed);
}

// The actions that wait for the user.
bool WaitsForTheUser(const EngineSettingRow& row, int n) {
  return row.action == KeyAction::kShowPropertyPageForDevice ||
         (row.action == KeyAction::kDeskGrabWindowSelect && n != 0);
}

}  // namespace

void CGraphBuilder::LogConfigKeyNotFound(const std::wstring& key) {
  orvaDbgLog(TRACE, 1, L"WARNING: config id (\"%s\") not found!", key.c_str());
}

HRESULT CGraphBuilder::SetConfig(const wchar_t* keyText, const wchar_t* valueText) {
  const std::wstring key = keyText ? keyText : L"";
  const std::wstring value = valueText ? valueText : L"";
  const int n = ReadWholeNumber(value);
  const EngineSettingRow* row = nullptr;
  {
    COwnedLockGuard guard(m_configLock);
    const std::wstring logged = key == L"Auth" ? std::wstring() : value;
    orvaDbgLog(TRACE, 2, L"SetConfig: %s %s", key.c_str(), logged.c_str());
    m_configStore.Store(key, value);
    orvaDbgLog(TRACE, 1, L"SetConfig: %s: %s", key.c_str(), logged.c_str());
    row = FindSetConfigRow(key);
    if (!row) {
      LogConfigKeyNotFound(key);
      if (!FindSettingRow(key) && !IsKeyReadWhereUsed(key)) {
        WarnHost(L"unknown configuration key " + key + L": stored, but nothing in the engine reads it");
      }
      return E_FAIL;
    }
    UpdateSettings([&](EngineSettings& s) { SetSettingFromText(*row, value, s); });
    if (!WaitsForTheUser(*row, n)) {
      RunKeyAction(*row, value);
      return S_OK;
    }
  }
  return RunKeyActionThatWaits(*row, value);
}

// The answer of GetConfig's key table. `live` computes the rows that read
// the running graph or ask the release service; without it (the
// configuration dump) those answer nothing or what is known already.
std::wstring CGraphBuilder::AnswerConfig(const std::wstring& key, bool live) {
  const EngineSettingRow* row = FindAnswerRow(key);
  if (!row) return {};
  if (row->answer == ConfigAnswer::kField) {
    std::lock_guard guard(m_settingsLock);
    return SettingText(*row, m_settings);
  }
  return ComputedAnswer(*row, key, live);
}

std::wstring CGraphBuilder::LookUpConfig(const std::wstring& key, bool live) {
  std::wstring answer = AnswerConfig(key, live);
  orvaDbgLog(TRACE, 1, L"GetConfig: %s %s", key.c_str(), Shortened(LoggedConfigValue(key, answer)).c_str());
  const std::wstring stored = m_configStore.Text(key.c_str());
  if (!stored.empty()) {
    answer = stored;
    orvaDbgLog(TRACE, 1, L"GetConfig internal override: %s %s", key.c_str(),
               Shortened(LoggedConfigValue(key, answer)).c_str());
  }
  return key == L"Auth" ? MaskCredentials(answer) : answer;
}

std::wstring CGraphBuilder::GetConfig(const wchar_t* key) { return LookUpConfig(key ? key : L"", true); }

int CGraphBuilder::GetConfig(std::wstring key, std::wstring* out) {
  if (!out) return -1;
  *out = GetConfig(key.c_str());
  return out->empty() ? 1 : 0;
}

void CGraphBuilder::LogConfigDump() {
  orvaDbgLog(TRACE, 2, L"Config Dump:");
  for (const auto& [key, value] : m_configStore.Entries()) LookUpConfig(key, false);
}

std::wstring CGraphBuilder::InternalConfig(const wchar_t* key) { return m_configStore.Text(key); }

int CGraphBuilder::InternalConfig(const wchar_t* key, int defaultValue) {
  return m_configStore.Number(key, defaultValue);
}

}  // namespace engine
