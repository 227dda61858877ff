// SetConfig, GetConfig and InternalConfig: the general rules of the engine's
// key/value configuration, the table rows of the settings and the keys that
// act. SetConfig holds the configuration lock for its whole call.
#include <algorithm>
#include <string_view>

#include "common/debuglog.h"
#include "common/module_utils.h"
#include "engine/config/config_values.h"
#include "engine/config/engine_settings_table.h"
#include "engine/config/release_check.h"
#include "engine/pipeline/graph_builder.h"
#include "winbase/clock.h"
#include "winbase/module.h"

namespace engine {
namespace {

constexpr std::size_t kLoggedAnswerLength = 100;
constexpr int kMinimumThreadInterval = 500;

// The folder of the module the engine's code is in.
std::wstring EngineModuleFolder() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&EngineModuleFolder), &module);
  return getModuleDirectory(module);
}

const wchar_t* MixerLine(int kind) {
  switch (kind) {
    case 1: return L"SetConfig: Using orva video mixer 2";
    case 2: return L"SetConfig: Using ML video mixer";
    case 3: return L"SetConfig: Using 3dtv video mixer";
    default: return L"SetConfig: Using orva video mixer 1";
  }
}

std::wstring Shortened(const std::wstring& text) { return text.substr(0, kLoggedAnswerLength); }

// Keys without a settings row or an action that the engine still uses: read
// from the store where they are used (InternalConfig), or answered by
// GetConfig from the running engine.
constexpr std::wstring_view kKeysReadWhereUsed[] = {
    L"AACNoiseShaping",       L"AACProfile",          L"AACSamplingRate", L"CrossbarIn",   L"CrossbarOut",
    L"DecoderColorConverter", L"HLSMaxSegmentLength", L"SkipDriverQuery", L"SyncSource",   L"UseColorConverter",
    L"UseCrossbar",           L"VideoOnly",           L"CpuLoad",         L"AudioBitrate", L"AudioBitrate[0]",
    L"AudioBitrate[1]",       L"OutputFrameRate",     L"GetState",        L"StreamTime"};

bool IsKeyReadWhereUsed(const std::wstring& key) {
  return std::find(std::begin(kKeysReadWhereUsed), std::end(kKeysReadWhereUsed), key) != std::end(kKeysReadWhereUsed);
}

}  // namespace

// The keys whose value does more than set a field. False for any other key.
bool CGraphBuilder::RunConfigAction(const std::wstring& key, const std::wstring& value) {
  const int n = ReadWholeNumber(value);
  if (key == L"LoadLibraryPath") {
    if (value.empty()) return true;
    const std::wstring folder = value == L"." ? EngineModuleFolder() : value;
    UpdateSettings([&](EngineSettings& s) { s.m_loadLibraryPath = folder; });
    orvaDbgLog(TRACE, 1, L"SetConfig LoadLibaryPath %s", folder.c_str());
  } else if (key == L"CPULoadInterval") {
    UpdateSettings([&](EngineSettings& s) {
      if (s.m_cpuLoadInterval >= 0)
        s.m_cpuLoadInterval = n > 0 && n < kMinimumThreadInterval ? kMinimumThreadInterval : n;
    });
  } else if (key == L"RefreshOverlaysInterval") {
    if (n < kMinimumThreadInterval) {
      StopRefreshOverlaysThread();
    } else {
      UpdateSettings([&](EngineSettings& s) { s.m_refreshOverlaysInterval = n; });
      StartRefreshOverlaysThread();
    }
  } else if (key == L"AddExtraFilter") {
    AddExtraFilter(value);
  } else if (key == L"VideoMixer") {
    const int kind = n >= 1 && n <= 3 ? n : 0;
    UpdateSettings([&](EngineSettings& s) { s.m_videoMixerKind = kind; });
    orvaDbgLog(TRACE, 1, L"%s", MixerLine(kind));
  } else if (key == L"AACStereoMode") {
    if (n == 0 || n == 1) UpdateSettings([&](EngineSettings& s) { s.m_aacStereoMode = n == 0 ? 2 : 0; });
  } else {
    return false;
  }
  return true;
}

HRESULT CGraphBuilder::SetConfig(const wchar_t* keyText, const wchar_t* valueText) {
  COwnedLockGuard guard(m_configLock);
  const std::wstring key = keyText ? keyText : L"";
  const std::wstring value = valueText ? valueText : L"";
  const std::wstring logged = key == L"Auth" ? std::wstring() : value;
  orvaDbgLog(TRACE, 2, L"SetConfig: %s %s", key.c_str(), logged.c_str());
  m_configStore.Store(key, value);
  orvaDbgLog(TRACE, 1, L"SetConfig: %s: %s", key.c_str(), logged.c_str());
  if (RunConfigAction(key, value)) return S_OK;
  const EngineSettingRow* row = FindSettingRow(key);
  bool set = false;
  if (row) UpdateSettings([&](EngineSettings& s) { set = SetSettingFromText(*row, value, s); });
  if (set) return S_OK;
  orvaDbgLog(TRACE, 1, L"WARNING: config id (\"%s\") not found!", key.c_str());
  if (!row && !IsKeyReadWhereUsed(key)) {
    WarnHost(L"unknown configuration key " + key + L": stored, but nothing in the engine reads it");
  }
  return E_FAIL;
}

// The answer of GetConfig's key table. `live` computes the rows that read
// the running graph or ask the release service; without it (the
// configuration dump) those answer nothing or what is known already.
std::wstring CGraphBuilder::AnswerConfig(const std::wstring& key, bool live) {
  std::wstring answer;
  if (const EngineSettingRow* row = FindSettingRow(key); row && row->answered) {
    std::lock_guard guard(m_settingsLock);
    return SettingText(*row, m_settings);
  }
  if (key == L"CpuLoad") {
    IntToWString(m_cpuLoad.load(), answer);
  } else if (key == L"AACStereoMode") {
    const int mode = Setting(&EngineSettings::m_aacStereoMode);
    IntToWString(mode == 0 ? 1 : mode == 2 ? 0 : -1, answer);
  } else if (key == L"AudioBitrate" || key == L"AudioBitrate[0]" || key == L"AudioBitrate[1]" ||
             key == L"OutputFrameRate") {
    const std::vector<OutputConfiguration> outputs = Outputs();
    const std::size_t index = key == L"AudioBitrate[1]" ? 1 : 0;
    const bool rate = key == L"OutputFrameRate";
    IntToWString(index < outputs.size() ? (rate ? outputs[index].outputFrameRate : outputs[index].audioBitrate) : -1,
                 answer);
  } else if (key == L"LatestRelease") {
    // A stored text answers in place of the service: no request for it.
    answer = LatestRelease(live && m_configStore.Text(key.c_str()).empty());
  } else if (key == L"CheckUpdate") {
    answer = UpdateAnswer(LookUpConfig(L"LatestRelease", live));
  } else if (live && key == L"GetState") {
    const int state = GetCurrentGraphState();
    answer = state == 0 ? L"Stop" : state == 1 ? L"Pause" : state == 2 ? L"Run" : L"Unknown";
  } else if (live && key == L"StreamTime") {
    const int state = GetCurrentGraphState();
    if (state == 0) m_streamTime.store(0);
    if (state == 2) m_streamTime.store(static_cast<std::int64_t>(timeGetTime()) - m_runStartTime.load());
    Int64ToWString(m_streamTime.load(), answer);
  }
  return answer;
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
