/*
 * Negotiates uncompressed video types between one input and one output pin, and renegotiates the
 * output when the picture size changes. Setting the input type records the picture in picture_ and
 * inputSize_. GetMediaType then maps a position to a table row, and MakeOutputType builds that
 * proposal from inputSize_, while offered output types are measured against picture_.
 * ReconnectOutput moves picture_ to a new size, asks the downstream pin to take the changed type,
 * and updates outputSize_ once that succeeds. The alignment must be set before types are proposed
 * for it to shape them.
 */
#include "core/plugins/decoders/videofilter/base_video_filter.h"

#include <algorithm>
#include <cstring>

#include "com/comptr.h"
#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/videofilter/media_type_log.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"
#include "strmbase/evcode.h"
#include "strmbase/graph_walk.h"
#include "winbase/module.h"

namespace {

constexpr CLSID CLSID_DVDNavigator = com::GuidLiteral("{9B8C4620-2C1A-11D0-8493-00A02438AD48}");
// Counts format variants, not table rows: 15 rows, each as VideoInfo2 and as VideoInfo.
constexpr int kProposals = 30;
constexpr LONG kDefaultBufferBytes = 0x400000;
constexpr LONG kBuffers = 3;
// Bounds the walk in DvdNavigatorUpstream, so it ends even if the connections never lead to a
// source.
constexpr int kMaxUpstreamHops = 32;

bool IsOneOf(const GUID& subtype, std::initializer_list<const GUID*> subtypes) {
  for (const GUID* candidate : subtypes) {
    if (subtype == *candidate) return true;
  }
  return false;
}

bool IsRgbSubtype(const GUID& s) {
  return IsOneOf(s, {&MEDIASUBTYPE_ARGB32, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565});
}

// The bitmap header inside a video format block, or null.
BITMAPINFOHEADER* BitmapOf(AM_MEDIA_TYPE* type) {
  if (!type->pbFormat) return nullptr;
  if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
  }
  // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so one cast serves both types. The size
  // check comes first because the block may be shorter than its format type claims.
  if ((type->formattype == FORMAT_VideoInfo2 || type->formattype == FORMAT_MPEG2Video) &&
      type->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<VIDEOINFOHEADER2*>(type->pbFormat)->bmiHeader;
  }
  return nullptr;
}

LONG ClampLong(LONGLONG value) { return static_cast<LONG>(std::clamp<LONGLONG>(value, INT32_MIN, INT32_MAX)); }

// The pels-per-metre pair that carries a picture aspect: width x y and height x x.
void SetAspectPels(BITMAPINFOHEADER* bitmap, int width, int height, int x, int y) {
  // The pels are densities, so the pair is crosswise: pixel aspect is Y pels over X pels. For
  // 720x576 at 4:3 this gives 720 x 3 = 2160 and 576 x 4 = 2304, a ratio of 16:15. For 1920x1080
  // at 16:9 both are 17280, meaning square pixels. Reducing the aspect first keeps the products
  // small, and ClampLong catches those that still exceed 32 bits.
  LONGLONG ax = x;
  LONGLONG ay = y;
  ReduceAspect(&ax, &ay);
  bitmap->biXPelsPerMeter = ClampLong(static_cast<LONGLONG>(width) * ay);
  bitmap->biYPelsPerMeter = ClampLong(static_cast<LONGLONG>(height) * ax);
}

}  // namespace

CBaseVideoFilter::CBaseVideoFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CTransformFilter(name, outer, clsid) {
  HMODULE module = nullptr;
  // Looks the module up by the address of a constant inside it, which finds the binary holding
  // this code even when another executable has loaded it. The reference count is left alone, so
  // the handle needs no matching FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&CLSID_DVDNavigator), &module);
  orvaDbgInitialise(module);
  m_Statistics.Init(this);
  HRESULT hr = S_OK;
  if (result) *result = S_OK;
  m_pInput = new (std::nothrow) CBaseVideoInputPin(L"Video input pin", this, &hr, L"Input");
  if (m_pInput) m_pOutput = new (std::nothrow) CBaseVideoOutputPin(L"Video output pin", this, this, &hr, L"Output");
  // The output pin is attempted only once the input pin exists. If either allocation fails the
  // input pin is deleted and its pointer cleared, so the filter never keeps an input without an
  // output.
  if (!m_pInput || !m_pOutput) {
    delete m_pInput;
    m_pInput = nullptr;
    if (result) *result = E_OUTOFMEMORY;
  }
}

CBaseVideoFilter::~CBaseVideoFilter() = default;

CBasePin* CBaseVideoFilter::GetPin(int n) {
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CBaseVideoFilter::CheckInputType(const CMediaType* in) {
  BITMAPINFOHEADER bitmap;
  const bool known = IsOneOf(in->subtype, {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV,
                                           &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY}) ||
                     IsRgbSubtype(in->subtype);
  const bool video = in->formattype == FORMAT_VideoInfo || in->formattype == FORMAT_VideoInfo2;
  // A zero or negative height is refused, so top-down bitmaps are not taken as input.
  if (in->majortype != MEDIATYPE_Video || !known || !video || !GetBitmapInfoHeader(in, &bitmap) ||
      bitmap.biHeight <= 0) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CBaseVideoFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  // CheckInputType is virtual, so a derived filter's own input rules apply here too.
  if (CheckInputType(in) != S_OK || out->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const GUID& o = out->subtype;
  bool accepted = true;
  // Conversions go from planar 4:2:0 towards packed 4:2:2 and RGB, not back: planar input may
  // become any listed type, YUY2 stays packed or becomes RGB, and RGB stays RGB.
  if (IsOneOf(in->subtype, {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV})) {
    accepted = IsOneOf(o, {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420, &MEDIASUBTYPE_IYUV, &MEDIASUBTYPE_YUY2,
                           &MEDIASUBTYPE_UYVY}) ||
               IsRgbSubtype(o);
  } else if (in->subtype == MEDIASUBTYPE_YUY2) {
    accepted = IsOneOf(o, {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY}) || IsRgbSubtype(o);
  } else if (IsRgbSubtype(in->subtype)) {
    accepted = IsRgbSubtype(o);
  }
  return accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBaseVideoFilter::CheckOutputType(const CMediaType* out) {
  int width = 0, height = 0, x = 0, y = 0;
  // The height is compared with the current picture, not with the size at connection, so the
  // answer follows ReconnectOutput. The width is not compared, which lets downstream offer a wider
  // line than the picture.
  if (!GetVideoDimensions(out, &width, &height, &x, &y) || height != std::abs(picture_.height) ||
      out->subtype == MEDIASUBTYPE_ARGB32) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CBaseVideoFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  orvaDbgLogTrace(2, "DecideBufferSize");
  BITMAPINFOHEADER bitmap;
  GetBitmapInfoHeader(&m_pOutput->CurrentMediaType(), &bitmap);
  request->cbAlign = 1;
  request->cbPrefix = 0;
  // A type that states no image size gets the 4 MiB default.
  request->cbBuffer = bitmap.biSizeImage > 0 ? static_cast<LONG>(bitmap.biSizeImage) : kDefaultBufferBytes;
  ALLOCATOR_PROPERTIES actual{};
  // Asks for three buffers, then two, then one, and stops at the first count the allocator
  // accepts. The loop leaves that count in the request, so the final check compares what was
  // granted with the last count asked for, not with three.
  for (request->cBuffers = kBuffers; request->cBuffers >= 1; --request->cBuffers) {
    if (SUCCEEDED(allocator->SetProperties(request, &actual))) break;
    orvaDbgLogTrace(0, "Didn't get %d output buffers!", request->cBuffers);
  }
  if (request->cBuffers < 1) return E_FAIL;
  orvaDbgLogTrace(0, "Got %d output buffers", actual.cBuffers);
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

bool CBaseVideoFilter::DvdNavigatorUpstream() {
  IBaseFilter* filter = this;
  IPin* pin = m_pInput;
  // Each hop moves to the filter feeding the current input pin, then continues from that filter's
  // first input pin. Only the first input is followed, so a navigator reached through another
  // input is not found.
  for (int hop = 0; hop < kMaxUpstreamHops; ++hop) {
    filter = FindUpstreamFilter(filter, pin);
    if (!filter) return false;
    if (GetFilterClassId(filter) == CLSID_DVDNavigator) return true;
    pin = FindFirstPin(filter, PINDIR_INPUT);
  }
  return false;
}

void CBaseVideoFilter::AspectOf(int* x, int* y) const {
  // With kAspectAsFound neither value is written, so callers must load the picture's own aspect
  // before the call.
  if (m_aspectMode == kAspect4x3) {
    *x = 4;
    *y = 3;
  } else if (m_aspectMode == kAspect16x9) {
    *x = 16;
    *y = 9;
  }
}

HRESULT CBaseVideoFilter::GetMediaType(int position, CMediaType* type) {
  if (!m_pInput->IsConnected()) return E_UNEXPECTED;
  // A DVD navigator upstream or a VideoInfo2 input limits the proposals to VideoInfo2. Doubling
  // the position then skips the odd indexes, which stand for VideoInfo. Position 3 means row 1 as
  // VideoInfo when pairs are offered, and row 3 as VideoInfo2 when they are not, so the list ends
  // after 30 or 15 positions.
  const bool pairs = !(DvdNavigatorUpstream() || InputMediaType().formattype == FORMAT_VideoInfo2);
  const int index = pairs ? position : position * 2;
  if (index < 0) return E_INVALIDARG;
  if (index >= kProposals) return VFW_S_NO_MORE_ITEMS;
  return MakeOutputType(index / 2, index % 2 == 0, type);
}

HRESULT CBaseVideoFilter::MakeOutputType(int row, bool videoInfo2, CMediaType* type) {
  const OutputTypeRow& entry = kOutputTypes[row];
  int width = inputSize_.width;
  int height = inputSize_.height;
  int x = inputSize_.aspectX;
  int y = inputSize_.aspectY;
  AdjustOutputSize(&width, &height);
  // 1088 is 1080 rounded up to whole 16-line macroblocks, so the padding lines are dropped. The
  // sign is kept because it carries the row order.
  if (width == 1920 && std::abs(height) == 1088) height = height < 0 ? -1080 : 1080;
  AspectOf(&x, &y);

  BITMAPINFOHEADER bitmap{};
  bitmap.biSize = sizeof bitmap;
  bitmap.biPlanes = entry.planes;
  bitmap.biBitCount = entry.bitCount;
  bitmap.biCompression = entry.compression;
  // The product is formed in 64 bits before the shift from bits to bytes. 1920x1080 at 12 bits
  // gives 3110400 bytes.
  const auto imageSize = [&](int w, int h) {
    return static_cast<DWORD>((static_cast<LONGLONG>(w) * std::abs(h) * entry.bitCount) >> 3);
  };
  // For IMX the buffer is sized before the height shrinks, so it still holds every coded line: 608
  // lines are stored and 576 announced. The output alignment is not applied here.
  if (InputMediaType().subtype == MEDIASUBTYPE_IMX) {
    bitmap.biSizeImage = imageSize(width, height);  // of the 608 coded lines
    height -= 32;
  } else {
    // Rounds down to the alignment, and the image size follows the rounded values. With a vertical
    // alignment of 16, 1080 becomes 1072; the remainder takes the sign of the height, so -1080
    // becomes -1072.
    width -= width % alignX_;
    height -= height % alignY_;
    bitmap.biSizeImage = imageSize(width, height);
  }
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  SetAspectPels(&bitmap, width, std::abs(height), x, y);

  type->ResetFormatBuffer();  // the caller's type may hold a block already
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(entry.subtype);
  type->SetSampleSize(bitmap.biSizeImage);
  VideoRates rates;
  GetVideoRates(&InputMediaType(), &rates);
  if (videoInfo2) {
    VIDEOINFOHEADER2 info{};
    info.bmiHeader = bitmap;
    info.dwPictAspectRatioX = static_cast<DWORD>(x);
    info.dwPictAspectRatioY = static_cast<DWORD>(y);
    info.dwInterlaceFlags = IsOutputInterlaced() ? AMINTERLACE_IsInterlaced : 0;
    info.AvgTimePerFrame = rates.avgTimePerFrame;
    info.dwBitRate = rates.bitRate;
    info.dwBitErrorRate = rates.bitErrorRate;
    type->SetFormatType(&FORMAT_VideoInfo2);
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
  } else {
    VIDEOINFOHEADER info{};
    info.bmiHeader = bitmap;
    info.AvgTimePerFrame = rates.avgTimePerFrame;
    info.dwBitRate = rates.bitRate;
    info.dwBitErrorRate = rates.bitErrorRate;
    type->SetFormatType(&FORMAT_VideoInfo);
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
  }
  NormalizeVideoMediaType(type);
  return S_OK;
}

HRESULT CBaseVideoFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  if (!type) return E_POINTER;
  return direction == PINDIR_INPUT ? SetInputType(type) : SetOutputType(type);
}

HRESULT CBaseVideoFilter::SetInputType(const CMediaType* type) {
  // Cleared first, so a type without usable dimensions leaves an empty picture instead of the
  // previous one.
  picture_ = VideoSize{};
  GetVideoDimensions(type, &picture_.width, &picture_.height, &picture_.aspectX, &picture_.aspectY);
  if (picture_.width == 0 || picture_.height == 0) {
    LogMediaType("SetInputType Failed", type);
    return E_FAIL;
  }
  // inputSize_ keeps the size given by the input type and feeds the proposals, while picture_ may
  // later move on in ReconnectOutput.
  inputSize_ = picture_;
  LogMediaType("SetInputType OK", type);
  orvaDbgLogTrace(0, "w %d,h %d", picture_.width, picture_.height);
  return CTransformFilter::SetMediaType(PINDIR_INPUT, type);
}

HRESULT CBaseVideoFilter::SetOutputType(const CMediaType* type) {
  VideoSize offered;
  GetVideoDimensions(type, &offered.width, &offered.height, &offered.aspectX, &offered.aspectY);
  VideoSize expected = picture_;
  AdjustOutputSize(&expected.width, &expected.height);
  // The size is recorded only when it equals the adjusted picture, aspect included. Any other
  // type, such as one with a wider line, is still passed to the base class but leaves outputSize_
  // as it was.
  if (offered == expected) outputSize_ = offered;
  LogMediaType("SetOutputType OK", type);
  return CTransformFilter::SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CBaseVideoFilter::ReconnectOutput(int width, int height) {
  const VideoSize old = picture_;
  // A size that is merely the old one rounded down to the alignment is no change either. With a
  // vertical alignment of 16, going from 720x486 to 720x480 returns S_FALSE.
  if ((width == old.width && height == old.height) ||
      (width == old.width - old.width % alignX_ && height == old.height - old.height % alignY_)) {
    return S_FALSE;
  }
  // Set before downstream is asked, because CheckOutputType and SetOutputType measure types
  // against picture_. A refused connection puts the old size back.
  picture_.width = width;
  picture_.height = height;
  IPin* downstream = m_pOutput->GetConnected();
  // This renderer is not renegotiated with; the graph is told to abort instead.
  if (GetPinOwnerClassId(downstream) == CLSID_VideoRenderer) {
    NotifyEvent(EC_ERRORABORT, 0, 0);
    return E_FAIL;
  }
  int x = picture_.aspectX;
  int y = picture_.aspectY;
  AspectOf(&x, &y);
  // The new type is built on a copy: a refusal leaves the pin's type as it was.
  CMediaType changed(m_pOutput->CurrentMediaType());
  BITMAPINFOHEADER* bitmap = BitmapOf(&changed);
  if (!bitmap || !downstream) {
    picture_ = old;
    return E_FAIL;
  }
  const RECT rect{0, 0, width, height};
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(changed.pbFormat);  // the rectangles lead every video block
  info->rcSource = info->rcTarget = rect;
  // VideoInfo has no aspect fields, so the aspect travels in the pels-per-metre pair; the larger
  // headers state it directly.
  if (changed.formattype == FORMAT_VideoInfo) {
    SetAspectPels(bitmap, width, height, x, y);
  } else {
    auto* info2 = reinterpret_cast<VIDEOINFOHEADER2*>(changed.pbFormat);
    info2->dwPictAspectRatioX = static_cast<DWORD>(x);
    info2->dwPictAspectRatioY = static_cast<DWORD>(y);
  }
  // Saved before the header is overwritten, since the failure test below needs the size the pin's
  // type had.
  const LONG oldWidth = bitmap->biWidth;
  const LONG oldHeight = std::abs(bitmap->biHeight);
  bitmap->biWidth = width;
  bitmap->biHeight = bitmap->biHeight < 0 ? -height : height;
  bitmap->biSizeImage = static_cast<DWORD>((static_cast<LONGLONG>(width) * height * bitmap->biBitCount) >> 3);

  downstream->QueryAccept(&changed);
  // The result of QueryAccept is not used; this call decides. The buffer fetched next is never
  // filled: it shows that the allocator still delivers, and it may carry a type chosen downstream.
  HRESULT hr = downstream->ReceiveConnection(m_pOutput, &changed);
  IMediaSample* sample = nullptr;
  if (SUCCEEDED(hr)) hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  // A failure counts only if the bitmap size really changes. When the pin's type already had these
  // dimensions, the code goes on without a sample.
  if (FAILED(hr) && (oldWidth != width || oldHeight != height)) {
    if (sample) sample->Release();
    picture_ = old;
    return E_FAIL;
  }
  m_pOutput->CurrentMediaType() = changed;
  AM_MEDIA_TYPE* announced = nullptr;
  // GetMediaType returns S_OK only when a type is attached to the sample. That type replaces the
  // one just proposed, and the returned copy belongs to the caller, who must free it.
  if (sample && sample->GetMediaType(&announced) == S_OK && announced) {
    m_pOutput->CurrentMediaType() = *announced;
    DeleteMediaType(announced);
  }
  if (sample) sample->Release();
  outputSize_ = picture_;
  NotifyEvent(EC_VIDEO_SIZE_CHANGED, MAKELONG(static_cast<WORD>(width), static_cast<WORD>(height)), 0);
  return S_OK;
}

void CBaseVideoFilter::AdjustOutputSize(int*, int*) {}

void CBaseVideoFilter::SetOutputAlignment(int x, int y) {
  orvaDbgLogTrace(0, "CBaseVideoFilter::SetOutputAlignment: %d \t %d", x, y);
  // The lower limit matters because both values are divisors in MakeOutputType and
  // ReconnectOutput, where zero would be a division by zero. A request for 0 becomes 1, and 32
  // becomes 16.
  alignX_ = std::clamp(x, 1, 16);
  alignY_ = std::clamp(y, 1, 16);
  orvaDbgLogTrace(0, "CBaseVideoFilter::SetOutputAlignment: %d \t %d  Normalized", alignX_, alignY_);
}

VideoSize CBaseVideoFilter::CurrentPicture() const {
  // The aspect comes from the last recorded output, so it can lag behind picture_ until an output
  // type is recorded or ReconnectOutput succeeds.
  return VideoSize{picture_.width, picture_.height, outputSize_.aspectX, outputSize_.aspectY};
}

HRESULT CBaseVideoFilter::SetProp(REFGUID, void*) { return E_NOTIMPL; }

HRESULT CBaseVideoFilter::GetProp(REFGUID property, void* value) {
  if (!value) return E_POINTER;
  // The value is written as an int, so the caller's buffer must have room for one.
  if (property != CODECPROP_VERSION) return E_FAIL;
  *static_cast<int*>(value) = GetVersionNumber();
  return S_OK;
}

bool CBaseVideoFilter::OnStatistics(const CodecStatisticsReport* report) {
  // Both event parameters are plain pointers, the report and the sending filter. The cast to
  // IBaseFilter comes first because the class has several bases, and a receiver must get the
  // address of that interface, not of the whole object.
  return SUCCEEDED(NotifyEvent(EC_CODEC_STATISTICS, reinterpret_cast<LONG_PTR>(report),
                               reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this))));
}

HRESULT CBaseVideoFilter::GetStatisticsMode(int* on, int* intervalSeconds) {
  if (!on || !intervalSeconds) return E_POINTER;
  *on = m_statisticsOn;
  *intervalSeconds = m_statisticsInterval;
  return S_OK;
}

HRESULT CBaseVideoFilter::SetStatisticsMode(int on, int intervalSeconds) {
  // Both arguments are checked before either is stored, so a refused call leaves the mode
  // unchanged. An interval of 0 is accepted.
  if ((on != 0 && on != 1) || intervalSeconds < 0) return E_INVALIDARG;
  m_statisticsOn = on;
  m_statisticsInterval = intervalSeconds;
  return S_OK;
}
