/*
 * Wraps the frame scaler in a DirectShow transform filter that negotiates types, holds the
 * settings and hands each sample to scaler_. Connections arrive at SetMediaType, which describes
 * one side to the scaler; control calls change settings_, and Transform copies them for the frame
 * at hand. A new size on a live connection goes through OfferNewSize, which builds the type with
 * Propose and presents it downstream. settingsLock_ guards the settings and the receive lock the
 * scaler; where both are needed, settingsLock_ is taken second.
 */
#include "core/plugins/processing/framescale/resize_filter.h"

#include <algorithm>
#include <new>

#include "com/comptr.h"
#include "common/debuglog.h"
#include "core/plugins/processing/framescale/resize_formats.h"
#include "mediakit/cpu_type.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/page_support.h"
#include "video/video_format.h"

namespace {

using framescale::FrameKind;
using framescale::ResizeSettings;

bool IsVideoInfo(const AM_MEDIA_TYPE& type) {
  return type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2;
}

bool SideFits(LONG side) { return side >= framescale::kMinSide && side <= framescale::kMaxSide; }

// A size the filter offers and writes: sides of 2 to 8192, even widths for YUV.
bool OutputSizeFits(const GUID& subtype, LONG width, LONG height) {
  // In the YUV formats two neighbouring columns share their chroma, so the width must be even;
  // RGB24 pixels stand alone.
  return SideFits(width) && SideFits(height) && (subtype == MEDIASUBTYPE_RGB24 || width % 2 == 0);
}

// The swap rule: YV12 holds V before U, the other formats U before V (a
// packed output is packed from work planes in U, V order).
bool SwapsChroma(const GUID& input, const GUID& output) {
  // YV12 to I420 gives true, YV12 to YV12 false. SetMediaType asks again whenever either side
  // changes, so a result found while one side was still unset is replaced once that side follows.
  const bool intoUFirst = output == MEDIASUBTYPE_I420 || output == MEDIASUBTYPE_IYUV || framescale::IsPacked(output);
  const bool fromUFirst = input == MEDIASUBTYPE_I420 || input == MEDIASUBTYPE_IYUV || framescale::IsPacked(input);
  return (input == MEDIASUBTYPE_YV12 && intoUFirst) || (fromUFirst && output == MEDIASUBTYPE_YV12);
}

LONG OutputLength(const CMediaType& type, LONG bufferBytes) {
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  if (!header) return 0;
  return static_cast<LONG>(
      std::min<LONGLONG>(video::DibImageSize(header->biBitCount, header->biWidth, header->biHeight), bufferBytes));
}

}  // namespace

CUnknown* CResizeFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  orvaDbgLog(TRACE, 2, L"Resizer: %s", L"CreateInstance");
  auto* filter = new (std::nothrow) CResizeFilter(outer);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CResizeFilter::CResizeFilter(IUnknown* outer) : CTransformFilter(nullptr, outer, CLSID_OrvaVideoResizer) {
  mediakit::UseAutomaticCpuType();
  orvaDbgLog(TRACE, 3, L"CResizer::Init");
}

HRESULT CResizeFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // IOrvaVideoResize2 derives from IOrvaVideoResize, so one pointer serves both ids. The casts
  // pick one base among several that derive from IUnknown.
  if (iid == IID_IOrvaVideoResize || iid == IID_IOrvaVideoResize2) {
    return GetInterface(static_cast<IOrvaVideoResize2*>(this), object);
  }
  if (iid == IID_IResizer2) return GetInterface(static_cast<IResizer2*>(this), object);
  if (iid == IID_IDeinterlacing) return GetInterface(static_cast<IDeinterlacing*>(this), object);
  if (iid == IID_IResize) return GetInterface(static_cast<IResize*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (iid == IID_ICodecProp) return GetInterface(static_cast<ICodecProp*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CResizeFilter::GetPin(int n) { return GetPinNamed(n, L"Input", L"Output"); }

ResizeSettings CResizeFilter::Settings() {
  std::lock_guard guard(settingsLock_);
  return settings_;
}

// --- control interfaces ---

HRESULT CResizeFilter::GetSize(int* width, int* height, int* mode) {
  if (!width || !height || !mode) return E_POINTER;
  std::lock_guard guard(settingsLock_);
  // One missing side makes both fall back to the input's size: a stored width of 352 without a
  // height reports 720x576 for such an input. Propose applies the same rule.
  const bool unset = settings_.outputWidth <= 0 || settings_.outputHeight <= 0;
  *width = unset ? inputWidth_ : settings_.outputWidth;
  *height = unset ? inputHeight_ : settings_.outputHeight;
  *mode = settings_.mode;
  return S_OK;
}

HRESULT CResizeFilter::GetInputSize(int* width, int* height) {
  if (!width || !height) return E_POINTER;
  CBasePin* input = GetPin(0);
  CMediaType type;
  if (!input || FAILED(input->ConnectionMediaType(&type))) {
    *width = -1;
    *height = -1;
    return E_FAIL;
  }
  std::lock_guard guard(settingsLock_);
  *width = inputWidth_;
  *height = inputHeight_;
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  if (*width < 0 && header) *width = header->biWidth;
  if (*height < 0 && header) *height = header->biHeight;
  return S_OK;
}

HRESULT CResizeFilter::SetSize(int width, int height, int mode) {
  orvaDbgLog(TRACE, 1, L"CResizer::SetSize %d %d %d", width, height, mode);
  {
    // SetSize(0, 0, 2) changes only the mode. The lock ends with this block, because OfferNewSize
    // takes it again through Propose and RestoreConnectionSize.
    std::lock_guard guard(settingsLock_);
    if (width > 0) settings_.outputWidth = width;
    if (height > 0) settings_.outputHeight = height;
    settings_.mode = mode;
  }
  CBasePin* output = GetPin(1);
  if (!output || !output->IsConnected()) return S_OK;
  return OfferNewSize();
}

// Takes the size to return to from the output connection's type, so no backup copy is kept. The
// mode stays as SetSize stored it. The height loses its sign, as a YUV output type may carry a
// negative one.
void CResizeFilter::RestoreConnectionSize() {
  CMediaType current;
  if (FAILED(GetPin(1)->ConnectionMediaType(&current))) return;
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(current);
  if (!header) return;
  std::lock_guard guard(settingsLock_);
  settings_.outputWidth = header->biWidth;
  settings_.outputHeight = std::abs(header->biHeight);
}

// Asks the peer first, then reconnects through the graph, and only when that fails exchanges the
// type on the live connection. A failure from Propose onwards puts the stored size back, so that
// settings and connection agree.
HRESULT CResizeFilter::OfferNewSize() {
  CMediaType current;
  CComPtr<IPin> peer;
  if (FAILED(m_pOutput->ConnectionMediaType(&current)) || FAILED(m_pOutput->ConnectedTo(&peer))) return S_OK;
  const int position = std::max(framescale::PositionOf(current.subtype), 0);
  CMediaType proposal;
  if (FAILED(Propose(position, &proposal))) {
    RestoreConnectionSize();
    return E_FAIL;
  }
  // QueryAccept refuses with S_FALSE, which is a success code, so the test must be against S_OK
  // itself.
  if (peer->QueryAccept(&proposal) != S_OK) {
    orvaDbgLog(ERROR, 1, L"CResizer::SetSize: the downstream filter refuses the new size, the old one stays");
    RestoreConnectionSize();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT hr = E_NOINTERFACE;
  if (IFilterGraph* graph = GetFilterGraph()) {
    CComQIPtr<IFilterGraph2> graph2(graph);
    // ReconnectEx carries the proposal along; with plain Reconnect the pins negotiate again, and
    // Propose supplies the stored size.
    hr = graph2 ? graph2->ReconnectEx(m_pOutput, &proposal) : graph->Reconnect(m_pOutput);
  }
  if (SUCCEEDED(hr)) return hr;
  // A running graph cannot reconnect: the downstream pin takes the new type
  // on its connection, and the next frame brings it.
  {
    // Filter lock before receive lock, the order of the base classes; together they keep state
    // changes and frames out while the type is exchanged.
    CAutoLock filterLock(&m_csFilter);
    CAutoLock receiveLock(&m_csReceive);
    // The peer goes first, so the filter's own pin changes only after downstream has agreed. The
    // flag makes Transform attach the type to the next sample.
    hr = peer->ReceiveConnection(m_pOutput, &proposal);
    if (SUCCEEDED(hr)) hr = m_pOutput->SetMediaType(&proposal);
    if (SUCCEEDED(hr)) announceOutputType_ = true;
  }
  if (FAILED(hr)) {
    orvaDbgLog(ERROR, 1, L"CResizer::SetSize: reconnecting failed (0x%08X), the old size stays", hr);
    RestoreConnectionSize();
  }
  return hr;
}

HRESULT CResizeFilter::SetRegionOrigin(int left, int top) {
  std::lock_guard guard(settingsLock_);
  settings_.regionLeft = std::max(left, 0);
  settings_.regionTop = std::max(top, 0);
  return S_OK;
}

HRESULT CResizeFilter::GetRegionOrigin(int* left, int* top) {
  if (!left || !top) return E_INVALIDARG;
  std::lock_guard guard(settingsLock_);
  *left = settings_.regionLeft;
  *top = settings_.regionTop;
  return S_OK;
}

HRESULT CResizeFilter::GetMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CBasePin* output = GetPin(1);
  if (output && output->IsConnected()) return output->ConnectionMediaType(type);
  CMediaType proposal;
  // Before the output is connected, the answer is the first offer, which needs a connected input
  // to start from.
  const HRESULT hr = m_pInput && m_pInput->IsConnected() ? Propose(0, &proposal) : E_UNEXPECTED;
  if (FAILED(hr)) return hr;
  return CopyMediaType(type, &proposal);
}

HRESULT CResizeFilter::SetMediaType(const AM_MEDIA_TYPE*) { return E_NOTIMPL; }

HRESULT CResizeFilter::SetInterpolation(int interpolation) {
  framescale::LogUnknownInterpolation(interpolation);
  std::lock_guard guard(settingsLock_);
  settings_.interpolation = interpolation;
  return S_OK;
}

HRESULT CResizeFilter::SetCifAutoCrop(int autoCrop) {
  std::lock_guard guard(settingsLock_);
  settings_.cifAutoCrop = autoCrop != 0;
  return S_OK;
}

HRESULT CResizeFilter::SetDeinterlaceMode(int mode) {
  std::lock_guard guard(settingsLock_);
  settings_.deinterlaceMode = mode;
  return S_OK;
}

// GetSize with height and width exchanged. Only flag is checked here, because GetSize sees the
// local mode in its place and checks the other two pointers itself.
HRESULT CResizeFilter::get_Size(int* height, int* width, LONG* flag) {
  if (!flag) return E_POINTER;
  int mode = 0;
  const HRESULT hr = GetSize(width, height, &mode);
  if (SUCCEEDED(hr)) *flag = mode;
  return hr;
}

HRESULT CResizeFilter::get_InputSize(int* height, int* width) { return GetInputSize(width, height); }

HRESULT CResizeFilter::put_Size(int height, int width, LONG flag) { return SetSize(width, height, flag); }

HRESULT CResizeFilter::get_MediaType(AM_MEDIA_TYPE* type) { return GetMediaType(type); }

HRESULT CResizeFilter::put_MediaType(const AM_MEDIA_TYPE*) { return E_NOTIMPL; }

HRESULT CResizeFilter::GetPages(CAUUID* pages) { return GetSinglePropertyPage(CLSID_ResizeFilterProps, pages); }

HRESULT CResizeFilter::SetProp(REFGUID, void*) { return E_NOTIMPL; }

HRESULT CResizeFilter::GetProp(REFGUID, void* value) {
  if (!value) return E_POINTER;
  return E_NOTIMPL;
}

// --- types and buffers ---

HRESULT CResizeFilter::CheckInputType(const CMediaType* in) {
  if (!in) return E_POINTER;
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(*in);
  // Only positive heights pass: for RGB24 that means bottom-up, the row order ScaleRgb24 assumes.
  if (in->majortype != MEDIATYPE_Video || !IsVideoInfo(*in) || !header || header->biHeight <= 0 ||
      framescale::PositionOf(in->subtype) < 0 || !SideFits(header->biWidth) || !SideFits(header->biHeight)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CResizeFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out) return E_POINTER;
  if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(*out);
  // Unlike on the input, a negative height can pass for YUV, so the size check uses its absolute
  // value.
  if (out->majortype != MEDIATYPE_Video || !header || framescale::PositionOf(out->subtype) < 0 ||
      !OutputSizeFits(out->subtype, header->biWidth, std::abs(header->biHeight))) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const bool rgbIn = in->subtype == MEDIASUBTYPE_RGB24;
  const bool rgbOut = out->subtype == MEDIASUBTYPE_RGB24;
  // RGB24 is written bottom-up; packed 4:2:2 is scaled in its own order.
  if (rgbIn != rgbOut || (rgbOut && header->biHeight < 0)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Planar input may go to a planar or a packed format, while UYVY into YUY2 is refused, matching
  // the check at the start of Scale.
  if (framescale::IsPacked(in->subtype) && out->subtype != in->subtype) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Starts from a copy of the input connection's type and rewrites only what depends on size and
// format, so that fields such as the frame rate carry over to the output.
HRESULT CResizeFilter::Propose(int position, CMediaType* type) {
  CMediaType input;
  const HRESULT hr = m_pInput->ConnectionMediaType(&input);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 2, L"Resizer: %s", L"ConnectionMediaType FEHLER:");
    return hr;
  }
  *type = input;  // frees what the caller's type held
  BITMAPINFOHEADER* header = video::BitmapHeaderOf(*type);
  if (!header) return E_UNEXPECTED;
  const framescale::FormatRow& row = framescale::FormatAt(position);
  {
    std::lock_guard guard(settingsLock_);
    const int width = settings_.outputWidth;
    const int height = settings_.outputHeight;
    if (width > 0 && height > 0) {
      auto* common = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);  // the fields both formats share
      // Empty rectangles stand for the whole picture; those of the input would refer to the old
      // size.
      common->rcSource = RECT{};
      common->rcTarget = RECT{};
      header->biWidth = width;
      header->biHeight = height;
      if (type->formattype == FORMAT_VideoInfo2) {
        auto* info2 = reinterpret_cast<VIDEOINFOHEADER2*>(type->pbFormat);
        // Stretching fills the output with the whole picture, so its display shape stays: 4:3 at
        // 720x576 is still 4:3 at 352x288. The other modes declare the output size itself as the
        // shape, which means square pixels.
        const bool keepsAspect = inputHasAspect_ && settings_.mode == 0;
        info2->dwPictAspectRatioX = keepsAspect ? aspectX_ : static_cast<DWORD>(width);
        info2->dwPictAspectRatioY = keepsAspect ? aspectY_ : static_cast<DWORD>(height);
      }
    }
  }
  // The height needs no absolute value: a size stored above is positive, and CheckInputType admits
  // only positive input heights.
  if (!OutputSizeFits(*row.subtype, header->biWidth, header->biHeight)) {
    orvaDbgLog(ERROR, 1, L"CResizer::GetMediaType: no output of %dx%d is offered (sides of %d to %d, even YUV widths)",
               header->biWidth, header->biHeight, framescale::kMinSide, framescale::kMaxSide);
    return E_INVALIDARG;
  }
  header->biBitCount = row.bitCount;
  header->biCompression = row.compression;
  header->biSizeImage = static_cast<DWORD>(video::DibImageSize(row.bitCount, header->biWidth, header->biHeight));
  type->SetSubtype(row.subtype);
  type->SetSampleSize(header->biSizeImage);
  return S_OK;
}

HRESULT CResizeFilter::GetMediaType(int position, CMediaType* type) {
  if (!type) return E_POINTER;
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position >= framescale::kFormatCount) return VFW_S_NO_MORE_ITEMS;
  orvaDbgLog(TRACE, 2, L"Resizer: %s", L"GetMediaType");
  return Propose(position, type);
}

HRESULT CResizeFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  CMediaType type;
  HRESULT hr = m_pOutput->ConnectionMediaType(&type);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"Resizer: %s", L"DBS 1");
    return hr;
  }
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  if (!header) return E_FAIL;
  // Twice the frame: a new size a running downstream takes on fits the buffers up to that.
  const LONGLONG bytes = 2 * video::DibImageSize(header->biBitCount, header->biWidth, header->biHeight);
  // cbBuffer is a signed 32-bit field, so the doubled size is checked before the cast. A 1920x1080
  // YUY2 frame has 4147200 bytes and asks for 8294400.
  if (bytes > 0x7FFFFFFF) return E_FAIL;
  request->cbBuffer = static_cast<LONG>(bytes);
  request->cBuffers = std::max<LONG>(request->cBuffers, 1);
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 1, L"Resizer: %s", L"DBS 2");
    return hr;
  }
  // SetProperties may succeed and still grant less than requested.
  if (actual.cbBuffer < request->cbBuffer) {
    orvaDbgLog(TRACE, 1, L"Resizer: %s", L"DBS 3");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CResizeFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  const BITMAPINFOHEADER* header = type && IsVideoInfo(*type) ? video::BitmapHeaderOf(*type) : nullptr;
  if (!header) return E_FAIL;
  const int width = std::abs(header->biWidth);
  const int height = std::abs(header->biHeight);
  // Keeps frames out while the scaler's layouts and buffers are replaced. Transform itself gets
  // here when a sample brings a new type, already holding this lock, which the same thread may
  // take again.
  CAutoLock receiveLock(&m_csReceive);
  // A failed allocation is reported only at the end, so the settings below still describe the type
  // the scaler was given.
  const bool allocated = direction == PINDIR_INPUT ? scaler_.SetInput(type->subtype, width, height)
                                                   : scaler_.SetOutput(type->subtype, width, height);
  const bool dynamic = framescale::ReadDynamicRegistry();
  std::lock_guard guard(settingsLock_);
  settings_.cifAutoCropDone = false;
  if (direction == PINDIR_INPUT) {
    inputWidth_ = width;
    inputHeight_ = height;
    inputSubtype_ = type->subtype;
    inputHasAspect_ = type->formattype == FORMAT_VideoInfo2;
    // The cast alone reads nothing; the aspect fields are read only when the format block is a
    // VIDEOINFOHEADER2.
    const auto* info2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
    aspectX_ = inputHasAspect_ ? info2->dwPictAspectRatioX : 1;
    aspectY_ = inputHasAspect_ ? info2->dwPictAspectRatioY : 1;
  } else {
    // Without a size chosen by a caller, the first output type fixes it; a size set before stays.
    if (settings_.outputWidth <= 0) settings_.outputWidth = width;
    if (settings_.outputHeight <= 0) settings_.outputHeight = height;
    outputSubtype_ = type->subtype;
  }
  settings_.swapUV = SwapsChroma(inputSubtype_, outputSubtype_);
  settings_.dynamicRegistry = dynamic;
  framescale::LoadSettings(&settings_);
  return allocated ? S_OK : E_OUTOFMEMORY;
}

// --- frames ---

bool CResizeFilter::TakeOutputSampleType(IMediaSample* out) {
  // Downstream can attach a new type to the buffer it hands over. It is checked against the
  // current input and then set on the pin, which passes it on to SetMediaType and so to the scaler
  // before this frame is written.
  AM_MEDIA_TYPE* changed = nullptr;
  if (out->GetMediaType(&changed) != S_OK || !changed) return true;
  const CMediaType type(*changed);
  DeleteMediaType(changed);
  if (CheckTransform(&m_pInput->CurrentMediaType(), &type) != S_OK || FAILED(m_pOutput->SetMediaType(&type))) {
    orvaDbgLog(ERROR, 1, L"CResizer::Transform: the output buffer's new type cannot be written, frame dropped");
    return false;
  }
  return true;
}

// S_FALSE makes the base class skip delivery of this sample while the stream goes on; it serves
// for frames that cannot be written and for the one that brings a new input type.
HRESULT CResizeFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* inData = nullptr;
  BYTE* outData = nullptr;
  HRESULT hr = in->GetPointer(&inData);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&outData);
  if (FAILED(hr)) return hr;

  // A format change of the input takes effect from the next frame on.
  AM_MEDIA_TYPE* changed = nullptr;
  if (in->GetMediaType(&changed) == S_OK && changed) {
    const CMediaType type(*changed);
    DeleteMediaType(changed);
    const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
    // Through the pin the type reaches SetMediaType and the scaler. A header with a zero side is
    // ignored, leaving the old geometry.
    if (header && header->biWidth != 0 && header->biHeight != 0) m_pInput->SetMediaType(&type);
    orvaDbgLog(TRACE, 2, L"CResizer::Transform: the input format changed, frame dropped");
    return S_FALSE;
  }
  if (!TakeOutputSampleType(out)) return S_FALSE;

  const framescale::FrameLayout& input = scaler_.InputFrame();
  const framescale::FrameLayout& output = scaler_.OutputFrame();
  ResizeSettings settings;
  {
    std::lock_guard guard(settingsLock_);
    if (settings_.dynamicRegistry) framescale::LoadSettings(&settings_);
    // Runs once after each type change. Padding would scale 576 rows to 282 and leave thin bars in
    // the 288; mode 3 scales both sides by 0.5 and cuts source columns instead. The change is made
    // in settings_, so GetSize reports it too.
    if (settings_.cifAutoCrop && !settings_.cifAutoCropDone) {
      if (input.width == 720 && input.height == 576 && output.width == 352 && output.height == 288 &&
          settings_.mode == 2) {
        settings_.mode = 3;
      }
      settings_.cifAutoCropDone = true;
    }
    // Scaling works on this copy, so control calls need not wait for a frame to finish and cannot
    // change its settings halfway.
    settings = settings_;
  }
  // Attached before scaling, but the flag is cleared only after success, so a dropped frame leaves
  // the announcement to the next one.
  if (announceOutputType_) out->SetMediaType(&m_pOutput->CurrentMediaType());
  orvaDbgLog(TRACE, 9, L"CResizer::Transform: Buffer %d/%d -> %d/%d", in->GetActualDataLength(), in->GetSize(),
             out->GetActualDataLength(), out->GetSize());
  // The input counts with the data it holds, the output with its full capacity. Negative lengths
  // become 0, which the size check in Scale turns into a dropped frame.
  hr = scaler_.Scale(inData, static_cast<std::size_t>(std::max<LONG>(in->GetActualDataLength(), 0)), outData,
                     static_cast<std::size_t>(std::max<LONG>(out->GetSize(), 0)), settings);
  if (hr != S_OK) return hr;
  announceOutputType_ = false;
  out->SetActualDataLength(OutputLength(m_pOutput->CurrentMediaType(), out->GetSize()));
  return S_OK;
}
