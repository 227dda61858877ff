// The resizers: one per encoder group ahead of its video encoder (kept under
// the group ordinal), and the capture-region resizer behind the source chain.
// When the resizer module cannot be created ("Can't add Resizer2 filter to
// graph") the encoder is fed the unscaled picture. Build steps run under
// m_graphLock; SetRegionOrigin runs on the caller's thread while the graph
// may run. Slots under m_graphPointersLock.
#include "common/debuglog.h"
#include "core/plugins/processing/framescale/framescale_interfaces.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/output_filters.h"

namespace engine {
namespace {

// Indexes into m_captureRegion, whose order is left, right, top, bottom. That differs from RECT,
// so the array cannot be copied into one as it stands.
constexpr int kLeft = 0;
constexpr int kRight = 1;
constexpr int kTop = 2;
constexpr int kBottom = 3;

}  // namespace

// Returns a counted reference taken under the lock, so the filter stays alive for the caller even
// if the slot is cleared meanwhile. An index out of range gives null, the same as an empty slot.
CComPtr<IBaseFilter> CGraphBuilder::ResizerInSlot(int slot) {
  if (slot < 0 || slot >= kMaxOutputs) return nullptr;
  std::lock_guard guard(m_graphPointersLock);
  return m_graph.m_pOutputResizer[slot];
}

// Answers 0 for no scaling, 2 when the encoder scales, 1 when a resizer filter is to do it. For
// 1280x720 video and a 640x360 target without a mixer, m_resizeMode 0 gives 2 and 1 gives 1. An
// equal size gives 0, but with a mixer it gives 1.
int CGraphBuilder::CheckForResizing(int width, int height, int slot) {
  const EngineSettings s = Settings();
  orvaDbgLog(TRACE, 3, L"CGraphBuilder::CheckForResizing: width: %i, height: %i, resizeWidth: %i, resizeHeight: %i",
             s.m_videoWidth[0], s.m_videoHeight[0], width, height);
  bool mixer = false;
  {
    std::lock_guard guard(m_graphPointersLock);
    mixer = m_graph.m_pVideoMixer != nullptr;
    // Emptied before the decision, so a resizer from an earlier build cannot linger when the
    // answer is 0 or 2.
    if (slot >= 0 && slot < kMaxOutputs) m_graph.m_pOutputResizer[slot].Release();
  }
  const bool wanted = width > 0 && height > 0 && (mixer || width != s.m_videoWidth[0] || height != s.m_videoHeight[0]);
  int flag = 0;
  if (wanted && !mixer && s.m_resizeMode <= 0) {
    flag = 2;  // the encoder scales
  } else if (wanted) {
    // Stays 1 even if the creation below fails; the slot then holds null.
    flag = 1;
    CComPtr<IBaseFilter> resizer;
    CreateFilter(&resizer, kResizer.clsid, L"Can't add Resizer2 filter to graph", kResizer.module);
    if (slot >= 0 && slot < kMaxOutputs) {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pOutputResizer[slot] = resizer;
    }
  }
  orvaDbgLog(TRACE, 1, L"Resizer %d - regionRight %d", flag, s.m_captureRegion[kRight]);
  return flag;
}

// Relies on CheckForResizing having filled the same slot first. It adds and configures the filter
// but does not connect it.
HRESULT CGraphBuilder::SetupResizer(int width, int height, int slot) {
  orvaDbgLog(TRACE, 2, L"SetupResizer: w/h: %d/%d ", width, height);
  CComPtr<IBaseFilter> resizer = ResizerInSlot(slot);
  HRESULT hr = AddFilter(resizer, kResizer.name);
  if (FAILED(hr)) return hr;
  CComQIPtr<IOrvaVideoResize> resize(resizer.p);
  if (!resize) {
    LogErrorA(0, "Failed to query IResizeEx interface - removing resizer");
    // Undoes the AddFilter above, so no unconfigured filter stays in the graph.
    if (CComPtr<IGraphBuilder> graph = Graph()) graph->RemoveFilter(resizer);
    return E_NOINTERFACE;
  }
  const int mode = Setting(&EngineSettings::m_resizeMode);
  orvaDbgLog(TRACE, 2, L"Setting Resizer %d %d mode = %d", width, height, mode);
  hr = resize->SetSize(width, height, mode);
  if (FAILED(hr)) LogErrorA(0, "Failed to configure Resizer");
  return hr;
}

// Puts the resizer behind `tail` and makes it the new tail. An early return leaves `tail` and
// `tailName` as they were; after the connect attempt both move on, even if it failed, so the
// caller must check the result.
HRESULT CGraphBuilder::SetupCropResizer(std::wstring& tailName, CComPtr<IBaseFilter>& tail) {
  CComPtr<IBaseFilter> resizer;
  HRESULT hr = CreateFilter(&resizer, kResizer.clsid, L"Can't add Resizer2 filter to graph", kResizer.module);
  if (FAILED(hr)) return hr;
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pResizeAllOutputsAndPreview = resizer;
  }
  hr = AddFilter(resizer, kResizer.name);
  if (FAILED(hr)) return hr;
  const EngineSettings s = Settings();
  if (CComQIPtr<IOrvaVideoResize> resize(resizer.p); resize) {
    // Clamped before the size is taken: left -10 and right 630 give origin 0 and width 630, not
    // 640.
    const int left = std::max(s.m_captureRegion[kLeft], 0);
    const int top = std::max(s.m_captureRegion[kTop], 0);
    if (FAILED(resize->SetRegionOrigin(left, top))) LogErrorA(0, "Failed to configure Resizer");
    const int width = s.m_captureRegion[kRight] - left;
    const int height = s.m_captureRegion[kBottom] - top;
    orvaDbgLog(TRACE, 2, L"Setting Resizer %d %d mode = %d", width, height, 1);
    // The mode is fixed at 1 here, while SetupResizer takes it from m_resizeMode. Configuration
    // failures are logged and the connection still goes ahead.
    if (FAILED(resize->SetSize(width, height, 1))) LogErrorA(0, "Failed to configure Resizer");
  } else {
    LogErrorA(0, "Failed to query IResizeEx interface");
  }
  hr = ConnectFilters(tail, resizer, false, L"connect %s and Resizer", tailName.c_str());
  tail = resizer;
  tailName = L"Resizer";
  return hr;
}

// Moves the region of one output's resizer; `output` is the slot index. Negative coordinates
// become 0.
HRESULT CGraphBuilder::SetRegionOrigin(int left, int top, int output) {
  orvaDbgLog(TRACE, 1, L"SetRegionOrigin %d %d", left, top);
  left = std::max(left, 0);
  top = std::max(top, 0);
  CComPtr<IBaseFilter> resizer = ResizerInSlot(output);
  if (!resizer) {
    LogErrorA(0, "SetRegionOrigin Failed: no resizer? %d %d", left, top);
    return E_FAIL;
  }
  CComQIPtr<IOrvaVideoResize> resize(resizer.p);
  if (!resize) {
    LogErrorA(0, "Failed to query IResizeEx interface");
    return E_NOINTERFACE;
  }
  const HRESULT hr = resize->SetRegionOrigin(left, top);
  if (FAILED(hr)) {
    LogErrorA(0, "Failed to configure Resizer");
  } else {
    // Written only after the resizer accepted the origin, so a refused move leaves the stored one
    // unchanged.
    UpdateSettings([&](EngineSettings& s) {
      s.m_regionOrigin[0] = left;
      s.m_regionOrigin[1] = top;
    });
  }
  return hr;
}

// Derives the frame size from the capture region, or from the first video size if right or bottom
// is not positive or the region is empty. Left -8, right 1280, top 0, bottom 720 gives 1280x720.
void CGraphBuilder::UpdateRegionFrameSize() {
  UpdateSettings([](EngineSettings& s) {
    int* region = s.m_captureRegion;
    if (region[kRight] > 0 && region[kBottom] > 0) {
      // The clamped corner is written back to the settings, and stays there even when the region
      // proves empty and the video size is used.
      region[kLeft] = std::max(region[kLeft], 0);
      region[kTop] = std::max(region[kTop], 0);
      if (region[kBottom] > region[kTop] && region[kRight] > region[kLeft]) {
        s.m_regionFrameSize[0] = region[kRight] - region[kLeft];
        s.m_regionFrameSize[1] = region[kBottom] - region[kTop];
        return;
      }
    }
    s.m_regionFrameSize[0] = s.m_videoWidth[0];
    s.m_regionFrameSize[1] = s.m_videoHeight[0];
  });
}

}  // namespace engine
