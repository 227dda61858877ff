/*
 * Maps subtypes to colour formats and fits each sample into a picture. RgbStride decides the path:
 * a stride of 0 means YUV, which is used in place, while RGB with a positive bitmap height is
 * copied with its rows reversed. An in-place picture points into the caller's sample, so that
 * memory must outlive its use.
 */
#include "core/plugins/encoders/videoencoder/source_picture.h"

#include <cstring>

#include "strmbase/uuids.h"

namespace {

struct SubtypeFormat {
  const GUID* subtype;
  UMC::ColorFormat format;
};

const SubtypeFormat kSubtypeFormats[] = {
    {&MEDIASUBTYPE_RGB32, UMC::RGB32},   {&MEDIASUBTYPE_ARGB32, UMC::RGB32}, {&MEDIASUBTYPE_RGB24, UMC::RGB24},
    {&MEDIASUBTYPE_RGB565, UMC::RGB565}, {&MEDIASUBTYPE_YV12, UMC::YV12},    {&MEDIASUBTYPE_I420, UMC::YUV420},
    {&MEDIASUBTYPE_IYUV, UMC::YUV420},   {&MEDIASUBTYPE_NV12, UMC::NV12},    {&MEDIASUBTYPE_UYVY, UMC::UYVY},
    {&MEDIASUBTYPE_HDYC, UMC::UYVY},     {&MEDIASUBTYPE_YUY2, UMC::YUY2},
};

int BytesPerPixel(UMC::ColorFormat format) {
  switch (format) {
    case UMC::RGB32: return 4;
    case UMC::RGB24: return 3;
    case UMC::RGB565: return 2;
    default: return 0;
  }
}

// The picture's planes described for its format and size (buffer untouched when it already fits).
void Describe(UMC::VideoData* picture, const InputLayout& layout) {
  if (picture->GetWidth() != layout.width || picture->GetHeight() != layout.height ||
      picture->GetColorFormat() != layout.format || picture->GetNumPlanes() == 0) {
    picture->Init(layout.width, layout.height, layout.format);
  }
}

}  // namespace

int ColorFormatOfSubtype(const GUID& subtype) {
  for (const SubtypeFormat& entry : kSubtypeFormats) {
    if (*entry.subtype == subtype) return entry.format;
  }
  return -1;
}

size_t RgbStride(const InputLayout& layout) {
  const size_t pixels = static_cast<size_t>(layout.width) * BytesPerPixel(layout.format);
  if (pixels == 0 || layout.height <= 0) return pixels;
  // Five RGB24 pixels take 15 bytes; an image size of 64 over 4 rows gives a stride of 16. An
  // image size of 0 falls back to 15.
  const size_t fromImage = layout.imageSize / static_cast<size_t>(layout.height);
  return fromImage > pixels ? fromImage : pixels;
}

SourcePicture PrepareSourcePicture(BYTE* data, size_t length, const InputLayout& layout, UMC::VideoData* picture) {
  const size_t stride = RgbStride(layout);
  const bool bottomUp = stride > 0 && layout.bitmapHeight > 0;
  if (stride > 0 && length < stride * static_cast<size_t>(layout.height)) return SourcePicture::kShortSample;
  if (!bottomUp) {
    // Measures on a scratch description, padding included, so a short sample is refused before the
    // caller's picture changes.
    UMC::VideoData described;
    described.Init(layout.width, layout.height, layout.format);
    if (stride > 0) described.SetPlanePitch(0, stride);
    if (length < described.GetMappedSize()) return SourcePicture::kShortSample;
    Describe(picture, layout);
    picture->SetBufferPointer(data, length);
    if (stride > 0) picture->SetPlanePitch(0, stride);
    return SourcePicture::kInPlace;
  }
  Describe(picture, layout);
  // After an in-place sample the picture has no buffer of its own, and the rows need one to be
  // copied into.
  if (!picture->OwnsBuffer()) picture->Alloc();
  const UMC::VideoPlane& plane = picture->Plane(0);
  const size_t rowBytes = plane.RowBytes();
  for (int y = 0; y < layout.height; ++y) {
    // With 4 rows and a stride of 16, target row 0 reads from offset 48. Only the pixel bytes are
    // copied, not the source padding.
    std::memcpy(plane.data + y * plane.pitch, data + (layout.height - 1 - y) * stride, rowBytes);
  }
  picture->SetDataSize(picture->GetMappedSize());
  return SourcePicture::kTurned;
}
