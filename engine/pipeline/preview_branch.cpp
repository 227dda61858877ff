// The video branch after the video tee, in both kinds of graph: the sample
// grabber with its frame store, the preview window, or a null renderer.
// Runs on the building thread under m_graphLock.
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/uuids.h"
#include "video/video_format.h"

namespace engine {
namespace {

// The grabber's frame store, sized from the type its input negotiated; null
// when that type is not an uncompressed RGB frame.
CComPtr<SampleGrabberCallback> MakeFrameStore(ISampleGrabber* grabber) {
  // The type exists only once the grabber's input pin is connected, so this helper has to run
  // after the connect step; before that the call fails and the result is null.
  CMediaType type;
  if (FAILED(grabber->GetConnectedMediaType(&type))) return nullptr;
  const std::optional<video::FrameFormat> format = video::FrameFormatOf(type);
  // The empty test must come first, because `format` is dereferenced right after it.
  if (!format || !video::IsRgb(format->subtype)) return nullptr;
  const int bitCount = video::BitCount(format->subtype);
  const LONG frameSize = video::ImageSize(format->subtype, format->width, format->height);
  orvaDbgLog(TRACE, 1, L"SampleGrabber: setting buffer size:%lu (w=%i, h=%i)", static_cast<unsigned long>(frameSize),
             format->width, format->height);
  return CComPtr<SampleGrabberCallback>(
      new SampleGrabberCallback(format->width, format->height, bitCount, static_cast<int>(frameSize)));
}

}  // namespace

// Two results leave this method. The return value reports a failed grabber connection or preview
// window; the outcome of the null renderer goes only into `carried`, while the method itself
// returns S_OK.
HRESULT CGraphBuilder::SetupVideoPreviewBranch(bool broadcast, IBaseFilter* videoTee, IBaseFilter* videoRenderer,
                                               HWND window, HRESULT& carried) {
  carried = S_OK;
  const EngineSettings settings = Settings();
  const int source = settings.m_videoSource[0];
  // True for an index into the device list, or for one of the two desk grab sources; the tee's pin
  // is then asked for by the name "Preview". With two devices, 0 and 1 count as indexes and 2 does
  // not.
  const bool teePreviewPin = (source >= 0 && source < static_cast<int>(VideoDeviceNames().size())) ||
                             source == kSourceDeskGrab || source == kSourceDeskGrabNeutral;
  // `tail` is the last filter of the branch so far: the tee, or the grabber once it is connected.
  // Whatever follows is attached to it.
  CComPtr<IBaseFilter> tail = videoTee;
  std::wstring tailName = L"SmartTee";
  HRESULT hr = S_OK;
  if (settings.m_useSampleGrabber) {
    orvaDbgLog(TRACE, 5, L"Adding SampleGrabber");
    CComPtr<IBaseFilter> grabber;
    CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&grabber));
    // A grabber that cannot join the graph is dropped. The interface query below then yields null,
    // its block is skipped, and the branch goes on straight from the tee.
    if (grabber && FAILED(AddFilter(grabber, L"SampleGrabber"))) {
      orvaDbgLog(TRACE, 1, L"ERROR: Adding SampleGrabber");
      grabber.Release();
    }
    if (CComQIPtr<ISampleGrabber> control(grabber.p); control) {
      CMediaType wanted;
      wanted.majortype = MEDIATYPE_Video;
      wanted.subtype = settings.m_sampleGrabberRGB32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
      orvaDbgLog(TRACE, 5, settings.m_sampleGrabberRGB32 ? L"SampleGrabber RGB32" : L"SampleGrabber RGB24");
      // Has to be set before connecting, as it limits which type the grabber's input pin accepts.
      // Size and format block stay open, so only the major type and the RGB depth are fixed.
      control->SetMediaType(&wanted);
      // One-shot mode would stop the graph after the first sample. Buffering is off too, since
      // frames arrive through the callback and not through GetCurrentBuffer.
      control->SetOneShot(FALSE);
      control->SetBufferSamples(FALSE);
      orvaDbgLog(TRACE, 5, L"SampleGrabber ok, connecting filters");
      hr = ConnectFiltersWithOptionalColorspaceConverter(teePreviewPin ? L"Preview" : nullptr, videoTee, grabber, true,
                                                         L"SmartTee", L"SampleGrabber");
      if (FAILED(hr)) {
        orvaDbgLog(TRACE, 1, L"ERROR: SampleGrabber connecting filters");
        return hr;
      }
      CComPtr<SampleGrabberCallback> frames = MakeFrameStore(control);
      if (!frames) orvaDbgLog(TRACE, 1, L"WARNING: SampleGrabber width/height=0 ?!");
      // Method 0 selects SampleCB, which gets the media sample itself; 1 would select BufferCB.
      // When `frames` is null this leaves the grabber without a callback.
      control->SetCallback(frames, 0);
      // Held to the end of the block, so other threads see the grabber and its frame store change
      // together.
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pSampleGrabber = grabber;
      m_graph.m_sampleGrabberCallback = frames;
      tail = grabber;
      tailName = L"SampleGrabber";
    }
  }
  // The value 1 means grabber without a window. Another non-zero value puts the grabber in and
  // still allows the preview window behind it.
  const bool previewWindow = settings.m_previewEnabled && settings.m_useSampleGrabber != 1;
  if (previewWindow) {
    hr = SetupPreviewWindow(tail, videoRenderer, window);
    if (FAILED(hr)) {
      LogErrorW(0, L"SetupPreviewWindow FAILED 0x%X", hr);
      SetLastError(0x80040505, L"SetupPreviewWindow FAILED");
    }
    return hr;
  }
  // Closes the branch when no window does. In a broadcast graph with m_useSampleGrabber at 0
  // nothing is added, and the tee's preview side stays unconnected.
  if (settings.m_useSampleGrabber == 1 || !broadcast) {
    CComPtr<IBaseFilter> nullRenderer;
    // Holds the creation result first; if a filter came back, the connect result replaces it.
    carried =
        CreateFilter(&nullRenderer.p, CLSID_NullRenderer, L"Can't create null renderer for video preview", nullptr);
    if (nullRenderer) {
      AddFilter(nullRenderer, L"Null Renderer");
      carried = ConnectFilters(tail, nullRenderer, false, L"connect %s->NullRenderer (Video)", tailName.c_str());
    }
  }
  return S_OK;
}

}  // namespace engine
