/*
 * Resizes frames with IPP primitives, painting the margins around the picture black beforehand.
 * Both sides must be described through SetInput and SetOutput, which store the layouts and
 * allocate the two scratch buffers, before Scale accepts a frame. Scale checks geometry, formats
 * and buffer lengths, then branches on the input kind; unless the frame can be copied as it is,
 * the branch asks Place for factors and corners and runs the resize. Successive calls share the
 * scratch buffers and images_, so calls must not overlap.
 */
#include "core/plugins/processing/framescale/frame_scaler.h"

#include <algorithm>
#include <cstring>

#include "common/debuglog.h"
#include "core/plugins/processing/framescale/deinterlace.h"
#include "mediakit/ipp_image.h"

namespace framescale {
namespace {

// Black: luma 0 and chroma 0x7F in the planes, 0x80008000 (Y 0, chroma 0x80) in YUY2 order.
constexpr Ipp8u kPlanarBlackLuma = 0;
constexpr Ipp8u kPlanarBlackChroma = 0x7F;
constexpr Ipp32s kPackedBlack = static_cast<Ipp32s>(0x80008000u);

// A work buffer: 3 bytes a pixel, rows padded by 96 pixels.
std::size_t BufferBytes(int width, int height) { return static_cast<std::size_t>(width + 96) * height * 3; }

// IPP reports errors as negative statuses and warnings as positive ones, so warnings pass without
// a log line.
void LogFailure(const wchar_t* step, IppStatus status) {
  if (status < 0) orvaDbgLog(ERROR, 3, L"CResizer::Transform: %s failed: %d", step, status);
}

// byteInRow is in bytes, so callers multiply columns by the pixel size. A negative rowBytes walks
// a bottom-up frame, hence the signed, pointer-wide product.
Ipp8u* At(BYTE* plane, int rowBytes, int row, int byteInRow) {
  return plane + static_cast<std::ptrdiff_t>(row) * rowBytes + byteInRow;
}

// The part of a plane a resize writes: from its corner, the scaled source
// region (what lies of it inside the plane), as the primitives round it.
struct Area {
  int x, y, width, height;
};

// Rounds halves up: 101 pixels at 0.5 give 50.5 and so 51.
int Scaled(int pixels, double factor) { return static_cast<int>(pixels * factor + 0.5); }

// The source size passed in is what remains right of and below the source corner. The minimum
// keeps the area inside the plane: 720 columns at 0.5 are 360, cut to 352 in a plane that wide.
Area Written(int dstX, int dstY, int planeWidth, int planeHeight, int srcWidth, int srcHeight, double xFactor,
             double yFactor) {
  return {dstX, dstY, std::min(planeWidth - dstX, Scaled(srcWidth, xFactor)),
          std::min(planeHeight - dstY, Scaled(srcHeight, yFactor))};
}

// Sets the pixels of a plane outside `picture` to black: `pixelBytes` bytes
// of `value` a pixel, or (pixelBytes 2) 0x80008000 a pixel pair; so an
// output buffer used before shows none of its old bytes.
void FillOutside(BYTE* plane, int rowBytes, int width, int height, Area picture, int pixelBytes, Ipp8u value) {
  const auto fill = [&](int row, int from, int to) {
    // One 32-bit value covers two pixels that share their chroma, so an odd start moves up to the
    // next pair.
    if (pixelBytes == 2) from += from % 2;  // whole pixel pairs
    if (to <= from) return;
    BYTE* start = At(plane, rowBytes, row, from * pixelBytes);
    if (pixelBytes == 2) {
      ippsSet_32s(kPackedBlack, reinterpret_cast<Ipp32s*>(start), (to - from) / 2);
    } else {
      std::memset(start, value, static_cast<std::size_t>(to - from) * pixelBytes);
    }
  };
  for (int row = 0; row < height; ++row) {
    if (row < picture.y || row >= picture.y + picture.height) {
      fill(row, 0, width);
    } else {
      fill(row, 0, picture.x);
      fill(row, picture.x + picture.width, width);
    }
  }
}

}  // namespace

// The old block is freed before the new one is requested, so both never exist side by side. With
// nothrow a failed allocation leaves the pointer empty, and Scale then drops frames.
bool FrameScaler::Reallocate(Block* block, std::size_t bytes) {
  block->reset();
  block->reset(static_cast<BYTE*>(::operator new[](bytes, std::align_val_t{16}, std::nothrow)));
  return *block != nullptr;
}

// Subtype and layout are stored even when the allocation fails; the empty buffer keeps Scale from
// using them. The buffer is allocated for each input, since a deinterlace mode can be set at a
// later frame.
bool FrameScaler::SetInput(const GUID& subtype, int width, int height) {
  inSubtype_ = subtype;
  in_ = InputLayout(KindOf(subtype), width, height);
  return Reallocate(&inputCopy_, BufferBytes(width, height));
}

bool FrameScaler::SetOutput(const GUID& subtype, int width, int height) {
  outSubtype_ = subtype;
  out_ = OutputLayout(KindOf(subtype), width, height);
  return Reallocate(&work_, BufferBytes(width, height));
}

Placement FrameScaler::Place(const ResizeSettings& s) const {
  return PlacePicture(in_.kind, in_.width, in_.height, out_.width, out_.height, s.mode, s.regionLeft, s.regionTop);
}

HRESULT FrameScaler::Scale(const BYTE* in, std::size_t inBytes, BYTE* out, std::size_t outBytes,
                           const ResizeSettings& settings) {
  if (!inputCopy_ || !work_) {
    orvaDbgLog(ERROR, 1, L"CResizer::Transform: no frame geometry yet, frame dropped");
    return S_FALSE;
  }
  // Only planar input is converted on the way out. Packed and RGB24 frames are resized in their
  // own format, so UYVY into YUY2 is dropped here.
  if (in_.kind != FrameKind::kPlanar && outSubtype_ != inSubtype_) {
    orvaDbgLog(ERROR, 1, L"CResizer::Transform: no path from this input to this output, frame dropped");
    return S_FALSE;
  }
  // Checked before the first byte is touched, because the resize paths do no length checks of
  // their own.
  if (inBytes < in_.bytes || outBytes < out_.bytes) {
    orvaDbgLog(ERROR, 1, L"CResizer::Transform: frame of %Iu bytes into %Iu: buffers of %Iu and %Iu bytes, dropped",
               in_.bytes, out_.bytes, inBytes, outBytes);
    return S_FALSE;
  }
  const int interpolation = EffectiveInterpolation(settings.interpolation);
  switch (in_.kind) {
    case FrameKind::kPlanar: ScalePlanar(in, out, settings, interpolation); break;
    case FrameKind::kPacked: ScalePacked(in, out, settings, interpolation); break;
    case FrameKind::kRgb24: ScaleRgb24(in, out, settings, interpolation); break;
  }
  return S_OK;
}

// The copy has the input's offsets and strides, so callers go on using in_ for whichever pointer
// they hold. Its content lasts until the next frame or SetInput replaces it.
const BYTE* FrameScaler::Deinterlaced(const BYTE* in, int mode) {
  BYTE* copy = inputCopy_.get();
  if (in_.kind == FrameKind::kRgb24) {
    // Fields are picture rows: a bottom-up frame is walked from its last row.
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(in_.height - 1) * in_.rowBytes;
    // Negative steps make row 0 the top picture row, which is stored last. Counted from the other
    // end, the two fields of an even-height frame would change places.
    DeinterlacePlane(in + last, -in_.rowBytes, copy + last, -in_.rowBytes, in_.rowBytes, in_.height, mode);
    return copy;
  }
  DeinterlacePlane(in, in_.rowBytes, copy, in_.rowBytes, in_.rowBytes, in_.height, mode);
  if (in_.kind == FrameKind::kPlanar) {
    for (const std::size_t plane : in_.chroma) {
      DeinterlacePlane(in + plane, in_.chromaRowBytes, copy + plane, in_.chromaRowBytes, in_.chromaRowBytes,
                       in_.chromaRows, mode);
    }
  }
  return copy;
}

void FrameScaler::ScalePlanar(const BYTE* in, BYTE* out, const ResizeSettings& s, int interpolation) {
  const bool planarOutput = out_.kind == FrameKind::kPlanar;
  // A planar output is written straight into the caller's buffer. For a packed one the same code
  // fills work_ as separate planes, and the last step interleaves them.
  const FrameLayout dst = planarOutput ? out_ : WorkLayout(out_.width, out_.height);
  BYTE* dest = planarOutput ? out : work_.get();
  const BYTE* src = s.deinterlaceMode != 0 ? Deinterlaced(in, s.deinterlaceMode) : in;
  const int W = in_.width;
  const int H = in_.height;
  orvaDbgLog(TRACE, 9, L"CResizer::Transform: Resolution %dx%d - %dx%d", W, H, dst.width, dst.height);
  const Placement p = Place(s);
  FillOutside(dest, dst.rowBytes, dst.width, dst.height,
              Written(p.dstX, p.dstY, dst.width, dst.height, W - p.srcX, H - p.srcY, p.xFactor, p.yFactor), 1,
              kPlanarBlackLuma);
  // A 4:2:2 work buffer has a chroma row for every luma row.
  const double chromaYFactor = planarOutput ? p.yFactor : 2 * p.yFactor;
  const int chromaDstY = planarOutput ? p.chromaDstY : p.dstY;
  const Area chromaPicture =
      Written(p.chromaDstX, chromaDstY, dst.chromaWidth, dst.chromaRows, in_.chromaWidth - p.chromaSrcX,
              in_.chromaRows - p.chromaSrcY, p.xFactor, chromaYFactor);
  // Chroma is exchanged only by picking the source pointers; sizes and steps need no change, as
  // both chroma planes have the same dimensions.
  const Ipp8u* from[3] = {src, src + in_.chroma[s.swapUV ? 1 : 0], src + in_.chroma[s.swapUV ? 0 : 1]};
  const IppiSize fromSize[3] = {{W, H}, {in_.chromaWidth, in_.chromaRows}, {in_.chromaWidth, in_.chromaRows}};
  const int fromStep[3] = {in_.rowBytes, in_.chromaRowBytes, in_.chromaRowBytes};
  const IppiRect chromaRegion{p.chromaSrcX, p.chromaSrcY, in_.chromaWidth, in_.chromaRows};
  const IppiRect region[3] = {{p.srcX, p.srcY, W, H}, chromaRegion, chromaRegion};
  Ipp8u* to[3] = {At(dest, dst.rowBytes, p.dstY, p.dstX), nullptr, nullptr};
  const int toStep[3] = {dst.rowBytes, dst.chromaRowBytes, dst.chromaRowBytes};
  // The room from the picture's corner to the plane's edge, which bounds what the primitive may
  // write.
  const IppiSize chromaSize{dst.chromaWidth - p.chromaDstX, dst.chromaRows - chromaDstY};
  const IppiSize toSize[3] = {{dst.width - p.dstX, dst.height - p.dstY}, chromaSize, chromaSize};
  for (int plane = 0; plane < 2; ++plane) {
    FillOutside(dest + dst.chroma[plane], dst.chromaRowBytes, dst.chromaWidth, dst.chromaRows, chromaPicture, 1,
                kPlanarBlackChroma);
    to[plane + 1] = At(dest + dst.chroma[plane], dst.chromaRowBytes, chromaDstY, p.chromaDstX);
  }
  if (planarOutput) {
    // The three planes in one pass where the chroma regions are the luma's halves.
    LogFailure(L"planes", ippiResizeYUV420_8u_P3R(from, fromSize, fromStep, region, to, toStep, toSize, p.xFactor,
                                                  p.yFactor, interpolation, images_));
    return;
  }
  LogFailure(L"luma", ippiResize_8u_C1R(from[0], fromSize[0], fromStep[0], region[0], to[0], toStep[0], toSize[0],
                                        p.xFactor, p.yFactor, interpolation, images_));
  for (int plane = 1; plane < 3; ++plane) {
    LogFailure(L"chroma",
               ippiResize_8u_C1R(from[plane], fromSize[plane], fromStep[plane], region[plane], to[plane], toStep[plane],
                                 toSize[plane], p.xFactor, chromaYFactor, interpolation, images_));
  }
  // The work buffer holds Y, U, V: packed into the output's byte order.
  const Ipp8u* planes[3] = {dest, dest + dst.chroma[0], dest + dst.chroma[1]};
  const int steps[3] = {dst.rowBytes, dst.chromaRowBytes, dst.chromaRowBytes};
  const IppiSize size{out_.width, out_.height};
  // The packing covers the whole frame, so the black margins of the work planes reach the output
  // as well.
  LogFailure(L"packing", outSubtype_ == MEDIASUBTYPE_YUY2
                             ? ippiYCbCr422_8u_P3C2R(planes, steps, out, out_.rowBytes, size)
                             : ippiYCbCr422ToCbYCr422_8u_P3C2R(planes, steps, out, out_.rowBytes, size));
}

void FrameScaler::ScalePacked(const BYTE* in, BYTE* out, const ResizeSettings& s, int interpolation) {
  const int W = in_.width;
  const int H = in_.height;
  const int w = out_.width;
  const int h = out_.height;
  // At equal size each placement mode comes down to factor 1 with all corners at 0, and Scale has
  // made sure that the subtypes match, so a plain copy gives the same picture.
  if (W == w && H == h) {
    std::memcpy(out, in, out_.bytes);
    return;
  }
  orvaDbgLog(TRACE, 9, L"CResizer::TransformPackedYUV16 %dx%d - %dx%d", W, H, w, h);
  const Placement p = Place(s);
  // Whole pixel pairs of the source region are scaled.
  FillOutside(out, out_.rowBytes, w, h,
              Written(p.dstX, p.dstY, w, h, (W - p.srcX) & ~1, H - p.srcY, p.xFactor, p.yFactor), 2, 0);
  // UYVY and HDYC are scaled in YUY2 order: swapped into the copy buffer, and back in the output.
  const bool swapped = inSubtype_ != MEDIASUBTYPE_YUY2;
  const BYTE* src = in;
  if (swapped) {
    // Exchanging the two bytes of each 16-bit word turns U Y V Y into Y U Y V. There is one word a
    // pixel, hence the count W * H.
    ippsSwapBytes_16u(reinterpret_cast<const Ipp16u*>(in), reinterpret_cast<Ipp16u*>(inputCopy_.get()), W * H);
    src = inputCopy_.get();
  }
  const IppStatus status = ippiResizeYUV422_8u_C2R(
      src, {W, H}, in_.rowBytes, {p.srcX, p.srcY, W, H}, At(out, out_.rowBytes, p.dstY, 2 * p.dstX), out_.rowBytes,
      {w - p.dstX, h - p.dstY}, p.xFactor, p.yFactor, interpolation, images_);
  // Must come after both the fill and the resize and cover the full frame: the margins were
  // written in YUY2 order too, as bytes 00 80 00 80, and become 80 00 80 00 here.
  if (swapped) ippsSwapBytes_16u_I(reinterpret_cast<Ipp16u*>(out), w * h);
  orvaDbgLog(CUSTOM1, 9,
             L"CResizer::TransformPackedYUV16: Src %dx%d Dst %dx%d Roi %d,%d,%d,%d Stride %d Factor %I64fx%I64f "
             L"Result %d",
             W, H, w, h, p.srcX, p.srcY, W, H, w, p.xFactor, p.yFactor, status);
  LogFailure(L"packed resize", status);
}

void FrameScaler::ScaleRgb24(const BYTE* in, BYTE* out, const ResizeSettings& s, int interpolation) {
  const int W = in_.width;
  const int H = in_.height;
  const int w = out_.width;
  const int h = out_.height;
  const BYTE* src = s.deinterlaceMode != 0 ? Deinterlaced(in, s.deinterlaceMode) : in;
  orvaDbgLog(TRACE, 9, L"CResizer::TransformRGB24 %dx%d - %dx%d", W, H, w, h);
  const Placement p = Place(s);
  // Both frames are bottom-up: the primitive walks them from their top rows.
  const BYTE* srcTop = src + static_cast<std::ptrdiff_t>(H - 1) * in_.rowBytes;
  BYTE* dstTop = out + static_cast<std::ptrdiff_t>(h - 1) * out_.rowBytes;
  FillOutside(dstTop, -out_.rowBytes, w, h, Written(p.dstX, p.dstY, w, h, W - p.srcX, H - p.srcY, p.xFactor, p.yFactor),
              3, 0);
  // Going down dstY picture rows means going back in memory, so the destination corner subtracts
  // its rows and then adds 3 bytes a column.
  const IppStatus status =
      ippiResize_8u_C3R(srcTop, {W, H}, -in_.rowBytes, {p.srcX, p.srcY, W, H},
                        dstTop - static_cast<std::ptrdiff_t>(p.dstY) * out_.rowBytes + 3 * p.dstX, -out_.rowBytes,
                        {w - p.dstX, h - p.dstY}, p.xFactor, p.yFactor, interpolation, images_);
  orvaDbgLog(CUSTOM1, 9,
             L"CResizer::TransformRGB24: Src %dx%d Dst %dx%d Roi %d,%d,%d,%d Stride %d Factor %I64fx%I64f Result %d", W,
             H, w, h, p.srcX, p.srcY, W, H, w, p.xFactor, p.yFactor, status);
  LogFailure(L"RGB24 resize", status);
}

}  // namespace framescale
