// GetConfig's computed rows: values of the running engine, the outputs, the
// computer and its folders. Runs on the caller's thread; each row takes only
// the lock of what it reads.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/debuglog.h"
#include "engine/config/config_values.h"
#include "engine/config/engine_settings_table.h"
#include "engine/config/release_check.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/util/private_folder.h"
#include "winbase/clock.h"
#include "winbase/folders.h"
#include "winbase/text.h"

namespace engine {
namespace {

constexpr std::size_t kHostNameBytes = 100;

std::wstring HostNameAnswer() {
  char name[kHostNameBytes] = {};
  const int result = gethostname(name, sizeof name - 1);
  const std::wstring answer = result == 0 ? winbase::ToWide(name) : L"unknown";
  orvaDbgLog(TRACE, 8, L"gethostname: %d %s ", result, answer.c_str());
  return answer;
}

// The engine's folder for temporary files: its private folder's "Low/",
// made with the private folder's rights when missing (a failure is ignored).
std::wstring TemporaryFolderAnswer() {
  const std::wstring folder = EnginePrivateFolder();
  if (folder.empty()) return {};
  const std::wstring low = folder + L"Low/";
  if (mkdir(winbase::ToNarrow(low).c_str(), 0700) != 0 && errno != EEXIST) {
    orvaDbgLog(TRACE, 2, L"TmpPath: the folder could not be made (%d)", errno);
  }
  return low;
}

std::wstring SpecialFolderAnswer(const std::wstring& key) {
  int csidl = CSIDL_DESKTOPDIRECTORY;
  if (key == L"SpecialFolder.MyVideos") csidl = CSIDL_MYVIDEO;
  if (key == L"SpecialFolder.MyDocuments") csidl = CSIDL_PERSONAL;
  wchar_t path[MAX_PATH] = {};
  return SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE) ? std::wstring(path) : L".";
}

std::wstring DecimalText(int value) {
  std::wstring text;
  IntToWString(value, text);
  return text;
}

}  // namespace

std::wstring CGraphBuilder::ComputedAnswer(const EngineSettingRow& row, const std::wstring& key, bool live) {
  switch (row.answer) {
    case ConfigAnswer::kCpuLoad: return DecimalText(m_cpuLoad.load());
    case ConfigAnswer::kHostName: return HostNameAnswer();
    case ConfigAnswer::kAudioBitrateOfOutput0: return DecimalText(GetAudioBitrate(0));
    case ConfigAnswer::kAudioBitrateOfOutput1: return DecimalText(GetAudioBitrate(1));
    case ConfigAnswer::kOutputFrameRate: return DecimalText(GetOutputFrameRate(0));
    case ConfigAnswer::kVideoWidth: return DecimalText(ActualCaptureFormat().width);
    case ConfigAnswer::kVideoHeight: return DecimalText(ActualCaptureFormat().height);
    case ConfigAnswer::kTmpPath: return TemporaryFolderAnswer();
    case ConfigAnswer::kSpecialFolder: return SpecialFolderAnswer(key);
    case ConfigAnswer::kNumberOfOverlays: return DecimalText(OverlayTextCount());
    case ConfigAnswer::kAacStereoMode: {
      const int mode = Setting(&EngineSettings::m_aacStereoMode);
      return DecimalText(mode == 0 ? 1 : mode == 2 ? 0 : -1);
    }
    // A stored text answers in place of the service: no request for it.
    case ConfigAnswer::kLatestRelease: return LatestRelease(live && m_configStore.Text(key.c_str()).empty());
    case ConfigAnswer::kCheckUpdate: return UpdateAnswer(LookUpConfig(L"LatestRelease", live));
    default: break;
  }
  if (!live) return {};  // the rows below ask the running graph
  switch (row.answer) {
    case ConfigAnswer::kGetState: {
      const int state = GetCurrentGraphState();
      return state == 0 ? L"Stop" : state == 1 ? L"Pause" : state == 2 ? L"Run" : L"Unknown";
    }
    case ConfigAnswer::kStreamTime: {
      const int state = GetCurrentGraphState();
      if (state == 0) m_streamTime.store(0);
      if (state == 2) m_streamTime.store(static_cast<std::int64_t>(timeGetTime()) - m_runStartTime.load());
      std::wstring text;
      Int64ToWString(m_streamTime.load(), text);
      return text;
    }
    case ConfigAnswer::kMonitorResolution: {
      int width = 0, height = 0;
      QueryCurrentMonitorResolution(&width, &height);
      return width > 0 ? DecimalText(width) + L"x" + DecimalText(height) : std::wstring();
    }
    default: return {};
  }
}

}  // namespace engine
