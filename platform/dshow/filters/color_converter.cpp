/*
 * Converts uncompressed video frames from one pixel layout to another of the same size, under two
 * class ids that share all the code. The type checks settle which pairs are possible, and
 * SetMediaType then prepares the converter and the output byte count. DecideBufferSize and
 * Transform depend on that count, so the output type must be set before either runs.
 */
#include "dshow/filters/color_converter.h"

#include <array>
#include <new>

#include "strmbase/uuids.h"

namespace {

const std::array<GUID, 6> kOutputs = {MEDIASUBTYPE_I420, MEDIASUBTYPE_YUY2,  MEDIASUBTYPE_UYVY,
                                      MEDIASUBTYPE_YV12, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB24};

std::optional<video::FrameFormat> VideoFormatOf(const CMediaType* type) {
  if (type->majortype != MEDIATYPE_Video) return std::nullopt;
  return video::FrameFormatOf(*type);
}

}  // namespace

CUnknown* CColorConverter::CreateAviDecompressor(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CColorConverter(L"AVI Decompressor", outer, CLSID_AVIDec);
  if (!filter) *result = E_OUTOFMEMORY;
  return filter;
}

CUnknown* CColorConverter::CreateColorSpaceConverter(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CColorConverter(L"Color Space Converter", outer, CLSID_Colour);
  if (!filter) *result = E_OUTOFMEMORY;
  return filter;
}

CColorConverter::CColorConverter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : CTransformFilter(name, outer, clsid) {}

HRESULT CColorConverter::CheckInputType(const CMediaType* in) {
  const auto format = VideoFormatOf(in);
  return format && video::IsUncompressed(format->subtype) && format->width > 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColorConverter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  const auto from = VideoFormatOf(in);
  const auto to = VideoFormatOf(out);
  if (!from || !to || !video::CanConvert(from->subtype, to->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Only the size is compared, as nothing is scaled here; the row order may differ between the two
  // sides.
  return from->width == to->width && from->height == to->height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColorConverter::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position >= static_cast<int>(kOutputs.size())) return VFW_S_NO_MORE_ITEMS;
  auto format = VideoFormatOf(&m_pInput->CurrentMediaType());
  if (!format) return VFW_S_NO_MORE_ITEMS;
  // Starts from the input's format and swaps the subtype, so each offer keeps the input's size.
  // Position 1 gives YUY2; position 6 is past the end of the list.
  format->subtype = kOutputs[position];
  format->bottomUp = true;
  *type = video::VideoMediaType(*format);
  return S_OK;
}

HRESULT CColorConverter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  // An input type alone prepares nothing: the converter needs both ends, and the input is known by
  // the time the output is set.
  if (direction != PINDIR_OUTPUT) return S_OK;
  const auto from = VideoFormatOf(&m_pInput->CurrentMediaType());
  const auto to = VideoFormatOf(type);
  if (!from || !to || !converter_.Setup(*from, *to)) return VFW_E_TYPE_NOT_ACCEPTED;
  outputBytes_ = video::ImageSize(to->subtype, to->width, to->height);
  return S_OK;
}

HRESULT CColorConverter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (request->cBuffers < 2) request->cBuffers = 2;
  // Raises a small request but keeps a larger one: with outputBytes_ at 614,400, one buffer of
  // 1,000 bytes becomes two of 614,400.
  if (request->cbBuffer < outputBytes_) request->cbBuffer = outputBytes_;
  ALLOCATOR_PROPERTIES actual;
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than it was asked for, and Transform writes a whole frame into
  // each buffer.
  return actual.cbBuffer < outputBytes_ ? E_FAIL : S_OK;
}

HRESULT CColorConverter::Transform(IMediaSample* in, IMediaSample* out) {
  const auto from = VideoFormatOf(&m_pInput->CurrentMediaType());
  // The test keeps the converter from reading past the valid data; S_FALSE tells the base class
  // not to deliver the output sample.
  if (!from || in->GetActualDataLength() < video::ImageSize(from->subtype, from->width, from->height)) {
    return S_FALSE;  // a short frame is dropped
  }
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  in->GetPointer(&source);
  out->GetPointer(&target);
  converter_.Convert(source, target);
  out->SetActualDataLength(outputBytes_);
  return S_OK;
}
