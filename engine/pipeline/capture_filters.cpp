// The capture formats the device probe records, and the AVI Decompressor
// that unpacks the 10-bit and HDYC capture formats for the filters behind.
// Runs on the thread that probes the devices or builds the graph; the
// formats are under m_settingsLock.
#include <cwctype>

#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

bool SameText(const std::wstring& a, const wchar_t* b) {
  const std::wstring other = b;
  if (a.size() != other.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(other[i])) return false;
  }
  return true;
}

}  // namespace

void CGraphBuilder::RecordCaptureFormat(int slot, int width, int height, const std::wstring& name) {
  std::lock_guard guard(m_settingsLock);
  m_captureFormats[slot].emplace(std::make_pair(width, height), name);
}

HRESULT CGraphBuilder::AddAviDecompressor(CComPtr<IBaseFilter>& decompressor, CComPtr<IBaseFilter>& tail,
                                          std::wstring& tailName) {
  bool needed = false;
  {
    std::lock_guard guard(m_settingsLock);
    const auto [first, last] =
        m_captureFormats[0].equal_range(std::make_pair(m_settings.m_videoWidth[0], m_settings.m_videoHeight[0]));
    for (auto format = first; format != last && !needed; ++format) {
      needed = SameText(format->second, L"v210") || SameText(format->second, L"HDYC");
    }
  }
  if (!needed) return S_OK;
  HRESULT hr = CreateFilter(&decompressor, CLSID_AVIDec, L"Can't add avi decompressor to graph", nullptr);
  if (FAILED(hr)) return hr;
  hr = AddFilter(decompressor, L"AviDec");
  if (FAILED(hr)) return hr;
  hr = ConnectFilters(tail, decompressor, false, L"connect %s -> AviDec", tailName.c_str());
  if (FAILED(hr)) return hr;
  tail = decompressor;
  tailName = L"AviDec";
  return hr;
}

}  // namespace engine
