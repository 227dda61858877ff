// Setting up one encoder group's encoders: choose them by the group's kind
// and the "EncoderType" setting, create them, add them to the graph and hand
// them their option records. Runs on the thread that builds the graph, under
// m_graphLock.
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "engine/pipeline/codec_option_records.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/output_filters.h"
#include "winbase/format.h"

namespace engine {
namespace {

constexpr int kCodecMpeg2 = 0;
constexpr int kCodecH264 = 1;
constexpr int kCodecVp8 = 2;
// Not an error: SetupEncoder returns S_OK for it and creates no encoder.
constexpr int kCodecNone = 3;

// Kinds 0, 1 and 2 differ only in the writers RefinedKind found (mixed, all MP4, all RTMP), so
// they share H.264. The codec drops that difference, which is why the kind itself is also passed
// to the option setters. Kinds 3 and 4 get no encoder.
int CodecOfKind(int kind) {
  switch (kind) {
    case 5: return kCodecMpeg2;
    case 0:
    case 1:
    case 2: return kCodecH264;
    case 6: return kCodecVp8;
    default: return kCodecNone;
  }
}

// The setting and the variant are two numberings: 2 and 3 agree, but 4 becomes 5 and 5 becomes 4,
// and the rest give 0. Check which one a test uses: CreateH264Encoders compares the setting, while
// SetupEncoder and CreateMpeg2Encoders compare the variant.
int VariantOfEncoderType(int encoderType) {
  switch (encoderType) {
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    case 5: return 4;
    default: return 0;
  }
}

// The engine's encoder settings in the group's configuration copy.
void FillEncoderFields(OutputConfiguration& c, int kind, const EngineSettings& s) {
  // Must come first, because the choice of frame distances below reads the codec.
  c.codec = CodecOfKind(kind);
  c.encoderVariant = VariantOfEncoderType(s.m_encoderType);
  c.deinterlacingMode = s.m_deinterlacingMode;
  c.deinterlacingMethod = s.m_deinterlacingMethod;
  c.threadingMode = s.m_threadingMode;
  // H.264 and MPEG-2 have frame distances of their own in the settings. For VP8 the values already
  // in the group's configuration stay.
  if (c.codec == kCodecH264) {
    c.frameDistanceMode = s.m_h264FrameDistanceMode;
    c.iFrameDistance = s.m_h264IFrameDistance;
    c.pFrameDistance = s.m_h264PFrameDistance;
    c.h264Profile = s.m_h264Profile;
  } else if (c.codec == kCodecMpeg2) {
    c.iFrameDistance = s.m_mpegIFrameDistance;
    c.pFrameDistance = s.m_mpegPFrameDistance;
  }
  c.rateControl = s.m_rateControl;
  c.cbrPadding = s.m_cbrPadding;
  c.adaptiveQuant = s.m_h264AdaptiveQuant;
  c.minQuant = s.m_h264MinimumQuant;
  c.maxQuant = s.m_h264MaximumQuant;
  // Quality 0 is raised to 1 for a first video width of up to 640: 0 at 640 gives 1, 0 at 1280
  // stays 0, and a setting of 3 stays 3 at either width.
  c.quality = s.m_h264Quality == 0 && s.m_videoWidth[0] <= 640 ? 1 : s.m_h264Quality;
  c.vlcMode = s.m_h264VlcMode;
  c.refFrames = s.m_h264ReferenceFrames;
}

}  // namespace

// The old reference is dropped first, since the creating calls write straight into the pointer. A
// filter with a module is created from that module, one without through its COM registration.
HRESULT CGraphBuilder::CreateEncoder(const OutputFilter& filter, CComPtr<IBaseFilter>& encoder) {
  encoder.Release();
  if (filter.module) return CreateCOMInstance(filter.module, filter.clsid, &encoder);
  return CoCreateInstance(filter.clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(&encoder));
}

// The configuration is taken by value: the fields filled in here and the variant changed by
// CreateH264Encoders stay out of the group's stored settings. Each encoder is created, then added
// to the graph, then given its options. The pointers are references so that SetupEncoders can
// store the results in the group's slot.
HRESULT CGraphBuilder::SetupEncoder(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder, int kind,
                                    OutputConfiguration configuration, bool video, bool audio) {
  videoEncoder.Release();
  // Kinds 3 and 4 pass this check and end in the default case below, with S_OK and no encoder.
  if (kind < 0 || kind > 6) {
    SetLastError(0x80040401, L"SetupEncoder: wrong encoder type?");
    return E_FAIL;
  }
  const EngineSettings settings = Settings();
  FillEncoderFields(configuration, kind, settings);
  // Only the rates of requested streams are checked, so a negative audio rate doesn't matter to a
  // video-only setup. Zero is let through.
  if ((video && configuration.videoBitrate < 0) || (audio && configuration.audioBitrate < 0)) {
    const bool videoRate = video && configuration.videoBitrate < 0;
    // With both rates negative the text names the video one. Rates are kept in bit/s, so -64000 is
    // shown as -64 kbit/s.
    const std::wstring text = winbase::FormatW(
        L"%s: the %s bitrate %d kbit/s is not a rate", LoggedAddress(configuration).c_str(),
        videoRate ? L"video" : L"audio", (videoRate ? configuration.videoBitrate : configuration.audioBitrate) / 1000);
    LogErrorW(0, L"%s", text.c_str());
    SetLastError(E_INVALIDARG, text);
    return E_INVALIDARG;
  }
  // The converters have to be in the graph before the encoder gets connected, as automatic
  // connection tries filters already present there.
  if (video && (configuration.encoderVariant == 2 || configuration.encoderVariant == 3)) {
    const HRESULT hr = AddHardwareConverters();
    if (FAILED(hr)) return hr;
  }
  const wchar_t* videoName = nullptr;
  HRESULT hr = S_OK;
  switch (configuration.codec) {
    case kCodecMpeg2:
      hr = CreateMpeg2Encoders(videoEncoder, audioEncoder, configuration, video, audio, videoName);
      break;
    case kCodecH264: hr = CreateH264Encoders(videoEncoder, audioEncoder, configuration, video, audio, videoName); break;
    case kCodecVp8: hr = CreateVp8Encoders(videoEncoder, audioEncoder, video, audio, videoName); break;
    default: return S_OK;
  }
  // Leaves before anything is added, so a video encoder whose audio partner failed to be created
  // doesn't end up alone in the graph.
  if (FAILED(hr)) return hr;
  // Null when no video was asked for. The name is set by the same method that created the encoder,
  // so it names the one really chosen, fallback included.
  if (videoEncoder) {
    orvaDbgLog(TRACE, 1, L"Adding Encoder: %s", videoName);
    hr = AddFilter(videoEncoder, videoName);
    if (FAILED(hr)) return hr;
    SetVideoCodecOptions(videoEncoder, configuration, kind);
  }
  if (audioEncoder) {
    hr = AddFilter(audioEncoder, L"Audio Encoder");
    // The options are set only on an encoder that is in the graph; a failed add becomes the result
    // of the whole setup.
    if (SUCCEEDED(hr)) SetAudioCodecOptions(audioEncoder, configuration.audioBitrate, kind);
  }
  return hr;
}

// Two unconnected converters the hardware encoders' automatic connection may use.
HRESULT CGraphBuilder::AddHardwareConverters() {
  // The graph keeps its own reference to an added filter, so the local pointers may go at the end
  // of the method.
  CComPtr<IBaseFilter> first;
  HRESULT hr = CreateFilter(&first, kPixelConverter.clsid, L"Can't add orva color space converter filter to graph",
                            kPixelConverter.module);
  if (SUCCEEDED(hr)) hr = AddFilter(first, L"Color Space Converter (1)");
  if (FAILED(hr)) {
    SetLastError(0x80040401, L"Can't add color space converter(1) for Intel");
    return hr;
  }
  CComPtr<IBaseFilter> second;
  // Only the first converter is required. If the second can't be created or added, the setup goes
  // on and still returns S_OK.
  if (SUCCEEDED(CreateFilter(&second, kPixelConverter.clsid, L"Can't create color space converter for Intel Codec (2)",
                             nullptr))) {
    AddFilter(second, L"Color Space Converter (2)");
  }
  return S_OK;
}

// Tries the hardware encoder for variants 2 and 3 and falls back to the software one. Unlike the
// H.264 and VP8 methods, it treats a missing audio encoder as tolerable.
HRESULT CGraphBuilder::CreateMpeg2Encoders(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder,
                                           const OutputConfiguration& c, bool video, bool audio,
                                           const wchar_t*& videoName) {
  HRESULT hr = S_OK;
  if (video) {
    if (c.encoderVariant == 2 || c.encoderVariant == 3) {
      hr = CreateEncoder(kMpeg2EncoderHw, videoEncoder);
      videoName = kMpeg2EncoderHw.name;
      if (FAILED(hr)) {
        SetLastError(0x80040401, L"Can't create intel video encoder");
        // Setting 2 insists on the hardware encoder, so its failure ends the setup. With setting 3
        // the pointer stays empty and the software encoder below takes over.
        if (Setting(&EngineSettings::m_encoderType) == 2) return hr;
      }
    }
    if (!videoEncoder) {
      // This encoder gets its rate through the registry, written before the filter is created.
      // SetupEncoder has already refused negative rates, which the cast would turn into huge ones:
      // -1 would become 4294967295.
      setRegistryDword(L"Software\\orvantis\\m2vpack", L"bitrate", static_cast<DWORD>(c.videoBitrate));
      hr = CreateEncoder(kMpeg2Encoder, videoEncoder);
      videoName = kMpeg2Encoder.name;
      if (FAILED(hr)) {
        SetLastError(0x80040401, L"Can't create orvantis video encoder");
        return hr;
      }
    }
  }
  if (audio) {
    hr = CreateEncoder(kMpegAudioEncoder, audioEncoder);
    if (FAILED(hr)) {
      SetLastError(0x80040401, L"Can't create orvantis mpeg audio encoder");
      // An empty pointer makes SetupEncoder skip both adding the audio encoder and setting its
      // options.
      audioEncoder.Release();
      hr = S_OK;  // the broadcast goes on without audio
    }
  }
  return hr;
}

// The configuration is not const here because the fallback corrects the variant in it.
HRESULT CGraphBuilder::CreateH264Encoders(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder,
                                          OutputConfiguration& c, bool video, bool audio, const wchar_t*& videoName) {
  const int encoderType = Setting(&EngineSettings::m_encoderType);
  orvaDbgLog(TRACE, 1, L"Adding H.264 Video Encoder Type %d (%d)", encoderType, video ? 1 : 0);
  HRESULT hr = S_OK;
  if (video) {
    // Only settings 2 and 4 name a special encoder; the others, 3 and 5 included, go straight to
    // the standard one. A failure here isn't final, as the empty pointer leads to the same place.
    if (encoderType == 2 || encoderType == 4) {
      const OutputFilter& other = encoderType == 2 ? kH264EncoderQs : kH264EncoderX;
      hr = CreateEncoder(other, videoEncoder);
      videoName = other.name;
      if (FAILED(hr)) {
        SetLastError(0x80040401, encoderType == 2 ? L"Can't create orvantis H.264 Video Encoder QS"
                                                  : L"Can't create orvantis x264 Video Encoder");
      }
    }
    if (!videoEncoder) {
      hr = CreateEncoder(kH264Encoder, videoEncoder);
      videoName = kH264Encoder.name;
      // SetupEncoder hands this configuration to SetVideoCodecOptions afterwards, so the variant
      // has to match the encoder actually created, not the one first wanted.
      c.encoderVariant = 0;
      if (FAILED(hr)) {
        SetLastError(0x80040401, L"Can't create orvantis H.264 Video Encoder");
        return hr;
      }
    }
  }
  if (audio) {
    hr = CreateEncoder(kAacEncoder, audioEncoder);
    // Without its audio encoder the H.264 group fails as a whole, even if the video encoder was
    // created.
    if (FAILED(hr)) {
      SetLastError(0x80040401, L"Can't create orvantis audio encoder");
      return hr;
    }
  }
  return hr;
}

// There is one encoder per stream and no fallback, so the variant has no influence on the choice
// and a failure of either ends the setup.
HRESULT CGraphBuilder::CreateVp8Encoders(CComPtr<IBaseFilter>& videoEncoder, CComPtr<IBaseFilter>& audioEncoder,
                                         bool video, bool audio, const wchar_t*& videoName) {
  HRESULT hr = S_OK;
  if (video) {
    hr = CreateEncoder(kVp8Encoder, videoEncoder);
    videoName = kVp8Encoder.name;
    if (FAILED(hr)) {
      SetLastError(0x80040401, L"Can't create VP8 video encoder");
      return hr;
    }
  }
  if (audio) {
    hr = CreateEncoder(kVorbisEncoder, audioEncoder);
    if (FAILED(hr)) {
      SetLastError(0x80040401, L"Can't create ogg Vorbis audio Encoder");
      return hr;
    }
  }
  return hr;
}

}  // namespace engine
