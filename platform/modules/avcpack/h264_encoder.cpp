/*
 * Fits an H.264 encoder into the video encoder base: it checks the media types, describes the
 * output and supplies the parameter, settings, encoder and preprocessor objects that the base
 * holds. The constructor creates these objects and the destructor closes and releases them. The
 * output type is worked out afresh from the options record, the input format and the frame skip on
 * each request. An encoded unit goes through Deliver, which rewrites its start codes and frame
 * type in two reused members before the base sends it on.
 */
#include "platform/modules/avcpack/h264_encoder.h"

#include <new>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"
#include "core/plugins/encoders/videoencoder/frame_rate.h"
#include "core/plugins/encoders/videoencoder/input_subtypes.h"
#include "mediakit/h264_video_encoder.h"
#include "platform/modules/avcpack/h264_settings.h"

CUnknown* CH264Encoder::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CH264Encoder(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CH264Encoder::CH264Encoder(IUnknown* outer, HRESULT* result)
    : CBaseVideoEncoder(kH264EncoderName, outer, CLSID_H264Encoder, result) {
  // A base that failed to build gets no encoder objects; the destructor copes, since
  // DestroyEncoderObjects tests the encoder before closing it.
  if (result && FAILED(*result)) return;
  CreateEncoderObjects();
}

// Virtual calls do not reach a further derived class from here, so this is the version above that
// class's overrides.
CH264Encoder::~CH264Encoder() { DestroyEncoderObjects(); }

HRESULT CH264Encoder::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IOrvaCodecOpts) return GetInterface(static_cast<IOrvaCodecOpts*>(this), object);
  if (iid == IID_IOrvaCodecOpts2) return GetInterface(static_cast<IOrvaCodecOpts2*>(this), object);
  if (iid == IID_IOrvaDeinterlacing) return GetInterface(static_cast<IOrvaDeinterlacing*>(this), object);
  if (iid == IID_IOrvaThreading) return GetInterface(static_cast<IOrvaThreading*>(this), object);
  return CBaseVideoEncoder::NonDelegatingQueryInterface(iid, object);
}

HRESULT CH264Encoder::CheckInputType(const CMediaType* in) {
  const bool video =
      in->majortype == MEDIATYPE_Video && (in->formattype == FORMAT_VideoInfo || in->formattype == FORMAT_VideoInfo2);
  return video && IsListedInputSubtype(kH264EncoderInputTypes, in->subtype) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CH264Encoder::CheckOutputType(const CMediaType* out) {
  return out->majortype == MEDIATYPE_Video && out->subtype == MEDIASUBTYPE_H264 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CH264Encoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return CheckInputType(in) == S_OK && CheckOutputType(out) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CH264Encoder::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const auto* settings = dynamic_cast<H264EncoderSettings*>(m_pProps.get());
  // The cast gives null both for missing settings and for settings of another class.
  if (!settings) return E_UNEXPECTED;
  const H264CodecOptions& options = settings->Options();
  VIDEOINFOHEADER info{};
  const VideoSize input = InputFormatSize();
  // The record's size counts only when both sides are set: 1280x0 over a 1920x-1080 input gives
  // 1920x1080. The absolute value drops the sign that marks the row order of RGB input.
  const bool coded = options.common.width > 0 && options.common.height > 0;
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  // The size the encoder codes (an odd input size one less), so the type never changes while streaming.
  info.bmiHeader.biWidth = UMC::H264CodedSide(coded ? options.common.width : std::abs(input.width));
  info.bmiHeader.biHeight = UMC::H264CodedSide(coded ? options.common.height : std::abs(input.height));
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  // Every coded picture fits the output samples, a 4K or 8K IDR too (each
  // unit's start codes grow by a byte at most, within the header room).
  info.bmiHeader.biSizeImage =
      static_cast<DWORD>(UMC::H264MaxCodedPictureBytes(info.bmiHeader.biWidth, info.bmiHeader.biHeight));
  VideoRates rates;
  GetVideoRates(&InputMediaType(), &rates);
  // Skipped frames lengthen the ones that remain: 400000 (40 ms) at a skip number of 2 gives
  // 800000. The default duration is used as it stands, without the skip factor.
  info.AvgTimePerFrame = rates.avgTimePerFrame > 0 ? rates.avgTimePerFrame * m_frameSkipNum : kDefaultFrameDuration;
  // The record counts kilobits and the header bits, so 1000 becomes 1000000.
  info.dwBitRate = static_cast<DWORD>(options.common.bitrate) * 1000;
  info.rcSource = info.rcTarget = RECT{0, 0, info.bmiHeader.biWidth, info.bmiHeader.biHeight};
  type->ResetFormatBuffer();  // the caller's type may hold a block already
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&MEDIASUBTYPE_H264);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetVariableSize();
  type->SetTemporalCompression(TRUE);
  return type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CH264Encoder::Deliver(UMC::MediaData* encoded) {
  // The rewritten bytes live in a member, so they stay in place after this call until the next
  // unit refills them.
  ToFourByteStartCodes(encoded->GetDataPointer(), static_cast<int>(encoded->GetDataSize()), &unit_);
  normalised_.SetBufferPointer(unit_.bytes.data(), unit_.bytes.size());
  // The unit goes on in a different object from the one the encoder filled, so its times have to
  // be carried over.
  normalised_.SetTime(encoded->GetStartTime(), encoded->GetEndTime());
  // Only an IDR is a point a decoder can start from.
  normalised_.SetFrameType(unit_.idr ? UMC::I_PICTURE : UMC::P_PICTURE);
  return CBaseVideoEncoder::Deliver(&normalised_);
}

void CH264Encoder::OnEncoderInitialised() {
  const auto* settings = dynamic_cast<H264EncoderSettings*>(m_pProps.get());
  const auto* coded = dynamic_cast<UMC::H264EncoderParams*>(m_pEncoderParams.get());
  // A recorded level of 0 or less asks for nothing and is not compared. With 31 recorded and 40 in
  // the parameters after initialisation, the line below is logged.
  if (!settings || !coded || settings->Options().level <= 0 || coded->levelIdc == settings->Options().level) return;
  orvaDbgLogTrace(0, "StartStreaming - Level %d cannot hold %dx%d at %I64f frames/s and %d kbit/s: coding level %d",
                  settings->Options().level, coded->width, coded->height, coded->frameRate,
                  static_cast<int>(coded->bitrate / 1000), coded->levelIdc);
}

HRESULT CH264Encoder::BuildOutputType(CMediaType* type) {
  if (!m_pOutput || !m_pProps) return E_FAIL;
  // S_FALSE is a success code that leaves the type unfilled, so a caller has to test for S_OK
  // before using it.
  if (!m_pOutput->IsConnected()) return S_FALSE;
  return GetMediaType(0, type);
}

HRESULT CH264Encoder::CreateEncoderObjects() {
  // A repeated call closes the old encoder before its replacement is made.
  DestroyEncoderObjects();
  m_pEncoderParams = std::make_unique<UMC::H264EncoderParams>();
  // Both settings objects have to be of this class: GetMediaType casts the first one to it, and
  // CopyFrom refuses any other class as a source.
  m_pProps = std::make_unique<H264EncoderSettings>();
  m_pPendingProps = std::make_unique<H264EncoderSettings>();
  m_pEncoder = std::make_unique<UMC::H264VideoEncoder>();
  m_pPreprocessor = std::make_unique<UMC::VideoProcessing>();
  return S_OK;
}

HRESULT CH264Encoder::DestroyEncoderObjects() {
  // The encoder is closed and released before the parameters and settings. Pointers that are
  // already null do no harm, so this may run twice.
  if (m_pEncoder) m_pEncoder->Close();
  m_pEncoder.reset();
  m_pEncoderParams.reset();
  m_pPreprocessor.reset();
  m_pProps.reset();
  m_pPendingProps.reset();
  return S_OK;
}
