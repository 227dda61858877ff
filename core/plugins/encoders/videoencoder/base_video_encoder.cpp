/*
 * Encodes video inside a DirectShow transform filter, from the start of streaming to its stop.
 * StartStreaming settles the encoder record from the settings and the input type, then starts the
 * encoder core and the preprocessor; each later step needs what the earlier ones left in that
 * record. Receive then takes one sample through timing, frame skipping, source set-up,
 * preprocessing and encoding, and Deliver copies a coded frame into a downstream sample. The core
 * may keep pictures back, so EndOfStream drains it before passing the end on. A lost frame sets
 * m_streamFailed, which makes Receive refuse later pictures and EndOfStream fail. Settings live in
 * an active and a pending set, and the control methods copy between the two.
 */
#include "core/plugins/encoders/videoencoder/base_video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"
#include "core/plugins/encoders/videoencoder/frame_rate.h"
#include "mediakit/sws_picture.h"
#include "strmbase/evcode.h"

namespace {

constexpr int kMaxDrainedFrames = 4096;  // far more than any encoder holds back
constexpr int kPagePropsVersion = 10;

// The chain's deinterlacing method for the user's: Bob, Blend, Vertical
// Filter, Edge Detection, Median, Median2.
int ChainMethodOf(int method) {
  // The position in this table is the user's method number, so the order must stay as it is.
  // Method 0 gives DUPLICATE and 5 gives MEDIAN_THRESHOLD; -1 or 6 falls back to TRIANGLE, the
  // same as method 1.
  static constexpr int kMethods[] = {UMC::DEINTERLACING_DUPLICATE, UMC::DEINTERLACING_TRIANGLE,
                                     UMC::DEINTERLACING_CAVT,      UMC::DEINTERLACING_EDGE_DETECT,
                                     UMC::DEINTERLACING_MEDIAN,    UMC::DEINTERLACING_MEDIAN_THRESHOLD};
  return method >= 0 && method < 6 ? kMethods[method] : UMC::DEINTERLACING_TRIANGLE;
}

// Points into the type's own format block, so the result lasts no longer than that type and must
// not be freed. The size is checked before the cast, because a short block would be read past its
// end.
const VIDEOINFOHEADER2* VideoInfo2Of(const CMediaType& type) {
  if (type.formattype != FORMAT_VideoInfo2 || type.cbFormat < sizeof(VIDEOINFOHEADER2)) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
}

// At most one of this and VideoInfo2Of answers for a given type, since they test different format
// GUIDs. This older header carries neither an aspect ratio nor interlace flags, so callers derive
// or default those.
const VIDEOINFOHEADER* VideoInfoOf(const CMediaType& type) {
  if (type.formattype != FORMAT_VideoInfo || type.cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

}  // namespace

CBaseVideoEncoder::CBaseVideoEncoder(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseVideoFilter(name, outer, clsid, result) {}

CBaseVideoEncoder::~CBaseVideoEncoder() = default;

// The steps after this one read the bitmap header without checking that there is one, so a type
// with neither video header has to be turned away here.
HRESULT CBaseVideoEncoder::CheckInputConnection() {
  if (!m_pInput->IsConnected()) {
    orvaDbgLogTrace(0, "StartStreaming - Error input not connected");
    return VFW_E_NOT_CONNECTED;
  }
  const CMediaType& type = InputMediaType();
  if (type.majortype != MEDIATYPE_Video) {
    orvaDbgLogTrace(0, "StartStreaming - Error invalid input majortype");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!VideoInfoOf(type) && !VideoInfo2Of(type)) {
    orvaDbgLogTrace(0, "StartStreaming - Error invalid format type");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

// Fills in what the settings left at zero. One zero dimension is enough for both to come from the
// input, so a width is not paired with a height from elsewhere; the aspect ratio is handled the
// same way.
void CBaseVideoEncoder::TakeFrameSizeAndAspect() {
  UMC::VideoEncoderParams& params = *m_pEncoderParams;
  BITMAPINFOHEADER bitmap;
  GetBitmapInfoHeader(&InputMediaType(), &bitmap);
  if (params.width == 0 || params.height == 0) {
    // A top-down bitmap has a negative height, and the encoder record needs the plain size.
    params.width = std::abs(bitmap.biWidth);
    params.height = std::abs(bitmap.biHeight);
  }
  if (params.aspectWidth != 0 && params.aspectHeight != 0) return;
  LONGLONG x = 1;
  LONGLONG y = 1;
  if (const VIDEOINFOHEADER2* info2 = VideoInfo2Of(InputMediaType())) {
    // A zero aspect term in the header counts as 1, which keeps zero out of the ratio.
    x = info2->dwPictAspectRatioX ? info2->dwPictAspectRatioX : 1;
    y = info2->dwPictAspectRatioY ? info2->dwPictAspectRatioY : 1;
  } else {
    // Reduced before it is multiplied out: the products of a 1080-line picture pass 32 bits.
    LONGLONG pelsY = bitmap.biYPelsPerMeter;
    // Pixels per metre are a density: the shown width is biWidth / pelsX and the shown height
    // biHeight / pelsY. Multiplying out gives biWidth * pelsY to biHeight * pelsX, which is why
    // the two densities are used crosswise below. With equal densities 1920x1080 comes to 16:9.
    LONGLONG pelsX = bitmap.biXPelsPerMeter;
    ReduceAspect(&pelsY, &pelsX);
    x = std::max<LONGLONG>(1, std::llabs(static_cast<LONGLONG>(bitmap.biWidth)) * pelsY);
    y = std::max<LONGLONG>(1, std::llabs(static_cast<LONGLONG>(bitmap.biHeight)) * pelsX);
    ReduceAspect(&x, &y);
  }
  // The ratio is worked out in 64 bits but stored as int, so each side is capped before the cast
  // instead of wrapping.
  params.aspectWidth = static_cast<int>(std::min<LONGLONG>(x, INT32_MAX));
  params.aspectHeight = static_cast<int>(std::min<LONGLONG>(y, INT32_MAX));
}

// Sets the coded rate and both durations. m_frameDuration is the length of a coded frame and
// m_inputFrameDuration that of an input frame; they differ by the factor m_frameSkipNum, which
// StartStreaming has already clamped to at least 1, so the divisions hold.
void CBaseVideoEncoder::TakeFrameRate() {
  UMC::VideoEncoderParams& params = *m_pEncoderParams;
  if (params.frameRate > 0.1) {
    // A rate from the settings is the coded rate. Adding 0.5 rounds to the nearest 100 ns: 30 fps
    // gives 333333, and 25 fps gives 400000. With a skip number of 2 the input is then taken to
    // run at 200000 per frame.
    m_frameDuration = static_cast<REFERENCE_TIME>(10000000.0 / params.frameRate + 0.5);
    m_inputFrameDuration = m_frameDuration / m_frameSkipNum;
    return;
  }
  REFERENCE_TIME duration = 0;
  if (const VIDEOINFOHEADER2* info2 = VideoInfo2Of(InputMediaType()); info2 && info2->AvgTimePerFrame > 0) {
    duration = info2->AvgTimePerFrame;
  } else if (const VIDEOINFOHEADER* info = VideoInfoOf(InputMediaType()); info && info->AvgTimePerFrame > 0) {
    duration = info->AvgTimePerFrame;
  } else {
    orvaDbgLogTrace(0, "StartStreaming - Failed to get input framerate taking 25");
    duration = kDefaultFrameDuration;
  }
  orvaDbgLogTrace(0, "StartStreaming - AvgTimePerFrame input: %I64d", duration);
  const double rate = FrameRateOf(duration);
  orvaDbgLogTrace(0, "StartStreaming - Framerate orig: %I64f", rate);
  orvaDbgLogTrace(0, "StartStreaming - FrameSkipNum: %d", m_frameSkipNum);
  // Here the known rate is the input's, so the coded rate is the smaller one. An input of 200000
  // per frame (50 fps) with a skip number of 2 is coded at 25 fps, each frame lasting 400000.
  params.frameRate = rate / m_frameSkipNum;
  m_frameDuration = duration * m_frameSkipNum;
  m_inputFrameDuration = duration;
}

// Runs at the start and again from Receive when a sample announces a new type. An unknown subtype
// fails before m_inputLayout is written, so the previous layout stays.
HRESULT CBaseVideoEncoder::TakeInputLayout() {
  const CMediaType& type = InputMediaType();
  m_inputColorFormat = ColorFormatOfSubtype(type.subtype);
  if (m_inputColorFormat < 0) {
    orvaDbgLogTrace(0, "StartStreaming - Error identifying input colorspace");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  orvaDbgLogTrace(9, "StartStreaming - Input colorspace %d", m_inputColorFormat);
  BITMAPINFOHEADER bitmap;
  GetBitmapInfoHeader(&type, &bitmap);
  const VideoSize size = InputFormatSize();
  // Width and height are made positive, while biHeight keeps its sign: for RGB the sign tells
  // whether rows are stored bottom-up or top-down.
  m_inputLayout = InputLayout{std::abs(size.width), std::abs(size.height), bitmap.biHeight, bitmap.biSizeImage,
                              static_cast<UMC::ColorFormat>(m_inputColorFormat)};
  return S_OK;
}

HRESULT CBaseVideoEncoder::InitEncoder() {
  UMC::VideoEncoderParams& params = *m_pEncoderParams;
  if (m_pEncoder->Init(&params) != UMC::UMC_OK) {
    orvaDbgLogTrace(0, "StartStreaming - Error initializing video encoder");
    // A core that refuses the size gets a second try with both sides cut down to a multiple of 4,
    // for example 1922x1082 becomes 1920x1080. The cut stays in the shared record, so the later
    // steps see it.
    params.width -= params.width % 4;
    params.height -= params.height % 4;
    if (m_pEncoder->Init(&params) != UMC::UMC_OK) {
      orvaDbgLogTrace(0, "StartStreaming - Error2 initializing video encoder");
      return E_FAIL;
    }
  }
  if (!m_pProps) orvaDbgLogTrace(0, "StartStreaming - Error invalid m_Props");
  if (m_pProps) m_pProps->ReadEncoderParams(&params);
  // From here on the record is what the core codes (its own corrections included).
  m_pEncoder->GetInfo(&params);
  return S_OK;
}

// Tells a core that trimmed the size from a resize the user asked for. The asked size comes in as
// arguments because InitEncoder has overwritten the record by now. If input and asked size are
// 1921x1081 and the core codes 1920x1080, the crop is 1920 by 1080. If the asked size is not the
// input's, the crop stays empty and the picture is resized.
void CBaseVideoEncoder::CropToCodedSize(int askedWidth, int askedHeight) {
  const UMC::VideoEncoderParams& params = *m_pEncoderParams;
  // The preprocessor parameters outlive a run, so a crop left by an earlier start has to be
  // cleared first.
  m_preprocessorParams.m_SrcCropRect = UMC::CropRectangle{};
  const bool inputSize = askedWidth == m_inputLayout.width && askedHeight == m_inputLayout.height;
  if (!inputSize || (params.width == askedWidth && params.height == askedHeight)) return;
  // The core codes a little less than the input (an odd size made even):
  // the last columns and rows are left out rather than the picture resampled.
  orvaDbgLogTrace(0, "StartStreaming - Coding %dx%d: the %dx%d input cropped to the size the encoder codes",
                  params.width, params.height, askedWidth, askedHeight);
  m_preprocessorParams.m_SrcCropRect.right = static_cast<int16_t>(params.width);
  m_preprocessorParams.m_SrcCropRect.bottom = static_cast<int16_t>(params.height);
}

HRESULT CBaseVideoEncoder::InitPreprocessor() {
  const UMC::VideoEncoderParams& params = *m_pEncoderParams;
  BITMAPINFOHEADER bitmap;
  GetBitmapInfoHeader(&InputMediaType(), &bitmap);
  const bool shrinking = params.width > 0 && params.height > 0 &&
                         (params.height < bitmap.biHeight / 2 || params.width < bitmap.biWidth / 2);
  m_preprocessorParams.m_lInterpolation = shrinking ? mediakit::kSuperSampling : mediakit::kLinear;

  // These values stand when there are no settings: deinterlace when the input says it is
  // interlaced, with method 1.
  int interlaceType = 0;
  int mode = 1;
  int method = 1;
  if (m_pProps) {
    m_pProps->GetInterlaceType(&interlaceType);
    m_pProps->GetDeinterlacingMode(&mode);
    m_pProps->GetDeinterlacingMethod(&method);
  } else {
    orvaDbgLogTrace(0, "StartStreaming - Error invalid m_Props");
  }
  const VIDEOINFOHEADER2* info2 = VideoInfo2Of(InputMediaType());
  const DWORD flags = info2 ? info2->dwInterlaceFlags : 0;
  // Mode 2 deinterlaces whatever the input says. Mode 1 does so when a VIDEOINFOHEADER2 flags the
  // input as interlaced and the interlace type is 0. Mode 2 on a plain VIDEOINFOHEADER has flags
  // of 0 and so ends in the last branch below.
  const bool deinterlace =
      (info2 && (flags & AMINTERLACE_IsInterlaced) && mode == 1 && interlaceType == 0) || mode == 2;
  m_preprocessorParams.m_DeinterlacingMethod = deinterlace ? ChainMethodOf(method) : UMC::DEINTERLACING_NONE;
  if (!deinterlace) {
    // The structure chosen here is kept for the run, and PrepareSource stamps it on each source
    // picture before the preprocessor sees it.
    m_sourceStructure = UMC::PS_FRAME;
  } else if ((flags & AMINTERLACE_1FieldPerSample) && (flags & AMINTERLACE_Field1First)) {
    m_sourceStructure = UMC::PS_TOP_FIELD;
  } else if (flags & AMINTERLACE_1FieldPerSample) {
    m_sourceStructure = UMC::PS_BOTTOM_FIELD;
  } else {
    m_sourceStructure = UMC::PS_TOP_FIELD_FIRST;
  }
  if (m_pPreprocessor->Init(&m_preprocessorParams) != UMC::UMC_OK) {
    orvaDbgLogTrace(0, "StartStreaming - Error init preprocessor");
    return E_FAIL;
  }
  return S_OK;
}

// Order matters throughout: the settings go into the record first, gaps are then filled from the
// input, the core may correct the result, and the preprocessor is set up last because its target
// is the corrected size. A failure at any step is returned, so streaming does not start.
HRESULT CBaseVideoEncoder::StartStreaming() {
  CAutoLock lock(&m_csCodec);
  // Clears what a previous run left behind, so that its times, skip count and failure do not carry
  // over into this one.
  m_lastStart = m_lastAcceptedStart = 0;
  m_timeKnown = false;
  m_frameCounter = -1;
  // SkipFrame takes a remainder by this number and TakeFrameRate divides by it, so zero must not
  // get through.
  m_frameSkipNum = std::clamp(m_frameSkipNum, 1, 10);
  m_discontinuity = false;
  m_streamFailed = false;
  m_lastCodedSize = SIZE{};
  // A start without a usable input fails: the graph must not run an encoder that encodes nothing.
  HRESULT hr = CheckInputConnection();
  if (FAILED(hr)) return hr;
  if (!m_pEncoderParams) {
    orvaDbgLogTrace(0, "StartStreaming - error setting params");
    return E_FAIL;
  }
  if (m_pProps) {
    m_pProps->ApplyToEncoderParams(m_pEncoderParams.get());
  } else {
    orvaDbgLogTrace(0, "StartStreaming - error invalid m_Props");
  }
  // Tested after the settings have been applied, since they may be what supplies the bitrate.
  if (m_pEncoderParams->bitrate == 0) {
    orvaDbgLogTrace(0, "StartStreaming - error invalid bitrate");
    return E_FAIL;
  }
  TakeFrameSizeAndAspect();
  TakeFrameRate();
  orvaDbgLogTrace(0, "StartStreaming - Resolution: %dx%d", m_pEncoderParams->width, m_pEncoderParams->height);
  orvaDbgLogTrace(0, "StartStreaming - Framerate: %I64f", m_pEncoderParams->frameRate);
  orvaDbgLogTrace(0, "StartStreaming - Bitrate Bits/s: %d", static_cast<int>(m_pEncoderParams->bitrate));
  hr = TakeInputLayout();
  if (FAILED(hr)) return hr;
  if (!m_pEncoder || !m_pPreprocessor) return E_FAIL;
  // Kept aside before InitEncoder, which replaces the record's size with the one the core codes;
  // CropToCodedSize compares the two.
  const int askedWidth = m_pEncoderParams->width;
  const int askedHeight = m_pEncoderParams->height;
  hr = InitEncoder();
  if (FAILED(hr)) return hr;
  // Has to come before InitPreprocessor, which hands the crop rectangle to the preprocessor with
  // its other parameters.
  CropToCodedSize(askedWidth, askedHeight);
  OnEncoderInitialised();
  hr = InitPreprocessor();
  if (FAILED(hr)) return hr;
  if (m_statisticsOn) m_Statistics.Start(m_statisticsInterval * 1000);
  return S_OK;
}

// Keeps one picture out of m_frameSkipNum. The counter starts at -1, so the first picture is
// number 0 and passes; with a skip number of 3, pictures 0, 3 and 6 are coded while 1, 2, 4 and 5
// are dropped.
bool CBaseVideoEncoder::SkipFrame(REFERENCE_TIME start) {
  ++m_frameCounter;
  // A picture that does not start later than the last accepted one is not dropped by the count,
  // and m_lastAcceptedStart keeps its value.
  if (m_frameCounter > 0 && start <= m_lastAcceptedStart) return false;
  if (m_frameCounter % m_frameSkipNum != 0) {
    orvaDbgLogTrace(5, "Receive:- Frame skipped");
    m_Statistics.Count(CCodecStatistics::kDrop, 1);
    Idle();
    return true;
  }
  m_lastAcceptedStart = start;
  return false;
}

// The flag is raised by a sample marked as discontinuous or by a time that runs backwards. It is
// acted on after SkipFrame, so a break that falls on a skipped picture stays pending until the
// next one to be coded. It is cleared in either mode.
void CBaseVideoEncoder::HandleDiscontinuity() {
  if (!m_discontinuity) return;
  m_discontinuity = false;
  if (m_discontinuityMode > 0) {
    orvaDbgLogTrace(3, "Receive : Discontinuity handled - Reset");
    m_pEncoder->Reset();
  } else {
    orvaDbgLogTrace(3, "Receive : Discontinuity ignored");
  }
}

// Runs under the codec lock from start to end, delivery included. The order of checks is fixed: a
// new type must be taken on before the data is read, and the picture's time must be known before
// the skip and discontinuity decisions.
HRESULT CBaseVideoEncoder::Receive(IMediaSample* sample) {
  CAutoLock lock(&m_csCodec);
  if (!sample) return E_UNEXPECTED;
  orvaDbgLogTrace(5, "Receive+");
  m_Statistics.Count(CCodecStatistics::kIn, 1);
  // Samples of another stream are not pictures; they go to the output as they came, past the
  // encoder.
  if (m_pInput->SampleProps()->dwStreamId != AM_STREAM_MEDIA) {
    orvaDbgLogTrace(7, "Receive-: dwStreamId != AM_STREAM_MEDIA");
    Failed();
    return m_pOutput->Deliver(sample);
  }
  AM_MEDIA_TYPE* announced = nullptr;
  // GetMediaType answers S_OK when the sample carries a type change. It allocates the type it
  // returns, so a copy is made and the original freed before either early return below.
  if (sample->GetMediaType(&announced) == S_OK && announced) {
    const CMediaType type(*announced);
    DeleteMediaType(announced);
    if (FAILED(m_pInput->SetMediaType(&type)) || FAILED(TakeInputLayout())) {
      orvaDbgLogTrace(0, "Receive: ERROR the new input type cannot be encoded");
      Failed();
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  if (sample->IsDiscontinuity() == S_OK) {
    orvaDbgLogTrace(3, "Receive : Discontinuity signalled in MediaSample");
    m_discontinuity = true;
  }
  BYTE* data = nullptr;
  const LONG length = sample->GetActualDataLength();
  // An empty or unreadable sample costs one picture. S_OK tells upstream to go on sending.
  if (FAILED(sample->GetPointer(&data)) || !data || length < 1) {
    orvaDbgLogTrace(2, "Receive: ERROR !pBuffer || 0 >= data size");
    orvaDbgLogTrace(2, "Receive: data size %d", length);
    Failed();
    return S_OK;
  }
  m_Statistics.SetState(CCodecStatistics::kProcessing, false);
  // Called for skipped pictures too, so that m_lastStart follows the input and an untimed picture
  // is placed after its true predecessor.
  const REFERENCE_TIME start = PictureStart(sample, length);
  const double pictureTime = static_cast<double>(start) / 10000000.0;
  // Once a coded frame has been lost, later pictures are refused, which also tells upstream to
  // stop.
  if (m_streamFailed) return E_FAIL;
  if (SkipFrame(start)) return S_OK;
  HandleDiscontinuity();
  if (!PrepareSource(data, static_cast<size_t>(length), pictureTime)) {
    Failed();
    return S_OK;
  }
  return EncodePicture(pictureTime);
}

REFERENCE_TIME CBaseVideoEncoder::PictureStart(IMediaSample* sample, LONG length) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT times = sample->GetTime(&start, &stop);
  // VFW_S_NO_STOP_TIME still brings a valid start, and only the start is used for the picture. An
  // untimed picture after one at 400000, with input frames of 400000, is placed at 800000; an
  // untimed first picture starts at 0.
  if (times != S_OK && times != VFW_S_NO_STOP_TIME) {
    // A picture without a time follows the previous one by a frame.
    start = m_timeKnown ? m_lastStart + m_inputFrameDuration : 0;
    orvaDbgLogTrace(1, "Receive: time 0 rtStart: %I64d", start);
  } else {
    // Equal times do not count as a break. m_timeKnown keeps the first picture from being compared
    // with the zero that m_lastStart is reset to.
    if (m_timeKnown && start < m_lastStart) {
      orvaDbgLogTrace(3, "Receive : Discontinuity detected in timing");
      m_discontinuity = true;
    }
    orvaDbgLogTrace(5, "Receive: time %I64d - %I64d \t\t diff %I64d \t\t data %d", start, stop, start - m_lastStart,
                    length);
  }
  m_lastStart = start;
  m_timeKnown = true;
  return start;
}

// Makes m_source describe this sample's picture. A sample too short for its layout returns false,
// and Receive then drops that picture without ending the stream.
bool CBaseVideoEncoder::PrepareSource(BYTE* data, size_t length, double pictureTime) {
  const InputLayout& layout = m_inputLayout;
  // This comparison decides about the log line alone; PrepareSourcePicture is what sets m_source
  // up.
  if (!m_source.GetDataPointer() || m_source.GetWidth() != layout.width || m_source.GetHeight() != layout.height ||
      m_source.GetColorFormat() != layout.format) {
    orvaDbgLogTrace(2, "Receive: Initializing Source Buffer: %d  %d  %d", layout.width, layout.height, layout.format);
  }
  const SourcePicture prepared = PrepareSourcePicture(data, length, layout, &m_source);
  if (prepared == SourcePicture::kShortSample) {
    orvaDbgLogTrace(0, "Receive: ERROR sample of %d bytes is shorter than its %dx%d picture", static_cast<int>(length),
                    layout.width, layout.height);
    return false;
  }
  if (prepared == SourcePicture::kTurned) {
    orvaDbgLogTrace(5, "Receive: performing RGB topdown correction");
  } else {
    orvaDbgLogTrace(9, "Receive: using input buffer 0x%p data %d", data, static_cast<int>(length));
  }
  m_source.SetTime(pictureTime, 0.0);
  m_source.SetFrameType(UMC::NONE_PICTURE);
  m_source.SetPictureStructure(m_sourceStructure);
  return true;
}

// Readies the picture the preprocessor writes and the core reads. Its size comes from the encoder
// record, so it is valid after InitEncoder has run. The buffer is reused from picture to picture
// and allocated again when size or format differ.
void CBaseVideoEncoder::PreparePreprocessed(double pictureTime) {
  const UMC::VideoEncoderParams& params = *m_pEncoderParams;
  // The core is fed 4:2:2 if the record asks for it and 4:2:0 for any other value.
  const UMC::ColorFormat format = params.colorFormat == UMC::YUV422 ? UMC::YUV422 : UMC::YUV420;
  if (!m_preprocessed.GetDataPointer() || m_preprocessed.GetWidth() != std::abs(params.width) ||
      m_preprocessed.GetHeight() != std::abs(params.height) || m_preprocessed.GetColorFormat() != format) {
    orvaDbgLogTrace(2, "Receive: Initializing preprocessing data buffer");
    m_preprocessed.Init(std::abs(params.width), std::abs(params.height), format);
    m_preprocessed.Alloc();
  }
  m_preprocessed.SetTime(pictureTime, 0.0);
  m_preprocessed.SetDataSize(0);
}

// EncodePicture and Drain share this buffer. It grows when the core needs more and is otherwise
// kept.
void CBaseVideoEncoder::PrepareEncodedBuffer(const char* logText) {
  // Room for the largest frame the core can code (a 4K or 8K IDR passes 5 MiB).
  const size_t bytes = std::max(kEncodedBufferBytes, m_pEncoder->MaxFrameBytes());
  if (!m_encoded.GetDataPointer() || m_encoded.GetBufferSize() < bytes) {
    orvaDbgLogTrace(2, logText);
    m_encoded.Alloc(bytes);
  }
  // A size of zero after encoding is how the callers recognise that no frame came out, so the
  // previous frame's size must be cleared.
  m_encoded.SetDataSize(0);
}

HRESULT CBaseVideoEncoder::StreamFailed(HRESULT error) {
  // Frames are lost from here on: the graph hears of it, and the stream
  // does not end as if it were whole.
  m_streamFailed = true;
  Failed();
  NotifyEvent(EC_ERRORABORT, error, 0);
  return error;
}

// Sorts the results of Deliver into three kinds: a stopping graph gives S_FALSE without an error
// event, any other failure ends the stream through StreamFailed, and success is counted. A success
// code other than S_OK is handed on unchanged, which makes Drain stop.
HRESULT CBaseVideoEncoder::DeliverFrame(const char* failureText) {
  m_Statistics.SetState(CCodecStatistics::kDelivering, false);
  const HRESULT hr = Deliver(&m_encoded);
  if (hr == VFW_E_NOT_COMMITTED || hr == VFW_E_WRONG_STATE) {
    // The graph is stopping or flushing: nothing to report.
    Failed();
    return S_FALSE;
  }
  if (FAILED(hr)) {
    orvaDbgLogTrace(2, failureText);
    return StreamFailed(hr);
  }
  m_Statistics.Count(CCodecStatistics::kOut, 1);
  Idle();
  return hr;
}

HRESULT CBaseVideoEncoder::EncodePicture(double pictureTime) {
  PreparePreprocessed(pictureTime);
  orvaDbgLogTrace(7, "Receive: Preprocessing");
  // A preprocessing failure drops this picture and does not mark the stream failed, unlike an
  // encoder failure below.
  if (m_pPreprocessor->GetFrame(&m_source, &m_preprocessed) != UMC::UMC_OK) {
    orvaDbgLogTrace(0, "Receive: Preprocessing failed");
    Failed();
    return S_FALSE;
  }
  PrepareEncodedBuffer("Receive: Initializing encoded data buffer");
  m_preprocessed.SetFrameType(UMC::NONE_PICTURE);
  const UMC::Status status = m_pEncoder->GetFrame(&m_preprocessed, &m_encoded);
  if (status != UMC::UMC_OK) {
    // An encoder that fails has stopped encoding: the graph hears of it.
    orvaDbgLogTrace(0, "Receive: encoding frame failed (%d)", status);
    return StreamFailed(E_FAIL);
  }
  // No output is not an error: an encoder may hold pictures back, for instance to reorder them,
  // and Drain fetches what is left at the end.
  if (m_encoded.GetDataSize() == 0) {
    orvaDbgLogTrace(2, "Receive: no encoded frame available (%d)", 0);
    Idle();
    return S_OK;
  }
  orvaDbgLogTrace(5, "Receive: Encoded frame: type %d time %I64f size %d", m_encoded.GetFrameType(),
                  m_encoded.GetStartTime(), static_cast<int>(m_encoded.GetDataSize()));
  const HRESULT hr = DeliverFrame("Receive: Deliver failed");
  if (hr != S_OK) return hr;
  orvaDbgLogTrace(5, "Receive-");
  return S_OK;
}

// Compares the coded size with the one the output type states. A type without a picture size falls
// back on m_lastCodedSize: the first call records 1920x1080 and returns false, and a later
// 1280x720 returns true once, because the new size is stored straight away.
bool CBaseVideoEncoder::OutputSizeDiffers() {
  const SIZE coded{std::abs(m_pEncoderParams->width), std::abs(m_pEncoderParams->height)};
  BITMAPINFOHEADER bitmap;
  if (GetBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bitmap)) {
    return std::abs(bitmap.biWidth) != coded.cx || std::abs(bitmap.biHeight) != coded.cy;
  }
  // A type without a picture size (a byte stream) is rebuilt only when the coded size changes.
  const bool changed = m_lastCodedSize.cx != 0 && (m_lastCodedSize.cx != coded.cx || m_lastCodedSize.cy != coded.cy);
  m_lastCodedSize = coded;
  return changed;
}

HRESULT CBaseVideoEncoder::Deliver(UMC::MediaData* encoded) {
  orvaDbgLogTrace(5, "Deliver+");
  // Done before a buffer is requested, so that a new type accepted downstream can travel with this
  // same frame.
  if (OutputSizeDiffers()) UpdateOutputType(true);
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (hr == S_OK && sample) {
    AM_MEDIA_TYPE* type = nullptr;
    // Downstream may attach a type to the buffer it hands out to ask for a change of format; the
    // output pin takes it on.
    if (sample->GetMediaType(&type) == S_OK && type) {
      m_pOutput->CurrentMediaType() = *type;
      DeleteMediaType(type);
    }
    // UpdateOutputType leaves the type here while streaming. It is attached to one sample and then
    // forgotten, so following samples do not announce a change again.
    if (m_nextSampleType) {
      sample->SetMediaType(&*m_nextSampleType);
      m_nextSampleType.reset();
    }
    BYTE* data = nullptr;
    const size_t size = encoded->GetDataSize();
    if (FAILED(sample->GetPointer(&data)) || !data) {
      hr = E_FAIL;
    } else if (size > static_cast<size_t>(sample->GetSize())) {
      // A cut frame would not decode: it is not delivered at all.
      orvaDbgLogTrace(0, "Deliver: ERROR coded frame of %d bytes does not fit the %d-byte sample",
                      static_cast<int>(size), sample->GetSize());
      hr = E_FAIL;
    } else {
      // The picture's own time, to the 100 ns (333333 stays 333333).
      REFERENCE_TIME start = std::llround(encoded->GetStartTime() * 10000000.0);
      if (start < 0) start = 0;
      // Uses the coded frame's length, so skipped pictures leave no gap: 50 fps input with a skip
      // number of 2 gives samples of 400000 each. The stop is taken from the start after it has
      // been raised to 0.
      REFERENCE_TIME stop = start + m_frameDuration;
      sample->SetTime(&start, &stop);
      orvaDbgLogTrace(5, "Deliver: rtStart %I64d", start);
      std::memcpy(data, encoded->GetDataPointer(), size);
      sample->SetActualDataLength(static_cast<LONG>(size));
      sample->SetSyncPoint(encoded->GetFrameType() == UMC::I_PICTURE);
      hr = m_pOutput->Deliver(sample);
    }
  } else if (hr == S_OK) {
    // Success without a sample would otherwise be reported as a delivered frame.
    hr = E_FAIL;
  }
  orvaDbgLogTrace(5, "Deliver-");
  if (sample) sample->Release();
  return hr;
}

// Asks the core for its held frames by passing no input picture. The loop ends on an empty result,
// an encoder failure, a delivery that is not S_OK, or the round limit, which stops a core that
// keeps producing output.
HRESULT CBaseVideoEncoder::Drain() {
  orvaDbgLogTrace(1, "Flush:+");
  PrepareEncodedBuffer("Flush: Initializing encoded data buffer");
  HRESULT hr = S_OK;
  for (int round = 0; round < kMaxDrainedFrames && hr == S_OK; ++round) {
    m_encoded.SetDataSize(0);
    m_encoded.SetTime(0.0, 0.0);
    const UMC::Status status = m_pEncoder->GetFrame(nullptr, &m_encoded);
    if (status != UMC::UMC_OK) {
      orvaDbgLogTrace(0, "Flush: encoding frame failed (%d)", status);
      hr = StreamFailed(E_FAIL);
      break;
    }
    if (m_encoded.GetDataSize() == 0) {
      orvaDbgLogTrace(2, "Flush: no encoded frame available (%d)", 0);
      break;
    }
    orvaDbgLogTrace(5, "Flush: Encoded frame: type %d time %I64f size %d", m_encoded.GetFrameType(),
                    m_encoded.GetStartTime(), static_cast<int>(m_encoded.GetDataSize()));
    hr = DeliverFrame("Flush: Deliver failed");
  }
  Idle();
  orvaDbgLogTrace(5, "Flush-");
  return hr;
}

// A failed stream is not drained, and the end is not passed downstream. If the drain ends with
// S_FALSE because the graph is stopping, that is no failure and the end still goes on.
HRESULT CBaseVideoEncoder::EndOfStream() {
  CAutoLock lock(&m_csCodec);
  orvaDbgLogTrace(1, "EndOfStream:+");
  const HRESULT drained = m_streamFailed ? E_FAIL : m_pEncoder ? Drain() : S_OK;
  // A stream that lost frames ends with the error already raised, not as complete.
  const HRESULT hr = FAILED(drained) ? drained : CTransformFilter::EndOfStream();
  orvaDbgLogTrace(1, "EndOfStream:- hr: 0x%x", hr);
  return hr;
}

// Undoes what a run built up. The buffers are closed here and allocated again by the first picture
// of the next run; the remaining counters are reset by StartStreaming.
HRESULT CBaseVideoEncoder::StopStreaming() {
  CAutoLock lock(&m_csCodec);
  orvaDbgLogTrace(1, "StopStreaming");
  if (m_pEncoder) {
    m_pEncoder->Reset();
    m_pEncoder->Close();
  }
  m_lastStart = 0;
  // A type still waiting for a sample belongs to this run and must not be attached to the first
  // sample of the next one.
  m_nextSampleType.reset();
  m_source.Close();
  m_preprocessed.Close();
  m_encoded.Close();
  m_Statistics.Stop();
  orvaDbgLogTrace(7, "StopStreaming exit");
  return S_OK;
}

// Takes no codec lock here: Receive can be holding it while blocked in a downstream delivery, and
// the flush is what releases that delivery. Waiting for the lock could therefore hang.
HRESULT CBaseVideoEncoder::BeginFlush() {
  const HRESULT hr = CTransformFilter::BeginFlush();
  orvaDbgLogTrace(1, "BeginFlush:+- hr: 0x%x", hr);
  return hr;
}

// The time state is left as it is, so a picture that comes earlier than m_lastStart after the
// flush is marked as a discontinuity by PictureStart.
HRESULT CBaseVideoEncoder::EndFlush() {
  const HRESULT hr = CTransformFilter::EndFlush();
  orvaDbgLogTrace(1, "EndFlush:+- hr: 0x%x", hr);
  return hr;
}

HRESULT CBaseVideoEncoder::UpdateOutputType(bool streaming) {
  if (!m_pOutput) return E_FAIL;
  CMediaType type;
  const HRESULT hr = BuildOutputType(&type);
  // S_FALSE means there is no type to set, which counts as success with nothing changed.
  if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
  // Both types are replaced before downstream is asked, so they hold the new type even when
  // S_FALSE reports that it was not accepted.
  m_pOutput->CurrentMediaType() = type;
  SetMediaType(PINDIR_OUTPUT, &type);
  IPin* downstream = m_pOutput->GetConnected();
  if (!downstream || downstream->QueryAccept(&type) != S_OK) return S_FALSE;
  if (!streaming) return ReconnectPin(m_pOutput, &type);
  m_nextSampleType = type;
  return S_OK;
}

// A change that fails is neither saved nor copied. One that succeeds overwrites the whole pending
// set, including page edits not yet applied.
HRESULT CBaseVideoEncoder::ChangeActive(const std::function<HRESULT(CVideoEncoderSettings*)>& change) {
  if (!m_pProps) return E_FAIL;
  const HRESULT hr = change(m_pProps.get());
  if (FAILED(hr)) return hr;
  m_pProps->SaveToRegistry();
  if (m_pPendingProps) m_pPendingProps->CopyFrom(m_pProps.get());
  return hr;
}

HRESULT CBaseVideoEncoder::CodecOptionsVersion(int* version) {
  if (!version) return E_POINTER;
  *version = kCodecOptionsVersion;
  return S_OK;
}

HRESULT CBaseVideoEncoder::GetOptions(void* record, int version) {
  if (!record) return E_POINTER;
  if (!m_pProps) return E_FAIL;
  return m_pProps->GetOptions(record, version);
}

HRESULT CBaseVideoEncoder::GetDefaultOptions(void* record, int version) {
  if (!record) return E_POINTER;
  if (!m_pProps) return E_FAIL;
  return m_pProps->GetDefaultOptions(record, version);
}

HRESULT CBaseVideoEncoder::SetOptions(const void* record, int version) {
  if (!record) return E_POINTER;
  return ChangeActive([&](CVideoEncoderSettings* settings) { return settings->SetOptions(record, version); });
}

HRESULT CBaseVideoEncoder::SetBitrate(const int* kilobitsPerSecond, int version) {
  if (!kilobitsPerSecond) return E_POINTER;
  if (version != kCodecOptionsVersion) return E_INVALIDARG;
  if (!m_pProps) return E_FAIL;
  // A change for this run: kept in the settings, not saved (the engine writes its rate at every set-up).
  const HRESULT hr = m_pProps->SetBitrate(*kilobitsPerSecond);
  if (FAILED(hr)) return hr;
  // The pending set gets the rate as well; otherwise a later Apply would bring the old one back.
  if (m_pPendingProps) m_pPendingProps->CopyFrom(m_pProps.get());
  // The core takes bits per second, so 6000 becomes 6000000. Widening comes before the
  // multiplication, as an int would overflow above 2147483 kilobits.
  if (m_pEncoder) m_pEncoder->SetBitrate(static_cast<int64_t>(*kilobitsPerSecond) * 1000);
  return S_OK;
}

HRESULT CBaseVideoEncoder::PagePropsVersion(int* version) {
  if (!version) return E_POINTER;
  *version = kPagePropsVersion;
  return S_OK;
}

// Property pages read and write the pending set, so their edits have no effect on the active
// settings until Apply copies them over.
HRESULT CBaseVideoEncoder::GetPropertyInfo(int index, CodecPropertyInfo** row) {
  if (!row) return E_POINTER;
  if (index < 0 || !m_pPendingProps) return E_FAIL;
  return m_pPendingProps->GetPropertyInfo(index, row);
}

HRESULT CBaseVideoEncoder::SetPropertyValue(int index, const CodecPropertyInfo* row) {
  if (!m_pPendingProps) return E_FAIL;
  return m_pPendingProps->SetPropertyValue(index, row);
}

// Makes the page's edits active and saves them, then rebuilds the output type, reconnecting the
// output if downstream accepts it. The result of OnSettingsApplied is ignored, since its default
// answers E_NOTIMPL.
HRESULT CBaseVideoEncoder::Apply() {
  if (m_pProps && m_pPendingProps) {
    m_pProps->CopyFrom(m_pPendingProps.get());
    m_pProps->SaveToRegistry();
    OnSettingsApplied();
  }
  return UpdateOutputType(false);
}

// The reverse copy of Apply: the active settings replace the page's edits, and nothing is saved.
HRESULT CBaseVideoEncoder::Revert() {
  if (m_pProps && m_pPendingProps) m_pPendingProps->CopyFrom(m_pProps.get());
  return S_OK;
}

HRESULT CBaseVideoEncoder::GetDeinterlacingMode(int* mode) {
  if (!mode) return E_POINTER;
  return m_pProps ? m_pProps->GetDeinterlacingMode(mode) : E_FAIL;
}

// InitPreprocessor reads this setting, so a running stream keeps the mode it started with until
// the next start. The same holds for the method.
HRESULT CBaseVideoEncoder::SetDeinterlacingMode(int mode) {
  return ChangeActive([&](CVideoEncoderSettings* settings) { return settings->SetDeinterlacingMode(mode); });
}

HRESULT CBaseVideoEncoder::GetDeinterlacingMethod(int* method) {
  if (!method) return E_POINTER;
  return m_pProps ? m_pProps->GetDeinterlacingMethod(method) : E_FAIL;
}

HRESULT CBaseVideoEncoder::SetDeinterlacingMethod(int method) {
  return ChangeActive([&](CVideoEncoderSettings* settings) { return settings->SetDeinterlacingMethod(method); });
}

HRESULT CBaseVideoEncoder::GetThreadingMode(int* threads) {
  if (!threads) return E_POINTER;
  return m_pProps ? m_pProps->GetThreadingMode(threads) : E_FAIL;
}

HRESULT CBaseVideoEncoder::SetThreadingMode(int threads) {
  return ChangeActive([&](CVideoEncoderSettings* settings) { return settings->SetThreadingMode(threads); });
}
