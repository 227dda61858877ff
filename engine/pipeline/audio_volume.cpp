// The capture volume (in software on the audio volume filter, or on the
// capture device's input mixer), the audio preview's volume on its renderer,
// and the capture pin's buffer size for the audio latency.
//
// Threads: the host's thread (and the building thread inside a build). The
// filter references are copied under m_graphPointersLock and used outside it;
// the stored volumes are settings fields (m_settingsLock) and an atomic.
#include "common/debuglog.h"
#include "core/plugins/processing/gainstage/gainstage_interfaces.h"
#include "engine/pipeline/audio_volume_scale.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/capture_interfaces.h"

namespace engine {
namespace {

// The result of get_MixLevel only picks the log line. The level goes through MixLevelPercent
// either way, preset to -1.0 for a device that writes nothing.
int GetMixLevel(IAMAudioInputMixer* mixer) {
  if (!mixer) {
    orvaDbgLog(TRACE, 1, L"no AudioControlSettings");
    return -1;
  }
  double level = -1.0;
  if (mixer->get_MixLevel(&level) == E_NOTIMPL) {
    orvaDbgLog(TRACE, 1, L"get_MixLevel not supported by device");
  } else {
    orvaDbgLog(TRACE, 1, L"get_MixLevel %f", level);
  }
  return MixLevelPercent(level);
}

// The level before the change, or E_FAIL without a mixer.
int SetMixLevel(IAMAudioInputMixer* mixer, int percent) {
  if (!mixer) {
    orvaDbgLog(TRACE, 1, L"Error: no IAMAudioInputMixer ");
    return E_FAIL;
  }
  // Read before the put, because the caller gets the level that was in force before the change.
  const int old = GetMixLevel(mixer);
  // A percent outside 0 to 100 leaves the mixer untouched, so the call then only reads.
  if (percent < 0 || percent > 100) return old;
  // put_MixLevel takes a fraction from 0.0 to 1.0: 25 becomes 0.25. The divisor must stay floating
  // point, as an integer division would turn every percent below 100 into 0.
  const double level = percent / 100.0;
  orvaDbgLog(TRACE, 1, L"put_MixLevel %f", level);
  const HRESULT hr = mixer->put_MixLevel(level);
  if (hr == E_NOTIMPL) {
    orvaDbgLog(TRACE, 1, L"put_MixLevel not supported by device");
  } else if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"Cannot set MixLevel %f  0x%x", level, hr);
  }
  return old;
}

// The mixer of the source, else of its first free input pin.
CComPtr<IAMAudioInputMixer> SourceMixer(IBaseFilter* source) {
  CComQIPtr<IAMAudioInputMixer> mixer(source);
  // A null source leaves here with an empty pointer, so GetPin is only reached with a filter.
  if (mixer || !source) return CComPtr<IAMAudioInputMixer>(mixer);
  CComPtr<IPin> pin;
  // Attach takes over the reference that GetPin hands out; a plain assignment would add a second
  // one and leak the pin.
  pin.Attach(GetPin(source, PINDIR_INPUT, kAnyPin, true));
  return CComPtr<IAMAudioInputMixer>(CComQIPtr<IAMAudioInputMixer>(pin.p));
}

// Every free input line of the source gets the level and is switched on (off at 0).
void SetInputLines(IBaseFilter* source, int volume) {
  for (const CComPtr<IPin>& pin : FilterPins(source)) {
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    CComPtr<IPin> peer;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
    // Only this code marks a line as free. A connected pin answers S_OK and is skipped, as is a
    // pin whose query fails otherwise.
    if (pin->ConnectedTo(&peer) != VFW_E_NOT_CONNECTED) continue;
    orvaDbgLog(TRACE, 3, L"SetAudioVolume Pin");
    orvaDbgLog(TRACE, 3, L"Trying to set volume for pin: %s", PinName(pin).c_str());
    CComQIPtr<IAMAudioInputMixer> mixer(pin.p);
    if (!mixer) {
      orvaDbgLog(TRACE, 1, L"SetAudioVolume Pin Error 2: no mix ?");
      continue;
    }
    SetMixLevel(mixer, volume);
    // Volume 0 switches the line off, 1 to 100 switches it on. A refusal is only logged, so the
    // remaining lines still get their level.
    const HRESULT hr = mixer->put_Enable(volume > 0);
    if (hr == E_NOTIMPL) {
      orvaDbgLog(TRACE, 1, L"put_Enable not supported by input pin");
    } else if (FAILED(hr)) {
      orvaDbgLog(TRACE, 1, L"Cannot %s input", volume > 0 ? L"enable" : L"disable");
    }
  }
}

}  // namespace

// Asks the software filter if the setting is on and the filter exists, otherwise the source's
// mixer. A failure on the software path answers the stored setting and does not try the mixer.
int CGraphBuilder::GetAudioVolume() {
  CComPtr<IBaseFilter> volumeFilter, source;
  {
    // The copies hold their own references, so both filters stay alive after the lock is left,
    // even if the graph drops them meanwhile.
    std::lock_guard guard(m_graphPointersLock);
    volumeFilter = m_graph.m_pAudioVol;
    source = m_graph.m_pAudioSourceFilter;
  }
  const EngineSettings settings = Settings();
  if (settings.m_audioVolumePerSoftware && volumeFilter) {
    CComQIPtr<IAudioVolumeVolume> volume(volumeFilter.p);
    if (!volume) {
      orvaDbgLog(TRACE, 1, L"GetAudioVolume Error: could not get interface for audio volume filter");
      return settings.m_audioVolume;
    }
    LONG percent = 0;
    if (FAILED(volume->GetVolume(&percent))) {
      orvaDbgLog(TRACE, 1, L"GetAudioVolume: get audio level via audio volume filter failed");
      return settings.m_audioVolume;
    }
    orvaDbgLog(TRACE, 3, L"GetAudioVolume: get audio level via audio volume filter successful");
    return percent;
  }
  CComPtr<IAMAudioInputMixer> mixer = SourceMixer(source);
  return mixer ? GetMixLevel(mixer) : settings.m_audioVolume;
}

HRESULT CGraphBuilder::SetAudioVolume(int volume) {
  orvaDbgLog(TRACE, 1, L"SetAudioVolume %d", volume);
  if (volume < 0 || volume > 100) return E_INVALIDARG;
  // Stored before the graph is looked at, so the value is kept even without a source or when the
  // device refuses it.
  UpdateSettings([&](EngineSettings& s) { s.m_audioVolume = volume; });
  CComPtr<IBaseFilter> volumeFilter, source;
  {
    std::lock_guard guard(m_graphPointersLock);
    volumeFilter = m_graph.m_pAudioVol;
    source = m_graph.m_pAudioSourceFilter;
  }
  const EngineSettings settings = Settings();
  if (settings.m_acousticEchoCancelation) {
    // The echo-cancelling capture filter is not part of this platform.
    orvaDbgLog(TRACE, 1, L"Cannot get selected capture device from echocapture");
  }
  // The software path returns from inside this block, so the device's mixer keeps its level while
  // the filter does the scaling.
  if (settings.m_audioVolumePerSoftware && volumeFilter) {
    CComQIPtr<IAudioVolumeVolume> software(volumeFilter.p);
    if (!software) {
      orvaDbgLog(TRACE, 1, L"SetAudioVolume Error: could not get interface for audio volume filter");
      return E_NOINTERFACE;
    }
    const HRESULT hr = software->SetVolume(volume);
    orvaDbgLog(TRACE, 1, SUCCEEDED(hr) ? L"SetAudioVolume: set audio level via audio volume filter successful"
                                       : L"SetAudioVolume: set audio level via audio volume filter failed");
    return hr;
  }
  if (!source) {
    orvaDbgLog(TRACE, 1, L"SetAudioVolume Error: no AudioSrc ?");
    return S_OK;
  }
  orvaDbgLog(TRACE, 3, L"SetAudioVolume Filter");
  if (CComQIPtr<IAMAudioInputMixer> mixer(source.p); mixer) {
    SetMixLevel(mixer, volume);
  } else {
    orvaDbgLog(TRACE, 1, L"SetAudioVolume Error: no mix ?");
  }
  // Runs whether or not the filter itself has a mixer, since the input pins can carry mixers of
  // their own.
  SetInputLines(source, volume);
  return S_OK;
}

HRESULT CGraphBuilder::SetAudioPreviewVolume(int volume) {
  // Clamps where SetAudioVolume rejects: 130 becomes 100 and -5 becomes 0.
  volume = volume < 0 ? 0 : (volume > 100 ? 100 : volume);
  // Stored first, so GetAudioPreviewVolume can answer it while there is no renderer.
  m_audioPreviewVolume.store(volume);
  CComPtr<IBasicAudio> renderer;
  {
    std::lock_guard guard(m_graphPointersLock);
    renderer = m_graph.m_pAudioRenderer;
  }
  if (!renderer) return S_OK;
  // IBasicAudio counts in hundredths of a decibel, from -10000 (silence) to 0 (full volume), so
  // the percent has to be converted.
  const HRESULT hr = renderer->put_Volume(PreviewVolumeToRenderer(volume));
  if (FAILED(hr)) LogErrorW(0, L"CGraphBuilder::SetAudioPreviewVolume: IBasicAudio::put_Volume failed with hr=0x%X", hr);
  return hr;
}

// Prefers the renderer's live volume, converted back to percent; the stored value answers when
// there is no renderer or its query fails.
int CGraphBuilder::GetAudioPreviewVolume() {
  CComPtr<IBasicAudio> renderer;
  {
    std::lock_guard guard(m_graphPointersLock);
    renderer = m_graph.m_pAudioRenderer;
  }
  LONG rendererVolume = 0;
  if (!renderer || FAILED(renderer->get_Volume(&rendererVolume))) return m_audioPreviewVolume.load();
  return RendererVolumeToPreview(rendererVolume);
}

// Turns a latency in milliseconds into a buffer size for the capture pin's current format and
// suggests it to the pin. The suggestion has to come before the pin is connected, because the
// allocator is negotiated during the connection.
HRESULT CGraphBuilder::SetAudioLatency(IPin* pin, int latency) {
  if (latency < 1) return E_FAIL;
  CComQIPtr<IAMStreamConfig> config(pin);
  CComQIPtr<IAMBufferNegotiation> negotiation(pin);
  if (!config || !negotiation) return E_NOINTERFACE;
  AM_MEDIA_TYPE* format = nullptr;
  if (FAILED(config->GetFormat(&format)) || !format) return E_FAIL;
  long long bufferSize = 0;
  if (format->formattype == FORMAT_WaveFormatEx && format->cbFormat >= sizeof(WAVEFORMATEX) && format->pbFormat) {
    // Bytes per second times milliseconds over 1000: 176400 bytes/s at 50 ms gives 8820 bytes. The
    // cast widens the product before it is formed; 176400 at 25000 ms would already overflow 32
    // bits.
    bufferSize = static_cast<long long>(reinterpret_cast<WAVEFORMATEX*>(format->pbFormat)->nAvgBytesPerSec) * latency /
                 1000;
  }
  // Frees the format block too, so it must follow the last read of pbFormat; placed before the
  // check below, it covers both exits.
  DeleteMediaType(format);
  // Zero means a format that is not WAVEFORMATEX, or a product below 1000 that the division
  // rounded down.
  if (bufferSize <= 0) return E_FAIL;
  // Only the buffer size is suggested; -1 leaves the buffer count, alignment and prefix to the
  // filter.
  const ALLOCATOR_PROPERTIES properties{-1, static_cast<LONG>(bufferSize), -1, -1};
  return negotiation->SuggestAllocatorProperties(&properties);
}

}  // namespace engine
