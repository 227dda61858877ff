// The end of the bandwidth check: the test broadcast stops and the average of
// the output bitrates sampled while it ran becomes the recommended bitrate.
// Called from the host's bandwidth-checker thread; the stop operations take
// their own locks, the samples are atomics.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {

void CGraphBuilder::AddBandwidthSample(int bitsPerSecond) {
  m_bandwidthSampleSum += bitsPerSecond;
  ++m_bandwidthSampleCount;
}

HRESULT CGraphBuilder::StopBandwidthChecker(HWND window, int* recommended) {
  if (!recommended) return E_FAIL;
  StopBroadcast(window, true);
  const HRESULT hr = StopPreview();
  UpdateSettings([](EngineSettings& s) {
    if (s.m_sniffingFallback == 1) s.m_autoApplyAdaptiveBitrate = s.m_savedAutoApplyAdaptiveBitrate;
  });
  const std::int64_t count = m_bandwidthSampleCount.load();
  const std::int64_t sum = m_bandwidthSampleSum.load();
  if (count == 0 || sum == 0) {
    LogErrorA(0, "CGraphBuilder::StopBandwidthChecker FAIL: bitr=%lld count=%lld", static_cast<long long>(sum),
              static_cast<long long>(count));
    return E_FAIL;
  }
  // kbit/s: the samples are bit/s.
  const int bandwidth = static_cast<int>(sum / count / 1000);
  orvaDbgLog(TRACE, 1, L"CGraphBuilder::StopBandwidthChecker: bw=%d", bandwidth);
  *recommended = count > 0 ? bandwidth : 0;
  return hr;
}

}  // namespace engine
