// GetConfig's release rows: "LatestRelease" fetches the release information
// once (and again while it answered nothing), "CheckUpdate" reads it.
//
// Threads: any thread that asks GetConfig. m_releaseFetchLock is held across
// the request, so concurrent first queries make one request; it takes no
// engine lock but the leaf m_latestReleaseLock, which guards the text alone,
// so a query that does not fetch (the configuration dump) never waits on a request.
#include "engine/config/release_check.h"

#include "common/debuglog.h"
#include "common/log_mask.h"
#include "engine/config/engine_build.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/util/ht_check.h"
#include "engine/util/release_info.h"
#include "winbase/text.h"

namespace engine {
namespace {

constexpr int kMajorVersionFirstBuild = 3000;
constexpr int kMajorVersionLastBuild = 3999;

}  // namespace

std::wstring WithBuildNumber(const std::wstring& address) {
  std::wstring result = address;
  if (result.find(L'?') == std::wstring::npos) {
    result += L'?';
  } else if (result.back() != L'?' && result.back() != L'&') {
    result += L'&';
  }
  return result + L"v=" + std::to_wstring(kEngineBuildNumber);
}

std::wstring UpdateAnswer(const std::wstring& releaseText) {
  if (releaseText.size() <= 1) return L"0";
  int version2 = 0;
  int version3 = 0;
  ParseReleaseInfo(releaseText, &version2, &version3);
  const bool newer =
      version3 >= kMajorVersionFirstBuild && version3 <= kMajorVersionLastBuild && version3 > kEngineBuildNumber;
  return newer ? L"3" : L"0";
}

std::wstring CGraphBuilder::LatestRelease(bool fetch) {
  std::unique_lock fetching(m_releaseFetchLock, std::defer_lock);
  if (fetch) fetching.lock();
  {
    std::lock_guard guard(m_latestReleaseLock);
    if (!fetch || !m_latestRelease.empty()) return m_latestRelease;
  }
  std::wstring address = EngineRegistryTextUnlogged(L"UrlCheckLatestRelease");
  if (address.empty()) address = BuiltInReleaseCheckAddress();
  if (address.empty()) return {};
  address = WithBuildNumber(address);
  orvaDbgLog(TRACE, 2, L"UrlCheckLatestRelease: %s ", winbase::ToWide(LoggedUrl(winbase::ToNarrow(address))).c_str());
  HtCheckLimits limits;
  limits.maxTextBytes = kMaxReleaseTextBytes;
  std::wstring text;
  if (FAILED(HtCheckGet(address, text, 1, limits))) return {};
  std::lock_guard guard(m_latestReleaseLock);
  m_latestRelease = text;
  return m_latestRelease;
}

}  // namespace engine
