/*
 * Implements a DirectShow transform filter that agrees on video types with its neighbours and
 * converts each sample's frame. While connecting, CheckInputType and CheckTransform accept or
 * refuse types, and GetMediaType proposes outputs built from the connected input's type. While
 * streaming, Transform adopts type changes carried by the samples, derives both layouts from the
 * pins' current types, checks the buffers and calls ConvertFrame. The subtype restrictions are
 * shared under restrictionLock_ and read afresh at each type check.
 */
#include "core/plugins/processing/pixconvert/colour_converter.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>

#include "common/debuglog.h"
#include "core/plugins/processing/pixconvert/colour_conversions.h"
#include "core/plugins/processing/pixconvert/colour_formats.h"
#include "mediakit/cpu_type.h"
#include "video/video_format.h"

namespace {

using pixconvert::FrameLayout;

// Each proposal row is offered twice, once per format type, so five rows would give positions 0 to
// 9.
constexpr int kLastPosition = 2 * pixconvert::kProposalRows - 1;

bool IsVideoInfo(const AM_MEDIA_TYPE& type) {
  return type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_VideoInfo2;
}

// Gives the magnitude, cut to what a LONG holds: -480 becomes 480 and 3000000000 becomes
// 2147483647. Callers can pass the negative height of a top-down frame.
LONG Clamped(LONGLONG value) { return static_cast<LONG>(std::min<LONGLONG>(std::llabs(value), 0x7FFFFFFF)); }

// The fields FORMAT_VideoInfo and FORMAT_VideoInfo2 share, at the same offsets.
const VIDEOINFOHEADER& CommonFieldsOf(const AM_MEDIA_TYPE& type) {
  return *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

// The input's picture aspect ratio when it states one, else its size reduced.
void AspectRatioOf(const AM_MEDIA_TYPE& input, const BITMAPINFOHEADER& header, DWORD* x, DWORD* y) {
  if (input.formattype == FORMAT_VideoInfo2) {
    const auto& info = *reinterpret_cast<const VIDEOINFOHEADER2*>(input.pbFormat);
    // A ratio with either part zero counts as not stated.
    if (info.dwPictAspectRatioX != 0 && info.dwPictAspectRatioY != 0) {
      *x = info.dwPictAspectRatioX;
      *y = info.dwPictAspectRatioY;
      return;
    }
  }
  const LONG width = Clamped(header.biWidth);
  const LONG height = Clamped(header.biHeight);
  // Reducing a zero size would give a ratio with a zero part, or a division by zero if both are
  // zero, so 4:3 stands in.
  if (width == 0 || height == 0) {
    *x = 4;
    *y = 3;
    return;
  }
  // 1920 x 1080 has the divisor 120 and gives 16:9; 720 x 576 has 144 and gives 5:4.
  const LONG divisor = std::gcd(width, height);
  *x = static_cast<DWORD>(width / divisor);
  *y = static_cast<DWORD>(height / divisor);
}

// The image size of a proposal: RGB24 rows are padded to 4 bytes, the
// others are |height x bits x width / 8|.
DWORD ProposedImageSize(const pixconvert::Proposal& row, LONG width, LONG height) {
  if (*row.subtype == MEDIASUBTYPE_RGB24) {
    return static_cast<DWORD>(Clamped(video::DibImageSize(24, std::abs(width), height)));
  }
  // The cast comes first so that the whole product is computed in 64 bits. For 1920 x 1080 at 12
  // bits this gives 3110400 bytes, whatever the height's sign.
  return static_cast<DWORD>(Clamped(static_cast<LONGLONG>(height) * row.bitCount * width / 8));
}

}  // namespace

CUnknown* CColourConverter::CreateInstance(IUnknown* outer, HRESULT* result) {
  orvaDbgLog(TRACE, 9, L"CColourConverter::CreateInstance");
  // Done before the filter exists, so it is in effect ahead of the first conversion.
  mediakit::UseAutomaticCpuType();
  auto* filter = new (std::nothrow) CColourConverter(outer);
  // The non-throwing new returns null when memory runs out, which is passed on together with the
  // error. On success the result is left as the caller set it.
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CColourConverter::CColourConverter(IUnknown* outer) : CTransformFilter(nullptr, outer, CLSID_OrvaColorConverter) {}

HRESULT CColourConverter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IOrvaColorConverter) return GetInterface(static_cast<IOrvaColorConverter*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CColourConverter::GetPin(int n) { return GetPinNamed(n, L"Input", L"Output"); }

// An unconnected pin yields GUID_NULL and E_FAIL, whatever error the pin itself gave. The local
// CMediaType frees the format block it received.
HRESULT CColourConverter::SubtypeOf(CBasePin* pin, GUID* subtype) {
  if (!subtype) return E_POINTER;
  CMediaType type;
  const HRESULT hr = pin->ConnectionMediaType(&type);
  *subtype = SUCCEEDED(hr) ? type.subtype : GUID_NULL;
  return SUCCEEDED(hr) ? S_OK : E_FAIL;
}

HRESULT CColourConverter::GetOutputSubtype(GUID* subtype) { return SubtypeOf(GetPin(1), subtype); }

HRESULT CColourConverter::GetInputSubtype(GUID* subtype) { return SubtypeOf(GetPin(0), subtype); }

// GUID_NULL lifts the restriction. A new value matters only to later type checks; an existing
// connection is not touched. A subtype the output does not support is stored all the same, and
// CheckSide then refuses every output type.
HRESULT CColourConverter::SetOutputSubtype(GUID subtype) {
  std::lock_guard guard(restrictionLock_);
  outputRestriction_ = subtype;
  return S_OK;
}

HRESULT CColourConverter::SetInputSubtype(GUID subtype) {
  std::lock_guard guard(restrictionLock_);
  inputRestriction_ = subtype;
  return S_OK;
}

HRESULT CColourConverter::CheckSide(const CMediaType* type, bool output) {
  GUID restriction;
  {
    // The restriction is copied so that the lock is not held during the checks below.
    std::lock_guard guard(restrictionLock_);
    restriction = output ? outputRestriction_ : inputRestriction_;
  }
  const bool supported =
      output ? pixconvert::IsOutputSubtype(type->subtype) : pixconvert::IsInputSubtype(type->subtype);
  if (type->majortype != MEDIATYPE_Video || (restriction != GUID_NULL && type->subtype != restriction) ||
      !type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER) || !supported) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Frames of a size their subtype cannot hold have no layout.
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(*type);
  if (header && !pixconvert::HasValidSize(type->subtype, header->biWidth, header->biHeight)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CColourConverter::CheckInputType(const CMediaType* in) {
  if (!in) return E_POINTER;
  return CheckSide(in, false);
}

HRESULT CColourConverter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!in || !out) return E_POINTER;
  // The input is checked again because SetInputSubtype may have changed its restriction since
  // CheckInputType ran.
  if (FAILED(CheckSide(in, false)) || FAILED(CheckSide(out, true))) return VFW_E_TYPE_NOT_ACCEPTED;
  const std::optional<FrameLayout> input = pixconvert::LayoutOf(*in);
  const std::optional<FrameLayout> output = pixconvert::LayoutOf(*out);
  if (!input || !output || in->bTemporalCompression || out->bTemporalCompression) return E_INVALIDARG;
  // FromPacked has no primitive for UYVY to RGB24, and equal subtypes leave nothing to convert.
  if ((in->subtype == MEDIASUBTYPE_UYVY && out->subtype == MEDIASUBTYPE_RGB24) || in->subtype == out->subtype) {
    return E_INVALIDARG;
  }
  // Every input pixel is written into the output's rows: it must be as high
  // and at least as wide (a wider output is a padded stride).
  if (output->height != input->height || output->width < input->width) return E_INVALIDARG;
  return S_OK;
}

// Even positions offer a row as VIDEOINFOHEADER2, odd ones as VIDEOINFOHEADER: position 5 is row 2
// with the older header. The size, frame rate and bit rates come from the input; the subtype, bit
// depth and compression come from the row.
HRESULT CColourConverter::GetMediaType(int position, CMediaType* type) {
  if (!type) return E_POINTER;
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  // A success code that ends the enumeration, unlike the error for a negative position.
  if (position > kLastPosition) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& input = m_pInput->CurrentMediaType();
  const BITMAPINFOHEADER* inputHeader = video::BitmapHeaderOf(input);
  if (!IsVideoInfo(input) || !inputHeader) return E_INVALIDARG;

  const pixconvert::Proposal& row = pixconvert::ProposalOf(position / 2);
  const bool videoInfo2 = position % 2 == 0;
  VIDEOINFOHEADER2 format{};  // the larger of the two; a VIDEOINFOHEADER is its first fields
  const VIDEOINFOHEADER& common = CommonFieldsOf(input);
  DWORD aspectX = 0;
  DWORD aspectY = 0;
  AspectRatioOf(input, *inputHeader, &aspectX, &aspectY);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = inputHeader->biWidth;
  header.biHeight = inputHeader->biHeight;
  header.biPlanes = row.planes;
  header.biBitCount = row.bitCount;
  header.biCompression = row.compression;
  header.biSizeImage = ProposedImageSize(row, header.biWidth, header.biHeight);
  // The two densities carry the pixel shape, as VIDEOINFOHEADER has no aspect ratio fields. For
  // 720 x 576 shown at 4:3 they are 720 x 3 = 2160 and 4 x 576 = 2304, so a pixel is 16:15,
  // slightly wider than high.
  header.biXPelsPerMeter = Clamped(static_cast<LONGLONG>(header.biWidth) * aspectY);
  header.biYPelsPerMeter = Clamped(static_cast<LONGLONG>(aspectX) * header.biHeight);
  format.dwBitRate = common.dwBitRate;
  format.dwBitErrorRate = common.dwBitErrorRate;
  format.AvgTimePerFrame = common.AvgTimePerFrame;

  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(row.subtype);
  type->SetTemporalCompression(FALSE);
  type->SetSampleSize(header.biSizeImage);
  if (videoInfo2) {
    format.dwPictAspectRatioX = aspectX;
    format.dwPictAspectRatioY = aspectY;
    format.bmiHeader = header;
    type->SetFormatType(&FORMAT_VideoInfo2);
    // SetFormat copies the block and returns null when it cannot allocate the copy.
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(VIDEOINFOHEADER2))) return E_OUTOFMEMORY;
  } else {
    VIDEOINFOHEADER info{};
    info.dwBitRate = format.dwBitRate;
    info.dwBitErrorRate = format.dwBitErrorRate;
    info.AvgTimePerFrame = format.AvgTimePerFrame;
    info.bmiHeader = header;
    type->SetFormatType(&FORMAT_VideoInfo);
    if (!type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(VIDEOINFOHEADER))) return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Asks for buffers that hold one frame of the connected output type, and keeps a larger count or
// alignment the caller already requested.
HRESULT CColourConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(m_pOutput->CurrentMediaType());
  if (!header) return E_FAIL;
  const LONGLONG bytes = video::DibImageSize(header->biBitCount, header->biWidth, header->biHeight);
  // cbBuffer is a LONG, so a larger frame cannot be requested.
  if (bytes > 0x7FFFFFFF) return E_FAIL;
  request->cbBuffer = static_cast<LONG>(bytes);
  request->cBuffers = std::max<LONG>(request->cBuffers, 1);
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked; a shorter buffer could not hold
  // the frame.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Only tests that the format is one GetMediaType and Transform can read. Nothing is stored here,
// as both take the types from the pins.
HRESULT CColourConverter::SetMediaType(PIN_DIRECTION, const CMediaType* type) {
  if (!type || !IsVideoInfo(*type) || !video::BitmapHeaderOf(*type)) return E_FAIL;
  return S_OK;
}

// A sample returns S_OK with a type only when the format changes at that sample. The returned type
// belongs to the caller, so it is copied for the pin and then freed.
void CColourConverter::TakeSampleTypes(IMediaSample* in, IMediaSample* out) {
  AM_MEDIA_TYPE* changed = nullptr;
  if (in->GetMediaType(&changed) == S_OK && changed) {
    const CMediaType type(*changed);
    m_pInput->SetMediaType(&type);
    DeleteMediaType(changed);
  }
  changed = nullptr;
  if (out->GetMediaType(&changed) == S_OK && changed) {
    const CMediaType type(*changed);
    m_pOutput->SetMediaType(&type);
    DeleteMediaType(changed);
  }
}

HRESULT CColourConverter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* inData = nullptr;
  BYTE* outData = nullptr;
  HRESULT hr = in->GetPointer(&inData);
  if (FAILED(hr)) return hr;
  hr = out->GetPointer(&outData);
  if (FAILED(hr)) return hr;
  // Must come before the pins' types are read below, because a changed type already describes the
  // frame in this very sample.
  TakeSampleTypes(in, out);

  const CMediaType& inType = m_pInput->CurrentMediaType();
  const CMediaType& outType = m_pOutput->CurrentMediaType();
  const BITMAPINFOHEADER* inHeader = video::BitmapHeaderOf(inType);
  const BITMAPINFOHEADER* outHeader = video::BitmapHeaderOf(outType);
  // S_FALSE makes the base class drop this sample and carry on with the stream, where an error
  // would be handed back to the upstream filter.
  if (!inHeader || !outHeader) return S_FALSE;
  const std::optional<FrameLayout> input = pixconvert::LayoutOf(inType);
  const std::optional<FrameLayout> output = pixconvert::LayoutOf(outType);
  // Used for the log line only; ConvertFrame finds the direction from the layouts itself.
  const bool flip = input && output && input->bottomUp != output->bottomUp;
  orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: %dx%d %d -> %dx%d %d, Flip=%d, Buffer %d/%d -> %d/%d",
             inHeader->biWidth, inHeader->biHeight, inHeader->biBitCount, outHeader->biWidth, outHeader->biHeight,
             outHeader->biBitCount, flip ? 1 : 0, in->GetActualDataLength(), in->GetSize(), out->GetActualDataLength(),
             out->GetSize());
  // CheckTransform tested the sizes for the types agreed on at connection, but a sample may have
  // brought a new one since.
  if (!input || !output || output->height != input->height || output->width < input->width) {
    orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: unknown color format");
    return S_FALSE;
  }
  // The input counts by the data it holds, the output by its capacity, as its data length is set
  // only at the end. A negative length becomes 0, since cast directly to size_t it would pass as a
  // huge buffer.
  const auto inBytes = static_cast<size_t>(std::max<LONG>(in->GetActualDataLength(), 0));
  const auto outBytes = static_cast<size_t>(std::max<LONG>(out->GetSize(), 0));
  if (inBytes < input->bytes || outBytes < output->bytes) {
    orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: frame of %Iu bytes from %Iu into %Iu dropped", output->bytes,
               inBytes, outBytes);
    return S_FALSE;
  }
  hr = pixconvert::ConvertFrame(*input, inData, *output, outData, images_);
  // Compared with S_OK so that the S_FALSE of an unknown pair also leaves here, before the output
  // is marked as filled.
  if (hr != S_OK) return hr;
  // The cast cannot overflow: the frame was found to fit in outBytes, which itself came from a
  // LONG.
  out->SetActualDataLength(static_cast<LONG>(output->bytes));
  orvaDbgLog(TRACE, 9, L"CColourConverter::Transform:- ok");
  return S_OK;
}
