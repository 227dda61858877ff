/*
 * Binds the shared video encoder base to the kit's MPEG-2 encoder. Construction reads the module's
 * registry values and then builds the encoder, its parameters, the preprocessor and two settings
 * objects, one active and one pending; destruction closes and frees them. While pins connect, the
 * input subtype decides whether a type is accepted, and the output type is put together from the
 * input's size and rate and the active settings. Once connected, the same code rebuilds the type
 * for the position in use, so that it follows the current settings.
 */
#include "core/plugins/encoders/m2vpack/mpeg2_encoder.h"

#include <algorithm>
#include <new>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"
#include "core/plugins/encoders/m2vpack/mpeg2_output_types.h"
#include "core/plugins/encoders/m2vpack/mpeg2_settings.h"
#include "core/plugins/encoders/videoencoder/codec_property_page.h"
#include "core/plugins/encoders/videoencoder/frame_rate.h"
#include "core/plugins/encoders/videoencoder/input_subtypes.h"
#include "mediakit/mpeg2_video_encoder.h"
#include "strmbase/page_support.h"

namespace {

constexpr const char* kFilterName = "orvantis MPEG-2 Video Encoder";

}  // namespace

CUnknown* CMpeg2Encoder::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CMpeg2Encoder(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CMpeg2Encoder::CMpeg2Encoder(IUnknown* outer, HRESULT* result)
    : CBaseVideoEncoder(kMpeg2EncoderName, outer, CLSID_Mpeg2Encoder, result) {
  orvaDbgLogTrace(0, "orvantis MPEG-2 Encoder - Build: %s , %s - Version: %d", __DATE__, __TIME__, GetVersionNumber());
  // If the base failed, the objects are not created and their pointers stay null.
  // DestroyEncoderObjects tests for that, so the destructor can still run.
  if (result && FAILED(*result)) return;
  if (result) *result = S_OK;
  ReadModuleSettings();
  CreateEncoderObjects();
}

// The release has to happen here: once this destructor has finished, a virtual call from the
// base's destructor no longer reaches this class's override.
CMpeg2Encoder::~CMpeg2Encoder() { DestroyEncoderObjects(); }

void CMpeg2Encoder::ReadModuleSettings() {
  // GetMediaType multiplies the frame duration by this number, so the lower limit of 1 keeps the
  // duration from becoming zero or negative.
  SetFrameSkipNumber(std::clamp(getRegistryKey(kM2vpackKey, "FrameSkipNum", 1), 1, 10));
  SetDiscontinuityMode(getRegistryKey(kM2vpackKey, "discontinuityMode", 0));
  const int type = UMC::InitProcessorType(getRegistryKey(kM2vpackKey, "forceCpu", 0));
  if (type != 0) {
    orvaDbgLogTrace(0, "%s - initialized cpu type: %d", kFilterName, type);
  } else {
    orvaDbgLogTrace(0, "%s - ippCpu init failed - detected unknown cpu: 0", kFilterName);
  }
}

// Reloads the settings from the registry each time it runs, so a repeated call drops changes in
// the active and pending objects that were not saved.
HRESULT CMpeg2Encoder::CreateEncoderObjects() {
  DestroyEncoderObjects();
  auto params = std::make_unique<UMC::MPEG2EncoderParams>();
  params->interlaceType = UMC::MPEG2_PROGRESSIVE;
  params->aspectWidth = params->aspectHeight = 0;
  params->frameRate = 0.0;
  auto active = std::make_unique<MPEG2EncoderProperties>();
  auto pending = std::make_unique<MPEG2EncoderProperties>();
  active->LoadFromRegistry();
  // Both objects start with equal values. They are separate, so a change to the pending one leaves
  // the active one as it is.
  pending->CopyFrom(active.get());
  active->ApplyToEncoderParams(params.get());
  m_pEncoderParams = std::move(params);
  m_pProps = std::move(active);
  m_pPendingProps = std::move(pending);
  m_pEncoder = std::make_unique<UMC::MPEG2VideoEncoder>();
  m_pPreprocessor = std::make_unique<UMC::VideoProcessing>(true);
  return S_OK;
}

// Can be called repeatedly and on a filter whose objects were never built, as CreateEncoderObjects
// does at its start. Encoder and preprocessor are closed before any object is freed.
HRESULT CMpeg2Encoder::DestroyEncoderObjects() {
  if (m_pEncoder) m_pEncoder->Close();
  if (m_pPreprocessor) m_pPreprocessor->Close();
  m_pEncoder.reset();
  m_pEncoderParams.reset();
  m_pPreprocessor.reset();
  m_pProps.reset();
  m_pPendingProps.reset();
  return S_OK;
}

HRESULT CMpeg2Encoder::NonDelegatingQueryInterface(REFIID iid, void** object) {
  struct Answer {
    const IID* iid;
    const char* text;
    IUnknown* unknown;
  };
  // Each static_cast moves the pointer to that interface's own part of the object. Passing plain
  // this would hand out the wrong vtable, because the class has several COM bases.
  const Answer answers[] = {
      {&IID_ISpecifyPropertyPages, "QueryInterface: IID_ISpecifyPropertyPages",
       static_cast<ISpecifyPropertyPages*>(this)},
      {&IID_ICodecProp, "QueryInterface: IID_ICodecProp", static_cast<ICodecProp*>(this)},
      {&IID_IOrvaPageProps, "QueryInterface: IID_IOrvaPageProps", static_cast<IOrvaPageProps*>(this)},
      {&IID_IOrvaCodecOpts, "QueryInterface: IID_IOrvaCodecOpts", static_cast<IOrvaCodecOpts*>(this)},
      {&IID_IOrvaCodecOpts2, "QueryInterface: IID_IOrvaCodecOpts2", static_cast<IOrvaCodecOpts2*>(this)},
      {&IID_IOrvaDeinterlacing, "QueryInterface: IID_IOrvaDeinterlacing", static_cast<IOrvaDeinterlacing*>(this)},
      {&IID_IOrvaThreading, "QueryInterface: IID_IOrvaThreading", static_cast<IOrvaThreading*>(this)},
      {&IID_IOrvaCodecStatistics, "QueryInterface: IID_IOrvaCodecStatistics", static_cast<IOrvaCodecStatistics*>(this)},
  };
  for (const Answer& answer : answers) {
    if (iid != *answer.iid) continue;
    orvaDbgLogTrace(3, answer.text);
    return GetInterface(answer.unknown, object);
  }
  orvaDbgLogTrace(3, "QueryInterface: %x-%x-%x-%x%x%x%x%x%x%x%x", iid.Data1, iid.Data2, iid.Data3, iid.Data4[0],
                  iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
  // Interfaces outside the table, such as those of the filter itself, are answered by the base.
  return CBaseVideoEncoder::NonDelegatingQueryInterface(iid, object);
}

HRESULT CMpeg2Encoder::GetPages(CAUUID* pages) { return GetSinglePropertyPage(CLSID_CodecPropertyPage, pages); }

HRESULT CMpeg2Encoder::CheckInputType(const CMediaType* in) {
  return IsListedInputSubtype(kMpeg2EncoderInputTypes, in->subtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// CheckOutputType accepts any type in this class, so the result depends on the input alone.
HRESULT CMpeg2Encoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return CheckInputType(in) == S_OK && CheckOutputType(out) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Starts from the defaults in Mpeg2OutputSize, replaces them with what the input type tells, and
// then lets the settings override the size. Without a usable video input the size stays 0x0 and
// the duration 400000, which is 25 frames/s in units of 100 ns.
HRESULT CMpeg2Encoder::GetMediaType(int position, CMediaType* type) {
  Mpeg2OutputSize size;
  const CMediaType& input = InputMediaType();
  BITMAPINFOHEADER bitmap;
  const bool video = input.majortype == MEDIATYPE_Video &&
                     (input.formattype == FORMAT_VideoInfo || input.formattype == FORMAT_VideoInfo2) &&
                     GetBitmapInfoHeader(&input, &bitmap);
  if (video) {
    size.width = bitmap.biWidth;
    size.height = bitmap.biHeight;
    VideoRates rates;
    if (GetVideoRates(&input, &rates) && rates.avgTimePerFrame > 0) size.avgTimePerFrame = rates.avgTimePerFrame;
  }
  // The coded stream has every FrameSkipNum-th picture: each lasts that many input frames.
  size.avgTimePerFrame *= m_frameSkipNum;
  // The cast gives null when the objects have been destroyed, and the type is then built from the
  // input and the defaults.
  if (auto* props = dynamic_cast<MPEG2EncoderProperties*>(m_pProps.get())) {
    const Mpeg2Settings& settings = props->Values();
    // Both dimensions must be set. A width of 720 with a height of 0 leaves the input's size in
    // place.
    if (settings.codingWidth > 0 && settings.codingHeight > 0) {
      size.width = settings.codingWidth;
      size.height = settings.codingHeight;
    }
    size.aspectX = settings.aspectWidth;
    size.aspectY = settings.aspectHeight;
    size.bitrateKbps = settings.bitrate;
  }
  return Mpeg2OutputType(position, size, type);
}

// Rebuilds the parameters from the settings and compares their level with the one the encoder now
// holds; a difference means the level was changed after the settings were applied. It only logs
// and leaves the settings as they are.
void CMpeg2Encoder::OnEncoderInitialised() {
  auto* props = dynamic_cast<MPEG2EncoderProperties*>(m_pProps.get());
  const auto* coded = dynamic_cast<UMC::MPEG2EncoderParams*>(m_pEncoderParams.get());
  if (!props || !coded) return;
  UMC::MPEG2EncoderParams asked;
  props->ApplyToEncoderParams(&asked);
  if (asked.level == coded->level) return;
  orvaDbgLogTrace(0, "StartStreaming - Level %d cannot hold %dx%d at %I64f frames/s: coding level %d", asked.level,
                  coded->width, coded->height, coded->frameRate, coded->level);
}

// Finds the connected type's position from its format and builds that position again, so the kind
// of type stays while size, aspect, bitrate and duration are renewed. S_FALSE means there is no
// connection and the caller's type was not touched.
HRESULT CMpeg2Encoder::BuildOutputType(CMediaType* type) {
  if (!m_pOutput || !m_pProps) return E_FAIL;
  if (!m_pOutput->IsConnected()) return S_FALSE;
  return GetMediaType(Mpeg2OutputPosition(m_pOutput->CurrentMediaType()), type);
}
