// Audio source selection: where a graph's audio comes from (the
// video source's own filter or its demultiplexer, a crossbar's audio, a DV
// splitter, the echo-cancelling voice capture filter, or an audio capture
// device of its own); the chosen filter goes into m_pAudioSourceFilter.
// Runs on the thread that builds the graph (under m_graphLock); the graph's
// pointers are read and swapped under m_graphPointersLock.
#include <cwctype>

#include "common/debuglog.h"
#include "engine/config/engine_settings_table.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

constexpr CLSID CLSID_VoiceCapture = com::GuidLiteral("{76E58F4D-5D06-4116-AC10-1716834E9380}");
constexpr const wchar_t* kBlackmagic = L"blackmagic wdm capture";

// Asks the audio capture pin for the configured sample rate, keeping the
// channel count of its current format when a capability offers both. Nothing
// else sets the capture rate; without this the device's default rate would be
// captured whatever "AudioSamplerate" says. A device without the rate keeps its format.
void SetAudioCaptureRate(IBaseFilter* filter, int rate) {
  if (rate <= 0) return;
  CComPtr<IPin> pin;
  pin.Attach(GetPin(filter, PINDIR_OUTPUT, kAudioPin, false));  // GetPin hands over its reference
  CComQIPtr<IAMStreamConfig> config(pin.p);
  int count = 0, size = 0;
  if (!config || FAILED(config->GetNumberOfCapabilities(&count, &size))) return;
  WORD channels = 0;
  AM_MEDIA_TYPE* current = nullptr;
  if (SUCCEEDED(config->GetFormat(&current)) && current) {
    if (current->formattype == FORMAT_WaveFormatEx && current->cbFormat >= sizeof(WAVEFORMATEX)) {
      channels = reinterpret_cast<const WAVEFORMATEX*>(current->pbFormat)->nChannels;
    }
    DeleteMediaType(current);
  }
  AM_MEDIA_TYPE* chosen = nullptr;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps{};
    std::vector<BYTE> bytes(size > 0 ? size : sizeof(caps));
    if (config->GetStreamCaps(i, &type, bytes.data()) != S_OK || !type) continue;
    const bool fits = type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= sizeof(WAVEFORMATEX) &&
                      reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nSamplesPerSec == static_cast<DWORD>(rate);
    const bool sameChannels = fits && reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nChannels == channels;
    if (fits && (!chosen || sameChannels)) {
      if (chosen) DeleteMediaType(chosen);
      chosen = type;
      if (sameChannels) break;
      continue;
    }
    DeleteMediaType(type);
  }
  if (!chosen) {
    orvaDbgLog(TRACE, 1, L"Audio capture device does not offer %d Hz: its own format stays", rate);
    return;
  }
  const HRESULT hr = config->SetFormat(chosen);
  orvaDbgLog(TRACE, 1, L"Audio capture format %d Hz: 0x%X", rate, static_cast<unsigned>(hr));
  DeleteMediaType(chosen);
}

}  // namespace

HRESULT CGraphBuilder::DetermineAudioSource(bool video, bool& audioEnabled, int& mediaKinds, bool crossbar) {
  const EngineSettings s = Settings();
  const std::vector<std::wstring> videoNames = VideoDeviceNames();
  const std::vector<std::wstring> audioNames = AudioDeviceNames();
  const int videoSource = s.m_videoSource[0];
  const int audioSource = s.m_audioSource;
  const bool validAudio = audioSource >= 0 && static_cast<std::size_t>(audioSource) < audioNames.size();
  // 1. the same-device rule of the Blackmagic cards; every lookup is bounded.
  bool sameFilter = false;
  if (videoSource >= 0 && static_cast<std::size_t>(videoSource) < videoNames.size()) {
    const std::wstring videoName = Lowered(videoNames[videoSource]);
    if (videoName.find(kBlackmagic) != std::wstring::npos) {
      const std::wstring audioName = validAudio ? Lowered(audioNames[audioSource]) : std::wstring();
      if (audioName.find(kBlackmagic) == std::wstring::npos) {
        orvaDbgLog(TRACE, 1,
                   L"CGraphBuilder::DetermineAudioSource Blackmagic WDM Capture: only video device was selected, audio "
                   L"will be received from different device");
      } else if (audioName == videoName) {
        sameFilter = true;
        orvaDbgLog(TRACE, 1,
                   L"CGraphBuilder::DetermineAudioSource %s: video and audio will be received from the same capture "
                   L"filter",
                   audioName.c_str());
      } else {
        orvaDbgLog(TRACE, 1,
                   L"CGraphBuilder::DetermineAudioSource %s: video and audio will not be received from the same "
                   L"capture filter",
                   audioName.c_str());
      }
    }
  }
  // 2. the clip source bridge: its source filter carries the audio too.
  if (SourceBridgeActive()) {
    CComPtr<IBaseFilter> bridgeSource = BridgeSourceFilter();
    if (!bridgeSource) {
      LogErrorW(0, L"BuildGraph: Failed to get bridge source filter");
      return E_FAIL;
    }
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pAudioSourceFilter = bridgeSource;
    return 0;
  }
  CComPtr<IBaseFilter> videoFilter;
  CComPtr<ICaptureGraphBuilder2> builder;
  {
    std::lock_guard guard(m_graphPointersLock);
    videoFilter = m_graph.m_pVideoSourceFilter[0];
    builder = m_graph.m_pCaptureGraphBuilder;
  }
  const bool fromVideoSource = sameFilter || (videoSource > 100 && videoSource != kSourceDeskGrabNeutral);
  if (!fromVideoSource) {
    // 5. echo cancellation through the voice capture filter (an outside module).
    if (s.m_acousticEchoCancelation) {
      const std::wstring deviceName = validAudio ? audioNames[audioSource] : std::wstring();
      orvaDbgLog(TRACE, 1, L"Adding AEC/AcousticEchoCancelation/VoiceCapture Filter / ID %d %s", audioSource,
                 deviceName.c_str());
      CComPtr<IBaseFilter> voice;
      CreateFilter(&voice, CLSID_VoiceCapture, L"Can't create acoustic echo cancelation filter", L"echocapture.dll");
      {
        std::lock_guard guard(m_graphPointersLock);
        m_graph.m_pAudioSourceFilter = voice;
      }
      const HRESULT hr = AddFilter(voice, L"Audio Capture Source");
      if (FAILED(hr)) audioEnabled = false;
      // The device interface of the voice capture filter belongs to that module; none here.
      return hr;
    }
    // 6. a crossbar's audio on the video source.
    if (crossbar && SharedSettings().useCrossbar.load() && builder && videoFilter) {
      CComPtr<IAMCrossbar> audioCrossbar;
      const HRESULT found = builder->FindInterface(nullptr, &MEDIATYPE_Audio, videoFilter, IID_IAMCrossbar,
                                                   reinterpret_cast<void**>(&audioCrossbar));
      if (audioCrossbar) {
        orvaDbgLog(TRACE, 0, L"Found crossbar interface source MEDIATYPE_Audio");
        std::lock_guard guard(m_graphPointersLock);
        m_graph.m_pAudioSourceFilter = videoFilter;
      }
      if (found == S_OK) return 0;
    }
    // 7. an audio device of its own (or the DV splitter of a DV device).
    if (m_captureOutputIsDV.load()) {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pAudioSourceFilter = m_graph.m_pDVSplitter[0] ? m_graph.m_pDVSplitter[0] : m_graph.m_pDVSplitter[1];
      if (!m_graph.m_pAudioSourceFilter) audioEnabled = false;
      return 0;
    }
    CComPtr<IBaseFilter> device;
    if (FAILED(CreateSourceFilter(false, audioSource, &device)) || !device) {
      LogErrorA(0, "Can't get audio capture filter: index %d", audioSource);
      return 0;
    }
    {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pAudioSourceFilter = device;
    }
    const HRESULT hr = AddFilter(device, L"Audio Capture Source");
    if (FAILED(hr)) {
      audioEnabled = false;
    } else {
      SetAudioCaptureRate(device, s.m_audioSampleRate);
    }
    return hr;
  }
  // 8. audio from the video source: the first filter downstream whose connected output carries media.
  CComPtr<IBaseFilter> demuxer;
  if (videoFilter && SUCCEEDED(FindDemuxerFilter(videoFilter, &demuxer)) && demuxer) {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pAudioSourceFilter = demuxer;
    return 0;
  }
  LogErrorA(0, "Can't get demuxer with audio pin from video_source[0]");
  if (video) return 0;
  if (!videoFilter) {
    LogErrorA(0, "No Video Source?");
    return E_FAIL;
  }
  mediaKinds = GetSourceMediaKinds(videoFilter);
  if (mediaKinds == 1 || mediaKinds == 3) {
    orvaDbgLog(TRACE, 1, L"Only audio is available (possible filesource)");
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pAudioSourceFilter = videoFilter;
  }
  return 0;
}

}  // namespace engine
