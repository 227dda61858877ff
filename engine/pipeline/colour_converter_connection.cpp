// ConnectFiltersWithOptionalColorspaceConverter: a connection that falls back
// to a colour space converter between the two filters, and at last to
// intelligent connect. Only the last attempt records its failure.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {
namespace {

// The system's own colour space converter (module pixconvert).
constexpr CLSID CLSID_OrvaColorConverter = com::GuidLiteral("{E855821E-C055-4C85-B04F-19F65D5D50FD}");
// The source mode of a capture card's own capture filter.

}  // namespace

// True only when the first video source setting is an index into the device list and `up` is the
// very filter stored as the first video source; a null `up` gives false.
bool CGraphBuilder::UpstreamIsVideoCaptureDevice(IBaseFilter* up) {
  bool captureDevice = false;
  {
    // The inner scope releases the settings lock before the graph pointers lock is taken, so the
    // two are never held together here and no lock order arises between them.
    std::lock_guard guard(m_settingsLock);
    const int source = m_settings.m_videoSource[0];
    captureDevice = source >= 0 && source < static_cast<int>(m_videoDeviceList.names.size());
  }
  std::lock_guard guard(m_graphPointersLock);
  return captureDevice && up && up == m_graph.m_pVideoSourceFilter[0].p;
}

// Makes one attempt with a converter: create it, add it to the graph, connect `up` to it and then
// it to `down`. `attempt` picks the converter only when the source is not a capture card: 0 takes
// the Microsoft one, any other number the system's own. With a capture card each attempt uses the
// AVI decompressor. The filter stays in the caller's `converter`.
HRESULT CGraphBuilder::ConnectThroughConverter(CComPtr<IBaseFilter>& converter, int attempt, const wchar_t* pinName,
                                               IBaseFilter* up, IBaseFilter* down, bool preview, bool capture,
                                               const wchar_t* upName, const wchar_t* downName) {
  const bool captureCard = Settings().m_videoSource[0] == kSourceCaptureCard;
  HRESULT hr = E_FAIL;
  if (captureCard) {
    hr = CreateFilter(&converter.p, CLSID_AVIDec,
                      L"ConnectFiltersWithOptionalColorspaceConverter: Can't create color space converter for preview",
                      nullptr);
  } else if (attempt == 0) {
    hr = CreateFilter(&converter.p, CLSID_Colour,
                      L"ConnectFiltersWithOptionalColorspaceConverter: Can't add Microsoft color space converter "
                      L"filter to graph",
                      nullptr);
    orvaDbgLog(TRACE, 1, L"ConnectFiltersWithOptionalColorspaceConverter: Warning: Microsoft color space used, hr=%d",
               hr);
  } else {
    hr = CreateFilter(&converter.p, CLSID_OrvaColorConverter,
                      L"ConnectFiltersWithOptionalColorspaceConverter: Can't add orva color space converter filter "
                      L"to graph",
                      L"pixconvert.ax");
  }
  // A null converter counts as a failure even if the creation call reported success, so the
  // caller's loop does not take it for a connection.
  if (!converter) return FAILED(hr) ? hr : E_FAIL;
  AddFilter(converter, captureCard ? L"Color Space Converter (AviDec)" : L"Color Space Converter");
  // The capture card path passes on neither `preview` nor `pinName`; the other converters are
  // connected with both.
  if (captureCard) {
    hr = ConnectFiltersEx(up, converter, true, false, capture, false, L"connect %s -> ColorSpaceConverter", upName);
  } else {
    hr = ConnectFiltersPreview(true, up, converter, capture, preview, pinName, L"connect %s -> ColorSpaceConverter",
                               upName);
  }
  // The downstream half is tried only once the upstream half holds.
  if (FAILED(hr)) return hr;
  return ConnectFiltersEx(converter, down, true, false, false, false, L"connect ColorSpaceConverter -> %s", downName);
}

// Tries the direct connection, then up to two converters, then the direct connection again with
// the first argument false. The result is that of the last step run.
HRESULT CGraphBuilder::ConnectFiltersWithOptionalColorspaceConverter(const wchar_t* pinName, IBaseFilter* up,
                                                                     IBaseFilter* down, bool preview,
                                                                     const wchar_t* upName, const wchar_t* downName) {
  // Failures up to the matching store below are expected, since another attempt follows. An early
  // return added in between would leave recording switched off for later connections.
  m_recordErrors.store(false);
  const bool capture = UpstreamIsVideoCaptureDevice(up);
  HRESULT hr = ConnectFiltersPreview(true, up, down, capture, preview, pinName, L"connect %s -> %s", upName, downName);
  CComPtr<IBaseFilter> converter;
  if (FAILED(hr)) {
    if (orvaDbgCheckModuleLevel(TRACE, 3)) SaveGraphFileTemp(Graph(), L"live_fail_smarttee.grf");
    orvaDbgLog(TRACE, 1,
               L"ConnectFiltersWithOptionalColorspaceConverter: Warning: Connect 1 failed, trying other filters... %x",
               hr);
    // Ends at the first success; the second attempt runs only if the first failed.
    for (int attempt = 0; attempt < 2 && FAILED(hr); ++attempt) {
      hr = ConnectThroughConverter(converter, attempt, pinName, up, down, preview, capture, upName, downName);
    }
  }
  // Comes before the final attempt so that its failure is recorded.
  m_recordErrors.store(true);
  if (FAILED(hr)) {
    hr =
        ConnectFiltersPreview(false, up, down, capture, preview, pinName, L"connect SmartTee Preview -> VideoRenderer");
  }
  return hr;
}

}  // namespace engine
