// The settings reset (InitVariables) and the registry load of the settings
// (LoadRegistrySettings), both run from the settings table.
#include <mutex>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "engine/config/engine_settings_table.h"
#include "engine/pipeline/graph_builder.h"
#include "winbase/waitable.h"

namespace engine {
namespace {

constexpr const wchar_t* kScreenCaptureKey = L"SOFTWARE\\orvantis\\ScreenCapture";
constexpr const wchar_t* kEngineMutexName = L"castengineVelcaster";

// The engine's named mutex exists while the process lives; it is made once,
// however many engines load their settings.
void CreateEngineMutexOnce() {
  static std::once_flag once;
  std::call_once(once, [] { CreateMutexW(nullptr, FALSE, kEngineMutexName); });
}

}  // namespace

void CGraphBuilder::InitVariables() {
  orvaDbgLog(TRACE, 6, L"CGraphBuilder::InitVariables enter");
  if (GetOutputCount() == 0) AddOutputConfiguration();
  m_configStore.Clear();
  UpdateSettings([](EngineSettings& settings) { ResetSettings(settings); });
  ClearOverlaySlots();
  m_notifyWindow.store(nullptr);
  {
    std::lock_guard guard(m_errorLock);
    m_lastHRError = 0;
    m_lastErrorMessage.clear();
  }
  m_lastClipId.store(-1);
  m_sinkSetupFailed.store(0);
  m_captureOutputIsDV.store(0);
  m_sourceAudioIsAC3.store(0);
  m_mpegSplitterUsed.store(0);
  m_runStartTime.store(0);
  // The capture graph builder and the audio renderer belong to a graph while one exists.
  std::lock_guard guard(m_graphPointersLock);
  if (!m_graph.m_pGraph) {
    m_graph.m_pCaptureGraphBuilder.Release();
    m_graph.m_pAudioRenderer.Release();
  }
}

// Each row with a load rule: the configuration map was just emptied, so the
// lookups answer the engine's registry values or the defaults.
void CGraphBuilder::LoadSettingRows() {
  for (const EngineSettingRow& row : EngineSettingRows()) {
    if (row.load == LoadRule::kNotLoaded) continue;
    if (row.load == LoadRule::kSet) {
      UpdateSettings([&](EngineSettings& settings) {
        if (auto* text = std::get_if<TextField>(&row.field)) {
          (*text)(settings)->clear();
        } else {
          StoreNumber(row, row.loadValue, settings);
        }
      });
      continue;
    }
    int fallback = row.loadValue;
    if (row.load == LoadRule::kInternalConfigCurrent) {
      std::lock_guard guard(m_settingsLock);
      fallback = *std::get<IntField>(row.field)(m_settings);
    }
    const int value = InternalConfig(row.key, fallback);
    if (row.load == LoadRule::kInternalConfigIfNotNegative && value < 0) continue;
    UpdateSettings([&](EngineSettings& settings) { StoreNumber(row, value, settings); });
  }
}

HRESULT CGraphBuilder::LoadRegistrySettings(HWND controlWindow) {
  InitVariables();
  UpdateSettings([](EngineSettings& settings) { settings.m_loadLibraryPath.clear(); });
  if (getRegistryKey(kEngineRegistryKey, L"PerUserRegistration", 0) != 0) SetConfig(L"LoadLibraryPath", L".");
  m_engineState.store(0);
  const int captureWindowMode = getRegistryKey(kScreenCaptureKey, L"CaptureWindowMode", 1);
  UpdateSettings([&](EngineSettings& settings) { settings.m_captureWindowMode = captureWindowMode; });
  LoadSettingRows();
  EnumerateCaptureDevices();
  SetSourceFileName(0, L"");
  SetSourceFileName(1, L"");
  CreateEngineMutexOnce();
  m_controlWindow = controlWindow;
  return S_OK;
}

bool CGraphBuilder::IsCaptureRegionValid() {
  std::lock_guard guard(m_settingsLock);
  int* region = m_settings.m_captureRegion;  // left, right, top, bottom
  if (region[0] < 0) region[0] = 0;
  if (region[2] < 0) region[2] = 0;
  return region[1] > 0 && region[3] > 0 && region[3] > region[2] && region[1] > region[0];
}

}  // namespace engine
