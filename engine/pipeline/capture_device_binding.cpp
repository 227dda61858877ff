// Binding a listed capture device to its capture filter (noting whether it
// delivers DV). Runs on the thread
// that builds a graph or tests a device; the lists are read under
// m_settingsLock, and the moniker is bound after the lock is left.
#include "com/taskmem.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {
namespace {

std::wstring DisplayNameOf(IMoniker* moniker) {
  LPOLESTR text = nullptr;
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &text)) || !text) return L"unknown";
  std::wstring name = text;
  CoTaskMemFree(text);
  return name;
}

}  // namespace

HRESULT CGraphBuilder::GetCaptureDevice(bool video, int index, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (index < 0) {
    LogErrorA(0, "GetCaptureFilter -1: no device?!");
    return E_FAIL;
  }
  CComPtr<IMoniker> moniker;
  std::wstring name;
  {
    std::lock_guard guard(m_settingsLock);
    const CaptureDeviceList& list = video ? m_videoDeviceList : m_audioDeviceList;
    if (static_cast<std::size_t>(index) < list.monikers.size()) {
      moniker = list.monikers[index];
      name = list.names[index];
    }
  }
  if (!moniker) {
    LogErrorA(0, "did not find device in list - %d", index);
    return E_FAIL;
  }
  orvaDbgLog(TRACE, 1, L"GetCaptureDevice ID: %d, name: %s, friendly: %s", index, DisplayNameOf(moniker).c_str(),
             name.c_str());
  HRESULT hr = E_FAIL;
  try {
    hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (*filter && IsDeviceOutputDV(*filter)) m_captureOutputIsDV.store(1);  // cleared by the next build
  } catch (...) {
    LogErrorA(0, "GetCaptureDevice - Exception in BindToObject");
    hr = E_FAIL;
  }
  if (FAILED(hr)) LogErrorA(0, "GetCaptureDevice - Failed to create capture filter (Moniker->BindToObject)");
  return hr;
}

}  // namespace engine
