// The bandwidth check: a test broadcast whose writers measure what their
// servers acknowledge; at its end the average of the output bitrates the
// adaptive bitrate sampled meanwhile becomes the recommended bitrate.
// Called from the host's threads; the start and stop operations take their
// own locks, the samples are atomics.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {

void CGraphBuilder::AddBandwidthSample(std::int64_t bitsPerSecond) {
  m_bandwidthSampleSum += bitsPerSecond;
  ++m_bandwidthSampleCount;
}

HRESULT CGraphBuilder::StartBandwidthChecker(HWND window) {
  m_bandwidthSampleCount.store(0);
  m_bandwidthSampleSum.store(0);
  const HRESULT hr = StartBroadcast(window, true);
  if (FAILED(hr)) return hr;
  EnableSniffing();
  // Without the acknowledged payload's bitrate the adaptation must run for
  // the socket's bitrate to follow the link.
  UpdateSettings([this](EngineSettings& s) {
    if (s.m_sniffingFallback != 1) return;
    s.m_savedAutoApplyAdaptiveBitrate = s.m_autoApplyAdaptiveBitrate;
    s.m_autoApplyAdaptiveBitrate = 1;
    m_bandwidthCheckForcedAdaptation.store(true);
  });
  return hr;
}

HRESULT CGraphBuilder::StopBandwidthChecker(HWND window, int* recommended) {
  if (!recommended) return E_FAIL;
  StopBroadcast(window, true);
  const HRESULT hr = StopPreview();
  // Only what the start forced on is put back: a fallback the statistics
  // switched to during the check leaves the host's own setting alone.
  if (m_bandwidthCheckForcedAdaptation.exchange(false)) {
    UpdateSettings([](EngineSettings& s) { s.m_autoApplyAdaptiveBitrate = s.m_savedAutoApplyAdaptiveBitrate; });
  }
  const std::int64_t count = m_bandwidthSampleCount.load();
  const std::int64_t sum = m_bandwidthSampleSum.load();
  if (count == 0 || sum == 0) {
    LogErrorA(0, "CGraphBuilder::StopBandwidthChecker FAIL: bitr=%lld count=%lld", static_cast<long long>(sum),
              static_cast<long long>(count));
    return E_FAIL;
  }
  // kbit/s of 1024 bit/s: the samples are bit/s.
  const int bandwidth = static_cast<int>(sum / count / 1024);
  orvaDbgLog(TRACE, 1, L"CGraphBuilder::StopBandwidthChecker: bw=%d", bandwidth);
  *recommended = count > 0 ? bandwidth : 0;
  return hr;
}

}  // namespace engine
