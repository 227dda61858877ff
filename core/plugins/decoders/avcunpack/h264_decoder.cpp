/*
 * Decides which media types the H.264 filter accepts and builds and tears down what decodes them.
 * StartStreaming reads the connected input type into an InputFormat, derives the stream
 * description from it, and creates the frame constructor, the post-processing chain and the
 * decoder in that order. StopStreaming releases them again, and EndOfStream drains the decoder
 * before the end is passed on. The deinterlacing setters only store values, which the start turns
 * into chain and stream parameters.
 */
#include "core/plugins/decoders/avcunpack/h264_decoder.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/avcunpack/avc_decoder_config.h"
#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/videofilter/media_type_log.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"

namespace {

// GUIDs compare byte by byte, so the upper-case and lower-case spellings of a FourCC are different
// subtypes and each needs its own constant.
constexpr GUID kSubtype_avc1 = FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1'));
constexpr GUID kSubtype_h264 = FourCCGuid(MAKEFOURCC('h', '2', '6', '4'));
constexpr GUID kSubtype_X264 = FourCCGuid(MAKEFOURCC('X', '2', '6', '4'));
constexpr GUID kSubtype_x264 = FourCCGuid(MAKEFOURCC('x', '2', '6', '4'));
constexpr GUID kSubtype_VSSH = FourCCGuid(MAKEFOURCC('V', 'S', 'S', 'H'));
constexpr GUID kSubtype_vssh = FourCCGuid(MAKEFOURCC('v', 's', 's', 'h'));
constexpr size_t kFrameConstructorBytes = 0x400000;

// The chain's deinterlacing method for each of the filter's methods 0..5.
constexpr int kChainMethods[] = {UMC::DEINTERLACING_DUPLICATE, UMC::DEINTERLACING_TRIANGLE,
                                 UMC::DEINTERLACING_CAVT,      UMC::DEINTERLACING_EDGE_DETECT,
                                 UMC::DEINTERLACING_MEDIAN,    UMC::DEINTERLACING_MEDIAN_THRESHOLD};

bool IsOneOf(const GUID& subtype, std::initializer_list<const GUID*> subtypes) {
  for (const GUID* candidate : subtypes) {
    if (subtype == *candidate) return true;
  }
  return false;
}

// The output subtypes a forced format lets through.
bool ForcedFormatAllows(int format, const GUID& subtype) {
  // This can only narrow the choice, since CheckOutputType must know the subtype as well. YUV420
  // lets two subtypes through because I420 and IYUV name the same layout. A format without a case
  // here restricts nothing.
  switch (format) {
    case UMC::YV12: return subtype == MEDIASUBTYPE_YV12;
    case UMC::YUV420: return IsOneOf(subtype, {&MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV});
    case UMC::YUY2: return subtype == MEDIASUBTYPE_YUY2;
    case UMC::UYVY: return subtype == MEDIASUBTYPE_UYVY;
    case UMC::RGB32: return IsOneOf(subtype, {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32});
    case UMC::RGB24: return subtype == MEDIASUBTYPE_RGB24;
    case UMC::RGB565: return subtype == MEDIASUBTYPE_RGB565;
    default: return true;
  }
}

}  // namespace

// CheckInputType walks the same table that the registration publishes, so a new entry changes
// both. The size is also written in the header's declaration and must be kept equal.
const REGPINTYPES kH264DecoderInputTypes[10] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_AVC1},
    {&MEDIATYPE_Video, &kSubtype_avc1},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264},
    {&MEDIATYPE_Video, &kSubtype_h264},
    {&MEDIATYPE_Video, &kSubtype_X264},
    {&MEDIATYPE_Video, &kSubtype_x264},
    {&MEDIATYPE_Video, &kSubtype_VSSH},
    {&MEDIATYPE_Video, &kSubtype_vssh},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264_ByteStream},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_H264_NoDropping},
};

// IYUV is not registered here, yet CheckOutputType accepts it in addition to these entries.
const REGPINTYPES kH264DecoderOutputTypes[8] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},  {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB565},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},   {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},   {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},
};

// What StartStreaming takes from the input's format block.
struct CH264Decoder::InputFormat {
  int kind = 0;  // 1 VideoInfo, 2 VideoInfo2, 3 MPEG-2 video
  BITMAPINFOHEADER bitmap{};
  DWORD bitRate = 0;
  REFERENCE_TIME frameDuration = 0;
  // A VideoInfo block has no aspect fields, so 1:1 stays in force for kind 1.
  DWORD aspectX = 1;
  DWORD aspectY = 1;
  DWORD interlaceFlags = 0;
  // Points into the input pin's format block and owns nothing. It is good only while that media
  // type stays in place, so StartStreamingLocked copies the bytes before it returns.
  const BYTE* sequenceHeader = nullptr;
  size_t sequenceHeaderBytes = 0;
  // Profile, level and flags are filled for kind 3 only and stay 0 for the others.
  DWORD profile = 0;
  DWORD level = 0;
  DWORD flags = 0;
};

CUnknown* CH264Decoder::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CH264Decoder(outer, result);
  // Only a failed allocation is reported here; the constructor gets the same `result` for its own
  // failures.
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CH264Decoder::CH264Decoder(IUnknown* outer, HRESULT* result)
    : CBaseVideoFilter(kH264DecoderName, outer, CLSID_H264Decoder, result) {
  orvaDbgLogTrace(0, "%s - Build: %s , %s - Version: %d", kH264DecoderNameNarrow, __DATE__, __TIME__,
                  GetVersionNumber());
  settings_ = ReadH264DecoderSettings();
  UMC::InitFilterProcessorType(kH264DecoderNameNarrow, settings_.forceCpu);
  // These three go into atomics because they can change after construction, while settings_ keeps
  // the values the filter was made with.
  deinterlacingMode_ = settings_.deinterlacingMode;
  deinterlacingMethod_ = settings_.deinterlacingMethod;
  droppingMode_ = settings_.droppingMode;
  m_aspectMode = settings_.aspectRatioMode;
  SetOutputAlignment(settings_.outputAlignment, settings_.outputAlignment);
}

CH264Decoder::~CH264Decoder() = default;

HRESULT CH264Decoder::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // The cast picks the interface's own base subobject, whose address differs from that of the
  // filter. GetInterface adds the reference the caller will release.
  if (iid == IID_IOrvaDeinterlacing) return GetInterface(static_cast<IOrvaDeinterlacing*>(this), object);
  return CBaseVideoFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CH264Decoder::CheckInputType(const CMediaType* in) {
  LogMediaType("CheckInputType", in);
  BITMAPINFOHEADER bitmap;
  const bool bitmapRead = GetBitmapInfoHeader(in, &bitmap);
  bool known = false;
  for (const REGPINTYPES& type : kH264DecoderInputTypes) known = known || in->subtype == *type.clsMinorType;
  const bool format =
      in->formattype == FORMAT_VideoInfo || in->formattype == FORMAT_VideoInfo2 || in->formattype == FORMAT_MPEG2Video;
  // bitmapRead has to be tested before biHeight, because `bitmap` is not initialised until the
  // header has been read. A height of 0 or below, the latter being the mark of a top-down picture,
  // is refused.
  return in->majortype == MEDIATYPE_Video && known && format && bitmapRead && bitmap.biHeight > 0
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CH264Decoder::CheckOutputType(const CMediaType* out) {
  LogMediaType("CheckOutputType", out);
  int width = 0, height = 0, x = 0, y = 0;
  const bool dimensions = GetVideoDimensions(out, &width, &height, &x, &y);
  if (settings_.forcedOutputFormat != kNoForcedFormat) orvaDbgLog(TIMING, 2, "Warning: ForceOutputFourCC");
  LogMediaType("Output Type: ", out);
  bool known = false;
  for (const REGPINTYPES& type : kH264DecoderOutputTypes) known = known || out->subtype == *type.clsMinorType;
  known = known || out->subtype == MEDIASUBTYPE_IYUV;
  // A forced format limits the answer here; the warning above changes nothing by itself.
  return dimensions && known && ForcedFormatAllows(settings_.forcedOutputFormat, out->subtype)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CH264Decoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out) return E_POINTER;
  // CheckOutputType does not look at the major type, so it is tested here. The null test comes
  // first because both checks read through their pointers.
  return CheckInputType(in) == S_OK && CheckOutputType(out) == S_OK && out->majortype == MEDIATYPE_Video
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

bool CH264Decoder::ReadInputFormat(InputFormat* format) {
  const CMediaType& type = InputMediaType();
  if (!type.pbFormat) return false;
  // Each block's size is checked before its cast, so a format GUID with a block too short for it
  // ends in false.
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    format->kind = 1;
    orvaDbgLogTrace(0, "StartStreaming: Input FORMAT_VideoInfo %d", format->kind);
    format->bitmap = info->bmiHeader;
    format->bitRate = info->dwBitRate;
    format->frameDuration = info->AvgTimePerFrame;
    return true;
  }
  // The sequence header is a variable tail, so an MPEG-2 block is long enough once the fields in
  // front of it are there.
  const bool mpeg2 =
      type.formattype == FORMAT_MPEG2Video && type.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
  if ((type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) || mpeg2) {
    // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, so one read of the common fields serves both
    // kinds.
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    format->kind = mpeg2 ? 3 : 2;
    orvaDbgLogTrace(
        0, mpeg2 ? "StartStreaming: Input FORMAT_MPEG2_VIDEO %d" : "StartStreaming: Input FORMAT_VideoInfo2 %d",
        format->kind);
    format->bitmap = info->bmiHeader;
    format->bitRate = info->dwBitRate;
    format->frameDuration = info->AvgTimePerFrame;
    format->aspectX = info->dwPictAspectRatioX;
    format->aspectY = info->dwPictAspectRatioY;
    format->interlaceFlags = info->dwInterlaceFlags;
    if (mpeg2) {
      const auto* video = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
      const size_t room = type.cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
      format->sequenceHeader = reinterpret_cast<const BYTE*>(video->dwSequenceHeader);
      format->sequenceHeaderBytes = std::min<size_t>(video->cbSequenceHeader, room);  // never past the block
      format->profile = video->dwProfile;
      format->level = video->dwLevel;
      format->flags = video->dwFlags;
    }
    return true;
  }
  return false;
}

HRESULT CH264Decoder::StartStreaming() {
  CAutoLock lock(&m_csCodec);
  orvaDbgLogTrace(7, "StartStreaming: +");
  // The work sits in a method of its own so that its many early returns all pass the closing trace
  // line under one lock.
  const HRESULT hr = StartStreamingLocked();
  orvaDbgLogTrace(7, "StartStreaming: -");
  return hr;
}

HRESULT CH264Decoder::StartStreamingLocked() {
  // Call with m_csCodec held. The state of an earlier run is cleared before the first check that
  // can fail, so a refused start does not leave old counts behind.
  inputBytes_ = framesIn_ = framesOut_ = 0;
  dropLevel_ = 0;
  decoderConfigured_ = false;
  outputDiscontinuity_ = false;
  if (!m_pInput->IsConnected()) {
    orvaDbgLogTrace(0, "StartStreaming: Error could not detect connection on input pin");
    return E_FAIL;
  }
  if (InputMediaType().majortype != MEDIATYPE_Video) {
    orvaDbgLogTrace(0, "StartStreaming: Error unexpected majortype != Video");
    return E_FAIL;
  }
  InputFormat format;
  if (!ReadInputFormat(&format)) {
    orvaDbgLogTrace(0, "StartStreaming: Error unknown input format type");
    return E_FAIL;
  }
  const int mode = deinterlacingMode_;
  stream_ = UMC::VideoStreamInfo{};
  stream_.clip_width = format.bitmap.biWidth;
  stream_.clip_height = format.bitmap.biHeight;
  stream_.color_format = UMC::YUV420;
  stream_.bitrate = static_cast<int>(format.bitRate);
  stream_.aspect_ratio_width = static_cast<int>(format.aspectX);
  stream_.aspect_ratio_height = static_cast<int>(format.aspectY);
  // The frame duration is in 100-ns units: 400000 gives 25 frames per second, 333667 about 29.97.
  // A duration of 0 or less falls back to 25.
  stream_.framerate = format.frameDuration > 0 ? 10000000.0 / static_cast<double>(format.frameDuration) : 25.0;
  stream_.duration = -1;
  // Mode 2 always asks for deinterlacing, mode 1 only when the input is flagged as interlaced,
  // mode 0 not at all. A VideoInfo input carries no such flags, so mode 1 leaves it alone.
  stream_.interlace_type = mode == 2 || (mode == 1 && (format.interlaceFlags & AMINTERLACE_IsInterlaced)) ? 2 : 0;
  stream_.stream_type = UMC::H264_VIDEO;
  const DWORD compression = format.bitmap.biCompression;
  // The compression code, not the subtype, decides the framing. The result sets the stream
  // subtype, the form of the header data given to the decoder, and whether a frame constructor is
  // needed.
  const bool lengthPrefixed =
      compression == MAKEFOURCC('A', 'V', 'C', '1') || compression == MAKEFOURCC('a', 'v', 'c', '1');
  stream_.stream_subtype = lengthPrefixed ? UMC::AVC1_VIDEO : 0;
  frameDuration_ = format.frameDuration;

  UMC::MediaData specific;
  if (format.kind == 3 && format.sequenceHeaderBytes > 0) {
    if (lengthPrefixed) {
      // The record can only tell lengths of 1, 2 or 4 bytes, so a flag value of 3, for example,
      // ends the start before anything is built.
      if (!IsNalLengthFlag(format.flags)) {
        orvaDbgLogTrace(0, "StartStreaming: Error NAL length size %u unknown", format.flags);
        return E_FAIL;
      }
      const std::vector<BYTE> record = BuildAvcDecoderConfig(format.sequenceHeader, format.sequenceHeaderBytes,
                                                             format.profile, format.level, format.flags);
      specific.Alloc(record.size());
      std::memcpy(specific.GetDataPointer(), record.data(), record.size());
      specific.SetDataSize(record.size());
      orvaDbgLogTrace(0, "StartStreaming: DecSpecInfoSize %d AVC1", static_cast<int>(record.size()));
    } else if (specific.Alloc(format.sequenceHeaderBytes) == UMC::UMC_OK) {
      // Without length prefixes the header bytes already have the form the decoder reads, so they
      // are copied unchanged.
      std::memcpy(specific.GetDataPointer(), format.sequenceHeader, format.sequenceHeaderBytes);
      specific.SetDataSize(format.sequenceHeaderBytes);
      orvaDbgLogTrace(0, "StartStreaming: DecSpecInfoSize %d PURE", static_cast<int>(format.sequenceHeaderBytes));
    } else {
      orvaDbgLogTrace(0, "StartStreaming: Error allocating buffer for AVC tag");
    }
    specific.SetTime(-1, -1);
  }
  // Dropped first so that a restart with length-prefixed input does not keep the constructor of an
  // earlier byte stream.
  frameConstructor_.reset();
  if (!lengthPrefixed) {
    frameConstructor_ = std::make_unique<UMC::H264FrameConstructor>();
    frameConstructor_->Init(UMC::FrameConstructorParams{kFrameConstructorBytes});
  }
  chain_ = std::make_unique<UMC::VideoProcessing>();
  {
    // The assignment may destroy a decoder left by an earlier start, which must not happen while
    // AlterQuality is using it.
    std::lock_guard decoderLock(decoderLock_);
    decoder_ = std::make_unique<UMC::H264VideoDecoder>();
  }
  UMC::VideoProcessingParams chainParams;
  chainParams.m_lInterpolation = 1;
  // The method is an index into kChainMethods, so 3 selects edge detection. The setter checks its
  // range, and the clamp also covers a value that came from the settings. Without interlacing the
  // chain gets 0.
  chainParams.m_DeinterlacingMethod =
      stream_.interlace_type == 2 ? kChainMethods[std::clamp(deinterlacingMethod_.load(), 0, 5)] : 0;
  chain_->SetParameters(&chainParams);

  UMC::VideoDecoderParams params;
  params.info = stream_;
  // The decoder gets a pointer to the local `specific`, which therefore has to live until Init has
  // returned.
  if (specific.GetDataSize() != 0) params.m_pData = &specific;
  params.numThreads = settings_.threadingMode;
  params.trace = orvaDbgLogTrace;
  UMC::Status status;
  // An exception becomes a failed status, so it does not leave the filter through a COM call and
  // ends in the same E_FAIL as an ordinary error.
  try {
    status = decoder_->Init(&params);
  } catch (...) {
    orvaDbgLogTrace(0, "StartStreaming: Exception while initializing video decoder");
    status = UMC::UMC_ERR_FAILED;
  }
  // One odd side is enough: 853x480 turns direct output off, 854x480 keeps it.
  const bool oddSize = stream_.clip_width % 2 != 0 || stream_.clip_height % 2 != 0;
  if (oddSize) orvaDbgLogTrace(0, "StartStreaming: DirectOutputMode disabled due to resolution");
  decoder_->SetDirectOutput(!oddSize);
  const bool noDropping = InputMediaType().subtype == MEDIASUBTYPE_H264_NoDropping;
  // This has to come before ConfigureDecoder, which passes droppingMode_ on to the decoder.
  if (noDropping) droppingMode_ = 0;
  ConfigureDecoder(noDropping ? 1 : 0);
  if (status != UMC::UMC_OK) {
    orvaDbgLogTrace(0, "StartStreaming: Error initializing video decoder");
    return E_FAIL;
  }
  // Set last, so a start that failed gives EndOfStream nothing to drain.
  streaming_ = true;
  return S_OK;
}

void CH264Decoder::ConfigureDecoder(int forcedDpbSize) {
  // A forcedDpbSize of 1 comes with the no-dropping subtype; other inputs pass 0. The flag goes up
  // only after the decoder has its modes.
  decoder_->SetDecodingModes(droppingMode_, settings_.deblockingMode, forcedDpbSize);
  decoderConfigured_ = true;
}

HRESULT CH264Decoder::StopStreaming() {
  CAutoLock lock(&m_csCodec);
  streaming_ = false;
  orvaDbgLogTrace(7, "StopStreaming: +");
  // The decoder and the chain are tested separately, so a stop after a start that failed early, or
  // a second stop, passes through without harm.
  if (decoder_) {
    orvaDbgLogTrace(7, "StopStreaming: closing decoder");
    // decoderLock_ is taken inside the codec lock, never the other way round, and covers both the
    // close and the deletion.
    std::lock_guard decoderLock(decoderLock_);
    decoder_->Close();
    decoder_.reset();
    orvaDbgLogTrace(7, "StopStreaming: closed decoder");
  }
  if (chain_) {
    orvaDbgLogTrace(7, "StopStreaming: closing converter");
    chain_.reset();
    orvaDbgLogTrace(7, "StopStreaming: closed converter");
  }
  frameConstructor_.reset();
  orvaDbgLogTrace(7, "StopStreaming: closing output buffer");
  decoded_.Close();
  deinterlaced_.Close();
  inputFrame_.Close();
  orvaDbgLogTrace(7, "StopStreaming: closed output buffer");
  inputBytes_ = 0;
  dropLevel_ = 0;
  orvaDbgLogTrace(7, "StopStreaming: -");
  return S_OK;
}

HRESULT CH264Decoder::EndOfStream() {
  CAutoLock lock(&m_csCodec);
  orvaDbgLogTrace(1, "EndOfStream:+");
  if (streaming_) {
    // Cleared before the drain, so a second end of stream without a new start does not drain
    // again.
    streaming_ = false;
    try {
      // The pictures still held in the decoder have to go out before the base passes the end
      // downstream. If draining throws, the end is passed on all the same.
      Drain();
    } catch (...) {
      orvaDbgLogTrace(0, "EndOfStream: Error while draining the decoder");
    }
  }
  const HRESULT hr = CBaseVideoFilter::EndOfStream();
  orvaDbgLogTrace(1, "EndOfStream:- hr: 0x%x", hr);
  return hr;
}

HRESULT CH264Decoder::BeginFlush() {
  // No codec lock is taken here: Receive may hold it while it waits on downstream, and the flush
  // is what ends such a wait.
  const HRESULT hr = CBaseVideoFilter::BeginFlush();
  orvaDbgLogTrace(1, "BeginFlush:+- hr: 0x%x", hr);
  return hr;
}

HRESULT CH264Decoder::EndFlush() {
  const HRESULT hr = CBaseVideoFilter::EndFlush();
  orvaDbgLogTrace(1, "EndFlush:+- hr: 0x%x", hr);
  return hr;
}

HRESULT CH264Decoder::GetDeinterlacingMode(int* mode) {
  if (!mode) return E_POINTER;
  *mode = deinterlacingMode_;
  return S_OK;
}

HRESULT CH264Decoder::SetDeinterlacingMode(int mode) {
  // The three modes are the ones StartStreamingLocked tells apart when it sets interlace_type.
  if (mode < 0 || mode > 2) return E_INVALIDARG;
  deinterlacingMode_ = mode;
  return S_OK;
}

HRESULT CH264Decoder::GetDeinterlacingMethod(int* method) {
  if (!method) return E_POINTER;
  *method = deinterlacingMethod_;
  return S_OK;
}

HRESULT CH264Decoder::SetDeinterlacingMethod(int method) {
  // The range matches the six entries of kChainMethods; another method needs the table, this check
  // and the clamp in StartStreamingLocked changed together.
  if (method < 0 || method > 5) return E_INVALIDARG;
  deinterlacingMethod_ = method;
  return S_OK;
}
