// The screen capture sources, the monitor resolution they report, and the
// window list the host picks a captured window from.
//
// Threads: the caller's; the monitor query takes the settings lock through
// the settings reads only, and the window list its own leaf lock.
#include "engine/pipeline/screen_capture.h"

#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {
namespace {

// The screen capture source's properties of the monitor it captures (32-bit integers).
constexpr GUID kMonitorWidthProperty = com::GuidLiteral("{F5C3FC2B-DCE3-4E52-88AF-4E032E8BDB32}");
constexpr GUID kMonitorHeightProperty = com::GuidLiteral("{09DD56F8-3DB8-4705-8B34-2C74D2040FCA}");

void ReadMonitorProperty(ICodecAPI* codec, const GUID& property, int* value) {
  CComVariant answer;
  if (FAILED(codec->GetValue(&property, &answer))) return;
  if (answer.vt == VT_I4 || answer.vt == VT_UI4 || answer.vt == VT_INT || answer.vt == VT_UINT) *value = answer.lVal;
}

}  // namespace

bool IsDesktopCaptureSource(int source, const std::vector<std::wstring>& videoDeviceNames) {
  if (source == kSourceDeskGrab || source == kSourceDeskGrabNeutral) return true;
  if (source < 0 || static_cast<std::size_t>(source) >= videoDeviceNames.size()) return false;
  return IsDesktopCaptureDeviceName(videoDeviceNames[source]);
}

void CGraphBuilder::QueryCurrentMonitorResolution(int* width, int* height) {
  int measuredWidth = 0;
  int measuredHeight = 0;
  const int source = Settings().m_videoSource[0];
  const std::vector<std::wstring> names = VideoDeviceNames();
  const bool captureDevice = source >= 0 && static_cast<std::size_t>(source) < names.size();
  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> filter;
  if ((IsDesktopCaptureSource(source, names) || captureDevice) && SUCCEEDED(CreateInstanceOfGraphBuilder(&graph)) &&
      SUCCEEDED(CreateSourceFilter(true, source, &filter)) && filter &&
      SUCCEEDED(graph->AddFilter(filter, L"Capture"))) {
    if (CComQIPtr<ICodecAPI> codec(filter.p); codec) {
      ReadMonitorProperty(codec, kMonitorWidthProperty, &measuredWidth);
      ReadMonitorProperty(codec, kMonitorHeightProperty, &measuredHeight);
    }
  }
  orvaDbgLog(TRACE, 2, L"QueryCurrentMonitorResolution %d %d", measuredWidth, measuredHeight);
  if (graph && filter) graph->RemoveFilter(filter);
  if (width) *width = measuredWidth;
  if (height) *height = measuredHeight;
}

void CGraphBuilder::RefreshWindowList() { m_windowList.Refresh(); }

int CGraphBuilder::GetNumberOfWindows() { return m_windowList.GetCount(); }

std::wstring CGraphBuilder::GetWindowCaption(int index) { return m_windowList.GetCaption(index); }

}  // namespace engine
