// Video source modes: a source number becomes a source filter
// (a capture device below 100, a module filter for the special modes 100 to
// 110), the video source or the mixer's two sources are added to the graph
// under construction, and a source is completed with the filters it needs
// (DV splitting and decoding, the disc's MPEG splitter and decoder, loading
// a file or URL with its splitter and decoders).
// Runs on the thread that builds the graph (under m_graphLock); the graph's
// source filter pointers are swapped under m_graphPointersLock.
#include <cwctype>

#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

// The high bit is set, so FAILED() holds for each of these codes. The cast is needed because the
// hex literal is unsigned and HRESULT is a signed type.
constexpr HRESULT kFilterNotFound = static_cast<HRESULT>(0x80040401);
constexpr HRESULT kNoUsablePin = static_cast<HRESULT>(0x80040402);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80040216);  // VFW_E_NOT_FOUND

// One row per special mode. A row names either a module file to load the filter from or, with a
// null module, a class that COM itself must have registered.
struct SourceMode {
  int number;
  const wchar_t* logName;
  const wchar_t* module;  // null: CoCreateInstance
  CLSID clsid;
  bool logResult;  // the log line carries the creation result
};

// Searched from the top by number, and the first match ends the search, so a mode needs exactly
// one row. A number of 100 or more without a row here fails in CreateSourceFilter as "Source
// filter not found."
const SourceMode kSourceModes[] = {
    {kSourceDeskGrab, L"VSOURCE_SPECIALMODE_DESKGRAB", L"screengrab.ax",
     com::GuidLiteral("{64B29CD4-7334-420D-A291-5AAFBC9920EE}"), false},
    {kSourceFile, L"VSOURCE_SPECIALMODE_FILE", nullptr, CLSID_AsyncReader, false},
    {kSourceMxf, L"VSOURCE_SPECIALMODE_MXF", L"mxfsource.ax", com::GuidLiteral("{A3462D0F-3BD0-48A2-BD91-A1366CFC35BB}"),
     true},
    {kSourceWmv, L"VSOURCE_SPECIALMODE_WMV", nullptr, com::GuidLiteral("{187463A0-5BB7-11D3-ACBE-0080C75E246E}"),
     false},
    {kSourceDisc, L"VSOURCE_SPECIALMODE_VTS", L"discsource.ax", com::GuidLiteral("{D665B73D-4B12-4C21-849C-23326D4317EF}"),
     true},
    {kSourceUdp, L"VSOURCE_SPECIALMODE_STREAM_UDP", L"netpull.ax",
     com::GuidLiteral("{0599DCFD-EF73-4DF7-9D67-26C41EEE1E2D}"), true},
    {kSourceRtmp, L"VSOURCE_SPECIALMODE_STREAM_RTMP", L"rtmppull.ax",
     com::GuidLiteral("{440E11F2-FB35-4699-809B-157C390E9238}"), false},
    {kSourceRtsp, L"VSOURCE_SPECIALMODE_STREAM_RTSP", L"rtsppull.ax",
     com::GuidLiteral("{99709313-5825-42AB-82ED-A7AD88ACBF4A}"), false},
    {kSourceIpCamera, L"VSOURCE_SPECIALMODE_STREAM_IPCAMWV", L"camnetsource.ax",
     com::GuidLiteral("{E81442BA-74A2-46A2-A219-2248BA3FEF57}"), false},
    {kSourceDeskGrabNeutral, L"VSOURCE_SPECIALMODE_DESKGRAB_NEUTRAL", L"deskgrab.ax",
     com::GuidLiteral("{26656B7F-856B-467C-9C97-648FBB9E12B4}"), false},
    {kSourceCaptureCard, L"VSOURCE_SPECIALMODE_ELGATO_GAME_CAP_HD", L"VideoCaptureFilter.ax",
     com::GuidLiteral("{39F50F4C-99E1-464A-B6F9-D605B4FB5918}"), false},
};

// The two DV classes are created through CoCreateInstance, while the two Orva classes below are
// loaded from their module files by CreateCOMInstance.
constexpr CLSID CLSID_DVSplitter = com::GuidLiteral("{4EB31670-9FC6-11CF-AF6E-00AA00B67A42}");
constexpr CLSID CLSID_DVVideoCodec = com::GuidLiteral("{B1B77C00-C3E4-11CF-AF79-00AA00B67A42}");
constexpr CLSID CLSID_OrvaMpegSplitter = com::GuidLiteral("{0994D1E8-B697-47DE-B1E3-36D26937D5B4}");
constexpr CLSID CLSID_OrvaMpeg2Decoder = com::GuidLiteral("{223784F1-4D9F-45A5-8281-8F9AFCABD904}");

// Needs at least four characters: with fewer, size() - 4 wraps around and substr throws
// std::out_of_range. "Clip.MP4" gives ".mp4".
std::wstring LastFourLowered(const std::wstring& name) {
  std::wstring tail = name.substr(name.size() - 4);
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towlower(c));
  return tail;
}

}  // namespace

// On success the caller owns one reference in `*filter`. On entry `*filter` must be null or a
// reference the callee may release, never an uninitialised pointer.
HRESULT CGraphBuilder::CreateSourceFilter(bool videoList, int source, IBaseFilter** filter) {
  // -1 is negative, so callers testing FAILED() see a failure. This exit comes before `*filter` is
  // touched, so the old pointer survives it.
  if (m_engineState.load() == -1) return -1;
  if (!filter) return E_POINTER;
  if (*filter) {
    (*filter)->Release();
    *filter = nullptr;
  }
  // Negative numbers take this path too; the special modes are matched only from 100 upwards.
  if (source < 100) return GetCaptureDevice(videoList, source, filter);
  HRESULT hr = E_FAIL;
  for (const SourceMode& mode : kSourceModes) {
    if (mode.number != source) continue;
    if (mode.module) {
      hr = CreateCOMInstance(mode.module, mode.clsid, filter);
    } else {
      hr = CoCreateInstance(mode.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    }
    if (mode.logResult) {
      orvaDbgLog(TRACE, 2, L"CreateSourceFilter %s %x", mode.logName, static_cast<unsigned>(hr));
    } else {
      orvaDbgLog(TRACE, 2, L"CreateSourceFilter %s", mode.logName);
    }
    // Any success code is reported as 0, and success without a filter counts as a failure.
    if (SUCCEEDED(hr) && *filter) return 0;
    break;
  }
  // Drops a filter left behind by a failed creation, so the caller gets null together with E_FAIL.
  // The creation's own code does not reach the caller; it is visible only in the log line of modes
  // with logResult set.
  if (*filter) {
    (*filter)->Release();
    *filter = nullptr;
  }
  SetLastError(kFilterNotFound, L"Source filter not found.");
  return E_FAIL;
}

// Builds the single-source case. `chain` starts as the source filter and is moved forward by the
// helper steps, so `out` is the filter from which the rest of the graph continues, not necessarily
// the source itself.
HRESULT CGraphBuilder::AddVideoCaptureSource(bool& video, std::wstring& name, CComPtr<IBaseFilter>& out) {
  if (SourceBridgeActive()) return TakeBridgeSource(name, out);
  {
    std::lock_guard guard(m_graphPointersLock);
    // Lets go of the previous source before a new one is created, so a failure below leaves the
    // slot empty instead of pointing at an old filter.
    m_graph.m_pVideoSourceFilter[0].Release();
  }
  const EngineSettings s = Settings();
  const int source = s.m_videoSource[0];
  CComPtr<IBaseFilter> filter;
  HRESULT hr = CreateSourceFilter(true, source, &filter);
  if (FAILED(hr) || !filter) {
    LogErrorA(0, "Can't create video capture filter");
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = AddFilter(filter, L"Video Capture Source");
  if (FAILED(hr)) return hr;
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pVideoSourceFilter[0] = filter;
  }
  CComPtr<IBaseFilter> chain = filter;
  bool load = true;
  const std::vector<std::wstring> names = VideoDeviceNames();
  // The sign is tested before the cast, since a negative number would become a huge index. The
  // check against size() keeps a stale device number from reading past the list.
  if (source >= 0 && source < 100 && static_cast<std::size_t>(source) < names.size() &&
      names[source] == L"AXIS MJPEG Capture Driver") {
    // Tests one bit of a mask: the values 2 and 3 show the pages, 1 does not.
    if (s.m_showPropertyPage & 2) ShowPropertyPagesAsync(filter);
    for (const CComPtr<IBaseFilter>& candidate : GraphFilters(Graph())) {
      if (FilterName(candidate).value_or(L"") != L"Axis MJPEG Decoder DMO") continue;
      ConnectFilters(filter, candidate, true, L"connect AXIS MJPEG Capture Filter with Axis MJPEG Decoder DMO");
      chain = candidate;
      break;
    }
    // Stands outside the loop, so the file load is skipped for this driver even when no decoder
    // was found in the graph. LoadFileSource still adds its splitters and decoders.
    load = false;
  }
  // Cleared first, because the flag is read right after the call and a value left from an earlier
  // attempt would turn a tolerable failure into an abort.
  m_formatNegotiationFailed.store(false);
  hr = ConfigureVideoCaptureDevice(filter, 0);
  if (FAILED(hr)) {
    if (source < 100 && m_formatNegotiationFailed.load()) {
      // A capture device that took no format is not run
      // with whatever it has; the host's last error carries the advice text.
      LogErrorA(0, "Can't ConfigureVideoCaptureDevice - no suitable video format");
      return hr;
    }
    LogErrorA(0, "Can't ConfigureVideoCaptureDevice - continue anyway!");
  }
  // Each step takes `chain` by reference and may replace it with its splitter, so the next step
  // connects from there. The order therefore decides what is connected to what.
  AddDVSplitterAndDecoder(chain, 0);
  LoadFileSource(chain, 0, load);
  hr = AddMPEGSplitterAndDecoder(chain, 0);
  {
    std::lock_guard guard(m_graphPointersLock);
    // From here on the slot holds the end of the chain, which may be a splitter, and no longer the
    // filter created above.
    m_graph.m_pVideoSourceFilter[0] = chain;
  }
  const int kinds = GetSourceMediaKinds(chain);
  if (kinds == 0) {
    const wchar_t* text = L"Video (/Audio) source has neither a pin of type video nor a pin of type audio";
    LogErrorW(0, L"%s", text);
    SetLastError(kNoUsablePin, text);
    return E_FAIL;
  }
  // A result of 1 clears the caller's flag; other nonzero results leave it as it was passed in.
  if (kinds == 1) video = false;
  out = chain;
  name = L"Capture Source Filter 0";
  return hr;
}

// Feeds up to two sources into the mixer and returns the mixer as the filter to continue from.
// Each source runs through the same helper steps as a single one, but here a nonzero step result
// ends the build.
HRESULT CGraphBuilder::AddMixerSources(std::wstring& name, CComPtr<IBaseFilter>& out) {
  CComPtr<IBaseFilter> mixer;
  {
    std::lock_guard guard(m_graphPointersLock);
    // Copies the reference under the lock, so the calls below can use the mixer without holding
    // it.
    mixer = m_graph.m_pVideoMixer;
  }
  HRESULT hr = AddFilter(mixer, L"Video Mixer");
  if (FAILED(hr)) return hr;
  const EngineSettings s = Settings();
  ApplyVideoMixLayout(s.m_videoMixerKind, s.m_videoMixerMode);
  const std::vector<std::wstring> names = VideoDeviceNames();
  for (int index = 0; index < 2; ++index) {
    const int source = s.m_videoSource[index];
    // With sources 3 and 3 and five known devices, the second round stops here. Two equal special
    // modes, such as two file sources, both go on, since each index has its own file name.
    if (index == 1 && s.m_videoSource[0] >= 0 && s.m_videoSource[0] < 100 &&
        static_cast<std::size_t>(s.m_videoSource[0]) < names.size() && source == s.m_videoSource[0]) {
      break;  // a device is never opened twice
    }
    CComPtr<IBaseFilter> filter;
    if (FAILED(CreateSourceFilter(true, source, &filter)) || !filter) {
      orvaDbgLog(TRACE, 1, L"Can't get capture filter %d from list %d", source, index);
    } else {
      // A number beyond the device list, as special modes normally are, gets the generic name.
      const std::wstring graphName =
          source >= 0 && static_cast<std::size_t>(source) < names.size() ? names[source] : L"PushSource";
      hr = AddFilter(filter, graphName.c_str());
      if (FAILED(hr)) return hr;
      orvaDbgLog(TRACE, 1, L"Video Capture %s", graphName.c_str());
      if (FAILED(ConfigureVideoCaptureDevice(filter, index))) {
        LogErrorA(0, "Can't ConfigureVideoCaptureDevice - continue anyway!");
      }
    }
    {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pVideoSourceFilter[index] = filter;
    }
    CComPtr<IBaseFilter> chain = filter;
    // The steps are compared with 0, not tested with FAILED(), so a later step runs only after a
    // plain 0.
    HRESULT step = AddDVSplitterAndDecoder(chain, index);
    if (step == 0) step = LoadFileSource(chain, index, true);
    if (step == 0) step = AddMPEGSplitterAndDecoder(chain, index);
    {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pVideoSourceFilter[index] = chain;
    }
    if (step != 0) return step;
    hr = ConnectFilters(chain, mixer, source < 100, L"connect video source %d to videomixer filter", index);
    if (FAILED(hr)) return hr;
  }
  // The sources' connections made the mixer's input pins: place them again.
  if (s.m_videoMixerKind > 0) ApplyVideoMixLayout(s.m_videoMixerKind, s.m_videoMixerMode);
  out = mixer;
  name = L"VideoMixer";
  return hr;
}

// Does nothing and answers 0 unless the capture output is DV. `filter` is both input and output:
// it moves on to the splitter once that is connected.
HRESULT CGraphBuilder::AddDVSplitterAndDecoder(CComPtr<IBaseFilter>& filter, int index) {
  if (!m_captureOutputIsDV.load() || index < 0 || index > 1) return 0;
  CComPtr<IBaseFilter> splitter;
  if (FAILED(CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&splitter)))) {
    LogErrorA(0, "Can't create DV Splitter");
  }
  HRESULT hr = AddFilter(splitter, L"DV Splitter");
  if (FAILED(hr)) return hr;
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pDVSplitter[index] = splitter;
  }
  // When the connection fails, `filter` stays at the source, and later steps connect from there.
  if (SUCCEEDED(ConnectFilters(filter, splitter, true, L"connect DV Source->DV Splitter"))) filter = splitter;
  CComPtr<IBaseFilter> decoder;
  hr = CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&decoder));
  if (FAILED(hr) || !decoder) {
    LogErrorA(0, "Can't create DV Video Decoder");
    return FAILED(hr) ? hr : E_FAIL;
  }
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pDVDecoder[index] = decoder;
  }
  // The decoder is added but not connected here, and `filter` is not moved to it.
  return AddFilter(decoder, L"DV Video Decoder");
}

// Applies to the disc source only; for other sources it returns 0 and leaves `filter` alone.
HRESULT CGraphBuilder::AddMPEGSplitterAndDecoder(CComPtr<IBaseFilter>& filter, int index) {
  if (index < 0 || index > 1 || Settings().m_videoSource[index] != kSourceDisc) return 0;
  CComPtr<IBaseFilter> splitter;
  if (FAILED(CreateCOMInstance(L"mpgreader.ax", CLSID_OrvaMpegSplitter, &splitter))) {
    LogErrorA(0, "Can't create Mpeg Splitter");
  }
  HRESULT hr = AddFilter(splitter, L"orvantis Mpeg Splitter");
  if (SUCCEEDED(hr)) {
    {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pMpegSplitter[index] = splitter;
    }
    if (SUCCEEDED(ConnectFilters(filter, splitter, true, L"connect Source-Mpeg Splitter"))) filter = splitter;
    CComPtr<IBaseFilter> decoder;
    const HRESULT created = CreateCOMInstance(L"m2vunpack.ax", CLSID_OrvaMpeg2Decoder, &decoder);
    if (FAILED(created) || !decoder) {
      LogErrorA(0, "Can't create MPEG-2 Video Decoder");
      // This early return has to set the flag itself, as the store at the end is not reached. Past
      // the first check, every path leaves it at 1.
      m_mpegSplitterUsed.store(1);
      return FAILED(created) ? created : E_FAIL;
    }
    {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pMpeg2Decoder[index] = decoder;
    }
    hr = AddFilter(decoder, L"orvantis MPEG-2 HD/SD Video Decoder");
  }
  m_mpegSplitterUsed.store(1);
  return hr;
}

// Loads the file where the filter can take one, then adds the splitters and decoders that the file
// name and source mode call for. `load` suppresses only the loading.
HRESULT CGraphBuilder::LoadFileSource(CComPtr<IBaseFilter>& filter, int index, bool load) {
  if (index < 0 || index > 1) return 0;
  const std::wstring fileName = SourceFileName(index);
  HRESULT result = 0;
  if (load && filter && fileName.size() >= 2) {
    // A filter without IFileSourceFilter, such as a plain capture device, is passed over without
    // an error.
    if (CComQIPtr<IFileSourceFilter> fileSource{filter.p}) {
      // The null media type leaves it to the filter to determine the file's format.
      result = fileSource->Load(fileName.c_str(), nullptr);
      if (FAILED(result)) {
        LogErrorW(0, L"Can't load file source: %s", fileName.c_str());
        SaveGraphFileTemp(Graph(), L"live_fail.grf");
        // Callers get this one code whatever Load answered.
        return kNotFound;
      }
    }
  }
  // Five characters are the shortest name with something before the extension, as in "a.mp4"; this
  // also meets the length LastFourLowered needs.
  if (fileName.size() >= 5) {
    const std::wstring extension = LastFourLowered(fileName);
    if (extension == L".mp4") AddMP4Splitter();
    if (extension == L".mpg") AddMPEGSplitter();
  }
  const EngineSettings s = Settings();
  const int source = s.m_videoSource[index];
  const bool network = source == kSourceRtmp || source == kSourceRtsp;
  // Without direct streaming, both audio and video decoders are added. With it, only a preview
  // needs decoding, and then only of video; without a preview nothing is added and the result of
  // Load stands.
  if (!s.m_streamFilesDirectly) {
    if (network) {
      AddH264Decoder();
      result = AddAACDecoder();
    } else {
      AddExtraAudioDecoder(index);
      result = AddExtraVideoDecoder(index);
    }
  } else if (s.m_previewEnabled) {
    result = network ? AddH264Decoder() : AddExtraVideoDecoder(index);
  }
  return result;
}

}  // namespace engine
