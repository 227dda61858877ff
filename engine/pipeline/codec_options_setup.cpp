// Handing an encoder its options: the versioned records through
// IOrvaCodecOpts (over the encoder's own defaults), then deinterlacing and
// threading. Options an encoder does not accept are logged and never fail
// the build. Runs on the thread that builds the graph.
#include "common/debuglog.h"
#include "engine/pipeline/codec_option_records.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/format.h"

namespace engine {
namespace {

HRESULT SetH264Options(CGraphBuilder& engine, IOrvaCodecOpts* options, const OutputConfiguration& c, int kind,
                       const EngineSettings& s) {
  H264CodecOptions record{};
  PresetH264Options(record, s.m_h264Level, c.h264Profile);
  options->GetDefaultOptions(&record, kCodecOptionsVersion);
  FillH264Options(record, c, kind);
  if (c.videoBitrate == 0) {
    engine.WarnHost(winbase::FormatW(L"%s: no video bitrate given: coding %d kbit/s", LoggedAddress(c).c_str(),
                                     record.common.bitrate));
  }
  const HRESULT hr = options->SetOptions(&record, kCodecOptionsVersion);
  orvaDbgLog(TRACE, 1,
             L"H264 Video Codec Options: Level %d Bitrate %d BFrames %d Fps %f RateControl %d Quality %d RefFrames %d",
             record.level, record.common.bitrate, record.pDistance, record.common.frameRate, record.rateControlMode,
             record.quality, record.refFrames);
  return hr;
}

HRESULT SetMpeg2Options(IOrvaCodecOpts* options, const OutputConfiguration& c, const EngineSettings& s) {
  Mpeg2CodecOptions record{};
  PresetMpeg2Options(record, s.m_videoWidth[0], c);
  options->GetDefaultOptions(&record, kCodecOptionsVersion);
  FillMpeg2Options(record, c, s);
  const HRESULT hr = options->SetOptions(&record, kCodecOptionsVersion);
  orvaDbgLog(TRACE, 1, L"MPEG Video Codec Options: Bitrate %d BFrames %d fps %f RateControl %d", record.common.bitrate,
             record.distanceP, record.common.frameRate, record.vbr);
  return hr;
}

void SetDeinterlacingAndThreads(IBaseFilter* encoder, const OutputConfiguration& c) {
  if (CComQIPtr<IOrvaDeinterlacing> deinterlacing(encoder); deinterlacing) {
    orvaDbgLog(TRACE, 1, L"Deinterlacing mode %d method %d", c.deinterlacingMode, c.deinterlacingMethod);
    deinterlacing->SetDeinterlacingMode(c.deinterlacingMode);
    deinterlacing->SetDeinterlacingMethod(c.deinterlacingMethod);
  }
  if (CComQIPtr<IOrvaThreading> threading(encoder); threading) {
    orvaDbgLog(TRACE, 1, L"OrvaThreading mode %d", c.threadingMode);
    threading->SetThreadingMode(c.threadingMode);
  }
}

}  // namespace

// The hardware encoders' parameter record and the VP8 encoder's settings are
// not handed over: neither encoder exists on this platform, so no group
// reaches this point with one.
HRESULT CGraphBuilder::SetVideoCodecOptions(IBaseFilter* encoder, const OutputConfiguration& c, int kind) {
  HRESULT hr = S_OK;
  CComQIPtr<IOrvaCodecOpts> options(encoder);
  if (!options) {
    LogErrorA(0, "Can't get video encoding options interface");
  } else if (c.codec == 1) {
    SetH264Options(*this, options, c, kind, Settings());
  } else if (c.codec == 0) {
    hr = SetMpeg2Options(options, c, Settings());
  }
  SetDeinterlacingAndThreads(encoder, c);
  return hr;
}

HRESULT CGraphBuilder::SetAudioCodecOptions(IBaseFilter* encoder, int bitrate, int kind) {
  CComQIPtr<IOrvaCodecOpts> options(encoder);
  if (!options) return S_OK;  // the MPEG audio and Vorbis encoders take no record
  AudioCodecOptions record{};
  HRESULT hr = options->GetDefaultOptions(&record, kCodecOptionsVersion);
  if (FAILED(hr)) {
    LogErrorA(0, "Can't init audio codec options");
    return hr;
  }
  const AacKeys keys{InternalConfig(L"AACProfile", 0), InternalConfig(L"AACNoiseShaping", 0),
                     InternalConfig(L"AACSamplingRate", 0)};
  FillAudioOptions(record, bitrate, kind, Settings(), keys);
  if (const int coded = AacIndexKilobits(record.bitrateIndex); coded != bitrate / 1000) {
    WarnHost(winbase::FormatW(L"the audio bitrate %d kbit/s: the AAC encoder codes %d kbit/s", bitrate / 1000, coded));
  }
  hr = options->SetOptions(&record, kCodecOptionsVersion);
  if (FAILED(hr)) LogErrorA(0, "Can't set required audio codec parameters");
  return S_OK;
}

}  // namespace engine
