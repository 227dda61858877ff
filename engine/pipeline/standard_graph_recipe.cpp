// The body of the engine's preview and broadcast graphs. Runs on the building
// thread under m_graphLock (the frame in graph_build.cpp made the graph); the
// graph is not running, so no streaming thread touches what is built here.
#include "engine/pipeline/standard_graph_recipe.h"

#include "com/guidliteral.h"
#include "common/debuglog.h"
#include "engine/config/engine_settings_table.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/output_filters.h"
#include "winbase/format.h"

namespace engine {
namespace {

// CheckBusyDevices passes this code only to SetLastError; what it returns is the combined result
// of the device checks.
constexpr HRESULT kDeviceBusyError = static_cast<HRESULT>(0x80040502);
constexpr HRESULT kSourceAccessError = static_cast<HRESULT>(0x80040506);
constexpr CLSID kClsidTextOverlay = com::GuidLiteral("{587C4FD0-F83B-4024-9225-BE205887811C}");
constexpr CLSID kClsidResizer = com::GuidLiteral("{9346E888-1E1B-4F85-8862-B92BAE5BAC0A}");

bool IsSourceMode(int source) { return source >= 100 && source <= 110; }
bool IsScreenSource(int source) { return source == kSourceDeskGrab || source == kSourceDeskGrabNeutral; }
// Sources whose audio comes from the source itself.
bool CarriesOwnAudio(int source) { return source == kSourceFile || source == kSourceWmv || source == kSourceDisc; }

// One build: the settings it started from, the branch filters and the tails.
class GraphBuild {
 public:
  GraphBuild(CGraphBuilder& engine, GraphKind kind, HWND window)
      : engine_(engine),
        broadcast_(kind == GraphKind::kBroadcast),
        window_(window),
        s_(engine.Settings()),
        videoDevices_(static_cast<int>(engine.VideoDeviceNames().size())),
        audioDevices_(static_cast<int>(engine.AudioDeviceNames().size())) {}

  HRESULT Run();

 private:
  EngineGraph& Graph() { return engine_.GraphInterfaces(); }
  // The engine's audio flag follows the build: other operations read it afterwards.
  void StoreAudioEnabled() {
    // It writes audio_ as it stands at the moment of the call, so it has to be called again after
    // any step that may have cleared the flag. Run does so before and after BuildAudioChain.
    engine_.UpdateSettings([&](EngineSettings& s) { s.m_audioEnabled = audio_ ? 1 : 0; });
  }
  void ChooseStreams();
  HRESULT CheckDeviceIndices();
  HRESULT CheckBusyDevices();
  void SetGraphClock();
  void MakeDecoderConverter();
  HRESULT BuildVideoChain();
  HRESULT ConnectVideoTee();
  HRESULT BuildEncoders();
  HRESULT BuildAudioChain();
  HRESULT FindAudioSource(CComPtr<IPin>& pin);

  CGraphBuilder& engine_;
  const bool broadcast_;
  const HWND window_;
  // A copy taken at construction. Changes made through UpdateSettings during the build do not show
  // up here; a value that must be current has to be read from engine_, as BuildAudioChain does for
  // the stored volume.
  const EngineSettings s_;
  const int videoDevices_;
  const int audioDevices_;
  bool video_ = false;
  bool audio_ = false;
  // 0 means no converter, 1 the pixel converter, any other value the resizer. It keeps its value
  // even when the filter could not be created, so test decoderConverter_ to learn whether there is
  // one.
  int decoderConverterMode_ = 0;
  CComPtr<IBaseFilter> videoTee_, videoRenderer_, converter_, audioTee_, audioRenderer_;
  CComPtr<IBaseFilter> overlay_, decoderConverter_, videoInfTee_, audioInfTee_;
  CComPtr<IBaseFilter> secondSinks_[kMaxOutputs];
  // The filter the next step connects from, with its name in tailName_ for the log. The video
  // chain moves it along to the tee, and BuildAudioChain then starts it afresh at the audio
  // source.
  CComPtr<IBaseFilter> tail_;
  std::wstring tailName_;
};

void GraphBuild::ChooseStreams() {
  audio_ = s_.m_audioSource >= 100 || (s_.m_audioSource >= 0 && s_.m_audioSource < audioDevices_);
  const int source = s_.m_videoSource[0];
  video_ = source >= 0 && (source < videoDevices_ || IsSourceMode(source));
  if (!video_) orvaDbgLog(TRACE, 1, L"Illegal Video Device - switching off video");
  // The second source takes the first's size and rate where it has none of its own.
  engine_.UpdateSettings([](EngineSettings& s) {
    // One missing value replaces all three: a second source of 640 x 480 with rate 0 beside a
    // first of 1280 x 720 at 30 becomes 1280 x 720 at 30, so size and rate stay a matching set.
    if (!s.m_videoWidth[1] || !s.m_videoHeight[1] || s.m_videoFrameRate[1] == 0) {
      s.m_videoWidth[1] = s.m_videoWidth[0];
      s.m_videoHeight[1] = s.m_videoHeight[0];
      s.m_videoFrameRate[1] = s.m_videoFrameRate[0];
    }
    if (s.m_colorspace[1] == -1) s.m_colorspace[1] = 0;
  });
  orvaDbgLog(TRACE, 1, L"videoInput %d x %d", s_.m_videoWidth[0], s_.m_videoHeight[0]);
  if (audio_ && engine_.InternalConfig(L"VideoOnly", 0)) audio_ = false;
  StoreAudioEnabled();
}

// A device index past the list is an error: switching its stream off would
// make half a recording. A negative index switches the stream off.
HRESULT GraphBuild::CheckDeviceIndices() {
  const int video = s_.m_videoSource[0];
  const int audio = s_.m_audioSource;
  // Indices count from 0: with two devices listed, 2 is the first missing one, while -1 passes and
  // later leaves the stream off. Values from kSourceDeskGrab up are not treated as list indices.
  const bool videoMissing = video >= videoDevices_ && video < kSourceDeskGrab;
  const bool audioMissing = audio >= audioDevices_ && audio < kSourceDeskGrab && !CarriesOwnAudio(video);
  if (!videoMissing && !audioMissing) return S_OK;
  // When both devices are missing, the message names only the video one.
  const std::wstring text = winbase::FormatW(
      L"Could not access source device or file: there is no %s device %d (%d listed)",
      videoMissing ? L"video" : L"audio", videoMissing ? video : audio, videoMissing ? videoDevices_ : audioDevices_);
  LogErrorW(0, L"%s", text.c_str());
  engine_.SetLastError(kSourceAccessError, text);
  return kSourceAccessError;
}

// The devices are opened in graphs of their own; a driver that throws counts as a failure.
HRESULT GraphBuild::CheckBusyDevices() {
  // The results are joined with OR. A failed HRESULT has its top bit set, so one failure makes the
  // total negative whatever the other checks returned. The lower bits may then mix several codes,
  // so test the total with FAILED and do not compare it with a particular error.
  HRESULT combined = S_OK;
  const int source = s_.m_videoSource[0];
  try {
    if (video_ && source < 100) combined |= engine_.CheckIfDeviceIsBusy(true, source);
    if (video_ && s_.m_videoMixerMode != 0 && s_.m_videoSource[1] >= 0 && s_.m_videoSource[1] < 100) {
      combined |= engine_.CheckIfDeviceIsBusy(true, s_.m_videoSource[1]);
    }
    // The audio device is tested when there is no video or when the first video source is a device
    // too; with a source mode of 100 or more as the picture, the test is skipped.
    if (audio_ && (!video_ || source < 100)) combined |= engine_.CheckIfDeviceIsBusy(false, s_.m_audioSource);
  } catch (...) {
    LogErrorW(0, L"Exception in DeviceCheck - probably driver issue");
    combined |= E_FAIL;
  }
  if (combined < 0) {
    LogErrorW(0, L"A Capture Device is busy. Maybe used in another program?");
    engine_.SetLastError(kDeviceBusyError, L"A Capture Device is busy. Maybe used in another program?");
  }
  return combined;
}

void GraphBuild::SetGraphClock() {
  CComQIPtr<IAMGraphStreams> streams(Graph().m_pGraph.p);
  if (!streams) {
    LogErrorW(0, L"BuildGraph: Failed to query IAMGraphStreams");
  } else if (s_.m_syncUsingStreamOffset) {
    // REFERENCE_TIME counts units of 100 ns, so the setting is in milliseconds: 500 becomes
    // 5,000,000. The cast comes before the multiplication, which keeps the product in 64 bits.
    SetMaxGraphLatency(streams, true, static_cast<REFERENCE_TIME>(s_.m_maxGraphLatency) * 10000);
  }
  if (engine_.InternalConfig(L"SyncSource", 1) == 0) {
    // With a null sync source the graph runs without a reference clock, and renderers show samples
    // as they arrive instead of waiting for their time stamps.
    if (CComQIPtr<IMediaFilter> filter(Graph().m_pGraph.p); filter) filter->SetSyncSource(nullptr);
  }
}

// Sources that decode a file or stream get a converter (or resizer) behind
// them; the modules are optional, so a failure leaves the filter out.
void GraphBuild::MakeDecoderConverter() {
  const int source = s_.m_videoSource[0];
  // Returning here leaves decoderConverterMode_ at 0, which also tells SetupOverlay and
  // ConnectVideoTee that no converter is wanted.
  if (source <= 100 || source == kSourceCaptureCard || IsScreenSource(source) || s_.m_streamFilesDirectly ||
      s_.m_videoMixerMode != 0) {
    return;
  }
  decoderConverterMode_ = engine_.InternalConfig(L"DecoderColorConverter", s_.m_decoderColorConverter);
  if (decoderConverterMode_ == 1) {
    engine_.CreateFilter(&decoderConverter_.p, kPixelConverter.clsid,
                         L"Can't add orva color space converter filter to graph", L"pixconvert.ax");
  } else if (decoderConverterMode_ != 0) {
    engine_.CreateFilter(&decoderConverter_.p, kClsidResizer, L"Can't add orva resizer filter to graph",
                         L"framescale2.ax");
  }
}

// Links the picture's filters in a fixed order: source or mixer, decompressor, rotation, crop,
// then either the overlay or the converter, and last the tee. Each step is handed tail_ and
// tailName_. A failed source, overlay, converter or tee ends the build; a failed rotation is only
// logged, and the crop step's result is not looked at.
HRESULT GraphBuild::BuildVideoChain() {
  HRESULT hr = S_OK;
  const bool mixer = s_.m_videoMixerMode != 0;
  if (mixer) {
    if (FAILED(hr = engine_.AddMixerSources(tailName_, tail_))) return hr;
  } else {
    if (FAILED(hr = engine_.AddVideoCaptureSource(video_, tailName_, tail_))) {
      engine_.SetLastError(kSourceAccessError, L"Could not access source device or file.");
      return hr;
    }
    // Run calls this method only with video_ set, so the test matters when AddVideoCaptureSource
    // has cleared the flag. The build then goes on without a picture, and Run skips the preview
    // and video encoder steps.
    if (!video_) return S_OK;
    CComPtr<IBaseFilter> decompressor;
    engine_.AddAviDecompressor(decompressor, tail_, tailName_);
  }
  if (s_.m_useRotation && !s_.m_streamFilesDirectly && FAILED(engine_.SetupRotation(tailName_, tail_))) {
    orvaDbgLog(TRACE, 1, L"Could not setup Rotation Filter.");
  }
  if (engine_.IsCaptureRegionValid()) engine_.SetupCropResizer(tailName_, tail_);
  if (overlay_ && !s_.m_streamFilesDirectly &&
      FAILED(hr = engine_.SetupOverlay(overlay_, tailName_, tail_, decoderConverterMode_ != 0))) {
    return hr;
  }
  // The converter gets its own place only when there is no overlay; with one, SetupOverlay is told
  // through its last argument that a converter mode is set.
  if (!s_.m_streamFilesDirectly && !overlay_ && decoderConverter_ && s_.m_videoSource[0] != kSourceCaptureCard &&
      !mixer) {
    hr = engine_.SetupForceDecoderFilter(decoderConverter_, decoderConverterMode_ == 1 ? L"ColorConverter" : L"Resizer",
                                         tailName_, tail_);
    if (FAILED(hr)) {
      LogErrorW(0, L"Could not find decoder");
      return hr;
    }
  }
  return ConnectVideoTee();
}

HRESULT GraphBuild::ConnectVideoTee() {
  HRESULT hr = engine_.AddFilter(videoTee_, L"SmartTee");
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 5, L"Adding SmartTee FAILED");
    return hr;
  }
  // True only when no filter was put between the first video source and the tee, so that
  // ConnectFilters is told it starts at the source itself.
  const bool fromCaptureDevice = tail_ && tail_ == Graph().m_pVideoSourceFilter[0];
  hr = engine_.ConnectFilters(tail_, videoTee_, fromCaptureDevice, L"connect %s -> SmartTee Video", tailName_.c_str());
  if (FAILED(hr)) return hr;
  tail_ = videoTee_;
  // The name is the same for every source, although CreateTeesAndRenderers makes an InfTee for
  // some source modes.
  tailName_ = L"SmartTee";
  // In resizer mode the pixel converter is added without being connected. DirectShow's Intelligent
  // Connect tries filters already in the graph, so a later connection made that way can pull it
  // in. Failing to create it does not fail the build.
  if (!s_.m_streamFilesDirectly && decoderConverterMode_ == 2) {
    CComPtr<IBaseFilter> spare;
    engine_.CreateFilter(&spare.p, kPixelConverter.clsid, L"Can't add orva color space converter filter to graph",
                         L"pixconvert.ax");
    if (spare) engine_.AddFilter(spare, L"orvantis Color Space Converter");
  }
  return hr;
}

HRESULT GraphBuild::BuildEncoders() {
  HRESULT hr = S_OK;
  if (!s_.m_streamFilesDirectly) {
    const int encoders = engine_.SetupEncoders(video_, audio_);
    if (encoders < 0) {
      LogErrorW(0, L"Can't Setup Encoder(s)");
      return encoders;
    }
  }
  // An extra tee is needed only when several encoder groups feed at least two writers. Otherwise
  // videoInfTee_ stays null and is passed on like that.
  if (engine_.EncoderGroupCount() > 1 && engine_.WriterSlotsInUse() >= 2) {
    if (FAILED(hr = engine_.SetupInfTee(videoInfTee_, L"Video"))) return hr;
  }
  return engine_.ConnectVideoEncoders(videoTee_, videoInfTee_, converter_);
}

// The audio source and its free audio pin; when the first attempt (crossbar
// search allowed) leaves no pin, a second one without the crossbar search.
HRESULT GraphBuild::FindAudioSource(CComPtr<IPin>& pin) {
  int sourceMediaKinds = 0;
  HRESULT hr = engine_.DetermineAudioSource(video_, audio_, sourceMediaKinds, true);
  // A failure counts only while audio_ is still set; if the search has switched audio off, the
  // build carries on without sound.
  if (FAILED(hr) && audio_) return hr;
  if (!audio_) return S_OK;
  auto takePin = [&] {
    pin.Release();
    pin.Attach(GetPin(Graph().m_pAudioSourceFilter, PINDIR_OUTPUT, kAudioPin, true));
  };
  takePin();
  // When one filter delivers both picture and sound, a missing free pin is no error, so pin may be
  // null on success and the caller has to test it.
  const bool shared = Graph().m_pAudioSourceFilter && Graph().m_pAudioSourceFilter == Graph().m_pVideoSourceFilter[0];
  if (shared || (pin && Graph().m_pAudioSourceFilter)) return S_OK;
  LogErrorW(0, L"Audio Config Error - no capture pin?");
  if (!SharedSettings().useCrossbar.load()) {
    audio_ = false;
    return S_OK;
  }
  orvaDbgLog(TRACE, 1, L"Retry to determine Audio Source");
  // Drops the filter found by the first attempt, so the second search does not start with it still
  // in place.
  Graph().m_pAudioSourceFilter.Release();
  hr = engine_.DetermineAudioSource(video_, audio_, sourceMediaKinds, false);
  takePin();
  if (SUCCEEDED(hr) && audio_ && pin) {
    orvaDbgLog(TRACE, 1, L"Retry to determine Audio Source succeeded");
  } else {
    // A failed retry is not returned as an error. It only clears audio_, and BuildAudioChain turns
    // that into E_FAIL when there is no video either.
    audio_ = false;
  }
  return S_OK;
}

HRESULT GraphBuild::BuildAudioChain() {
  CComPtr<IPin> pin;
  HRESULT hr = FindAudioSource(pin);
  if (FAILED(hr)) return hr;
  if (!audio_) return video_ ? S_OK : E_FAIL;
  // This has to come before the pin is connected, because DirectShow capture pins accept buffer
  // size suggestions only until then.
  if (pin && s_.m_audioLatency > 0 && FAILED(engine_.SetAudioLatency(pin, s_.m_audioLatency))) {
    LogErrorW(0, L"Can't set audio latency/buffer size on audio capture pin");
  }
  pin.Release();
  tail_ = Graph().m_pAudioSourceFilter;
  tailName_ = L"AudioCaptureSource";
  if (!s_.m_streamFilesDirectly) hr = engine_.SetupAudioPreview(audioTee_, tail_, tailName_);
  const int current = engine_.GetAudioVolume();
  const int stored = engine_.Setting(&EngineSettings::m_audioVolume);
  // A current volume of 0 is replaced by the stored one, and any other current volume is stored.
  // With 70 stored, a reading of 0 sets the volume to 70, while a reading of 40 changes the
  // setting to 40.
  if (current == 0 && stored >= 0 && stored <= 100) {
    engine_.SetAudioVolume(stored);
  } else if (current != 0) {
    engine_.UpdateSettings([&](EngineSettings& s) { s.m_audioVolume = current; });
  }
  if (broadcast_) {
    if (engine_.EncoderGroupCount() > 1 && engine_.WriterSlotsInUse() >= 2) {
      if (FAILED(hr = engine_.SetupInfTee(audioInfTee_, L"Audio"))) return hr;
    }
    hr = engine_.ConnectAudioEncoders(tail_, tailName_, audioInfTee_, secondSinks_);
    if (FAILED(hr)) return hr;
  }
  const HRESULT rendered = engine_.SetupAudioRenderers(broadcast_, audioRenderer_, tail_, tailName_);
  // Any renderer result other than S_OK is returned, even a success code such as S_FALSE; only a
  // plain S_OK lets the earlier hr through.
  return rendered != S_OK ? rendered : hr;
}

HRESULT GraphBuild::Run() {
  if (!Graph().m_pGraph) {
    LogErrorW(0, L"BuildGraph: Invalid GraphBuilder instance");
    return E_FAIL;
  }
  Graph().m_pBridgeAudioSource.Release();
  // This must run before ChooseStreams, which would quietly switch off a stream whose index is
  // past the list.
  HRESULT hr = CheckDeviceIndices();
  if (FAILED(hr)) return hr;
  ChooseStreams();
  if (!video_ && !audio_) {
    LogErrorW(0, L"BuildGraph: Error - Neither Video nor Audio stream enabled");
    return E_FAIL;
  }
  if (s_.m_checkBusyDevices && FAILED(hr = CheckBusyDevices())) return hr;
  SetGraphClock();
  if (FAILED(hr = engine_.SetupSourceBridge(video_, audio_, window_))) return hr;
  engine_.CreateTeesAndRenderers(video_, audio_, s_.m_audioPreview, videoTee_, videoRenderer_, converter_, audioTee_,
                                 audioRenderer_);
  // The overlay is only created here. BuildVideoChain takes a non-null overlay_ as the sign to
  // insert it, so this has to come first.
  if (video_ && (engine_.OverlayTextCount() > 0 || s_.m_videoEffect > 0 || s_.m_useOverlayFilterAlways)) {
    engine_.CreateFilter(&overlay_.p, kClsidTextOverlay, L"Can't add textOverlay filter to graph", L"textstamp.ax");
  }
  if (video_) MakeDecoderConverter();
  if (video_ && FAILED(hr = BuildVideoChain())) return hr;
  if (broadcast_) {
    // Groups and writers are set up before BuildEncoders and BuildAudioChain, which use their
    // counts to decide on extra tees; secondSinks_ is also handed to ConnectAudioEncoders later.
    engine_.DetermineEncoderGroup();
    if (FAILED(hr = engine_.SetupSinks(secondSinks_))) {
      LogErrorW(0, L"SetupSinks failed!");
      return hr;
    }
  }
  if (video_) {
    HRESULT carried = S_OK;
    if (FAILED(hr = engine_.SetupVideoPreviewBranch(broadcast_, videoTee_, videoRenderer_, window_, carried))) {
      return hr;
    }
    // A carried failure does not stop the build. In a preview without sound it becomes the final
    // result; in a broadcast BuildEncoders replaces it.
    hr = carried;
    tailName_.clear();
    if (broadcast_ && FAILED(hr = BuildEncoders())) return hr;
  }
  // Stricter than ChooseStreams, which accepts any audio source from 100 up: unless the video
  // source brings its own sound, only a listed device or kSourceCaptureCard passes, and with no
  // audio devices listed not even that one.
  if (!CarriesOwnAudio(s_.m_videoSource[0])) {
    if (audioDevices_ == 0) {
      orvaDbgLog(TRACE, 1, L"no audio device?! switching off.");
      audio_ = false;
    } else if (s_.m_audioSource < 0 || (s_.m_audioSource >= audioDevices_ && s_.m_audioSource != kSourceCaptureCard)) {
      audio_ = false;
    }
  }
  // BuildEncoders runs only for builds with video, so a broadcast of sound alone sets up its
  // encoder here.
  if (audio_ && !video_ && !s_.m_streamFilesDirectly && broadcast_) {
    orvaDbgLog(TRACE, 1, L"Audio-only encoding");
    const int encoders = engine_.SetupEncoders(false, true);
    if (encoders < 0) {
      LogErrorW(0, L"Can't Setup Encoder");
      engine_.SetLastError(encoders, L"Can't Setup Encoder");
    }
  }
  StoreAudioEnabled();
  if (!audio_) {
    if (video_) return hr;
    LogErrorW(0, L"No Audio and No Video!");
    return E_FAIL;
  }
  const HRESULT audioResult = BuildAudioChain();
  StoreAudioEnabled();
  // If BuildAudioChain dropped the sound without an error, the video part's result is returned in
  // place of the audio one.
  return audio_ || FAILED(audioResult) ? audioResult : hr;
}

}  // namespace

HRESULT StandardGraphRecipe::Build(CGraphBuilder& engine, GraphKind kind, HWND notifyWindow) {
  // Each call uses a fresh GraphBuild, so no stream choice or filter reference carries over; its
  // own references are released on return.
  return GraphBuild(engine, kind, notifyWindow).Run();
}

}  // namespace engine
