// The byte moves of the image primitives: copies, fills, the mirror about
// the horizontal axis, 16-bit byte swaps and the packed 4:2:2 reorders
// (libyuv's byte shuffle, four bytes at a time).
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mediakit/ipp_checks.h"
#include "mediakit/ipp_image.h"

namespace {

using mediakit::CheckRegion;
using mediakit::CheckRegions;

// Byte orders of the 4-byte groups (two pixels) of the packed 4:2:2 reorders,
// repeated for libyuv's 16-byte shuffle mask.
constexpr Ipp8u kExchangePairs[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
// Exchanges bytes 1 and 3 of each group and leaves the two luma bytes in place, so Y0 V Y1 U
// becomes Y0 U Y1 V. Applying it twice restores the input.
constexpr Ipp8u kExchangeChroma[16] = {0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13};

// Treats two 2-byte pixels as one 4-byte ARGB pixel, which is the unit libyuv's shuffle counts in.
// A row 640 pixels wide is therefore 320 units, or 1280 bytes. The mask must keep every byte
// inside its own group of four.
IppStatus Shuffle(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize, const Ipp8u* mask) {
  if (const IppStatus status = CheckRegion(pSrc, srcStep, pDst, dstStep, roiSize, 2); status != ippStsNoErr) {
    return status;
  }
  // An odd width would end in half a group, and the halved count below would silently leave out
  // the last pixel.
  if (roiSize.width % 2 != 0) return ippStsSizeErr;
  libyuv::ARGBShuffle(pSrc, srcStep, pDst, dstStep, mask, roiSize.width / 2, roiSize.height);
  return ippStsNoErr;
}

using PackPlanes = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int);

// Here the planes come in the order Y, U, V, unlike the Y, V, U of the 4:2:0 conversions. `pack`
// decides the byte order of the result; both functions passed in take the same arguments.
IppStatus Pack422(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep, IppiSize roiSize,
                  PackPlanes pack) {
  if (!pSrc) return ippStsNullPtrErr;
  if (const IppStatus status = CheckRegions(pSrc[0], srcStep[0], 1, pDst, dstStep, 2, roiSize); status != ippStsNoErr) {
    return status;
  }
  if (roiSize.width % 2 != 0) return ippStsSizeErr;
  // 4:2:2 halves chroma across but not down. For a width of 640, the luma step must hold 640
  // bytes, each chroma step 320 and the destination step 1280.
  const IppiSize chroma{roiSize.width / 2, roiSize.height};
  // The destination is passed again only because CheckRegion takes a pair of images. It has
  // already met the stricter demand of two bytes per pixel at full width, so what can fail here is
  // a chroma plane.
  for (int p = 1; p < 3; ++p) {
    if (const IppStatus status = CheckRegion(pSrc[p], srcStep[p], pDst, dstStep, chroma, 1); status != ippStsNoErr) {
      return status;
    }
  }
  pack(pSrc[0], srcStep[0], pSrc[1], srcStep[1], pSrc[2], srcStep[2], pDst, dstStep, roiSize.width, roiSize.height);
  return ippStsNoErr;
}

}  // namespace

// Since this is a memcpy, the two ranges must not overlap.
IppStatus ippsCopy_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::memcpy(pDst, pSrc, static_cast<size_t>(len));
  return ippStsNoErr;
}

// Copies row by row, so the padding between rows is neither read nor written and either step may
// be negative. ippiMirror_8u_C1R depends on the latter.
IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (const IppStatus status = CheckRegion(pSrc, srcStep, pDst, dstStep, roiSize, 1); status != ippStsNoErr) {
    return status;
  }
  for (int y = 0; y < roiSize.height; ++y) {
    // The row offset is computed in ptrdiff_t because y * step as a plain int could overflow on a
    // large image.
    std::memcpy(pDst + static_cast<ptrdiff_t>(y) * dstStep, pSrc + static_cast<ptrdiff_t>(y) * srcStep,
                static_cast<size_t>(roiSize.width));
  }
  return ippStsNoErr;
}

IppStatus ippiCopy_8u_AC4C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  // The two sides need different steps: a 640-pixel row takes at least 2560 bytes in the source
  // and 1920 in the destination.
  if (const IppStatus status = mediakit::CheckRegions(pSrc, srcStep, 4, pDst, dstStep, 3, roiSize);
      status != ippStsNoErr) {
    return status;
  }
  libyuv::ARGBToRGB24(pSrc, srcStep, pDst, dstStep, roiSize.width, roiSize.height);
  return ippStsNoErr;
}

IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len) {
  if (!pDst) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::memset(pDst, val, static_cast<size_t>(len));
  return ippStsNoErr;
}

// `len` counts 32-bit elements, not bytes, as fill_n does.
IppStatus ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len) {
  if (!pDst) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::fill_n(pDst, len, val);
  return ippStsNoErr;
}

IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  // A fill has no source, so the destination stands in for both images of the shared check.
  if (const IppStatus status = CheckRegion(pDst, dstStep, pDst, dstStep, roiSize, 1); status != ippStsNoErr) {
    return status;
  }
  for (int y = 0; y < roiSize.height; ++y) {
    std::memset(pDst + static_cast<ptrdiff_t>(y) * dstStep, value, static_cast<size_t>(roiSize.width));
  }
  return ippStsNoErr;
}

IppStatus ippiSet_8u_C4CR(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  if (!pDst) return ippStsNullPtrErr;
  if (roiSize.width <= 0 || roiSize.height <= 0) return ippStsSizeErr;
  // The channel's last byte in a row is 4 x (width - 1) bytes on.
  if (!mediakit::StepHolds(dstStep, 4 * (roiSize.width - 1) + 1, 1)) return ippStsStepErr;
  for (int y = 0; y < roiSize.height; ++y) {
    Ipp8u* row = pDst + static_cast<ptrdiff_t>(y) * dstStep;
    // Touches every fourth byte only; the other three channels keep their values.
    for (int x = 0; x < roiSize.width; ++x) row[4 * x] = value;
  }
  return ippStsNoErr;
}

// Flips by reading the source from its last row upwards while the destination is written in its
// normal order. The axis is checked first, so an unsupported one is reported even when the
// pointers are null. Source and destination must be separate images; ippiMirror_8u_C1IR handles
// the in-place case.
IppStatus ippiMirror_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAxis flip) {
  if (flip != ippAxsHorizontal) return ippStsMirrorFlipErr;
  if (const IppStatus status = CheckRegion(pSrc, srcStep, pDst, dstStep, roiSize, 1); status != ippStsNoErr) {
    return status;
  }
  // With 480 rows and a step of 640 the copy starts at byte 306560 (479 x 640) and moves back 640
  // bytes per row. If srcStep is already negative, the same arithmetic yields the lowest address
  // and a positive step.
  const Ipp8u* lastRow = pSrc + static_cast<ptrdiff_t>(roiSize.height - 1) * srcStep;
  return ippiCopy_8u_C1R(lastRow, -srcStep, pDst, dstStep, roiSize);
}

IppStatus ippiMirror_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip) {
  if (flip != ippAxsHorizontal) return ippStsMirrorFlipErr;
  if (const IppStatus status = CheckRegion(pSrcDst, srcDstStep, pSrcDst, srcDstStep, roiSize, 1);
      status != ippStsNoErr) {
    return status;
  }
  // Swaps rows from both ends towards the middle. With 5 rows it exchanges 0 with 4 and 1 with 3,
  // and row 2 stays where it is; a single row needs no swap.
  for (int top = 0, bottom = roiSize.height - 1; top < bottom; ++top, --bottom) {
    Ipp8u* a = pSrcDst + static_cast<ptrdiff_t>(top) * srcDstStep;
    Ipp8u* b = pSrcDst + static_cast<ptrdiff_t>(bottom) * srcDstStep;
    std::swap_ranges(a, a + roiSize.width, b);
  }
  return ippStsNoErr;
}

// `len` counts 16-bit values. Two of them form one 4-byte group for the shuffle, and an odd last
// value is swapped by hand.
IppStatus ippsSwapBytes_16u(const Ipp16u* pSrc, Ipp16u* pDst, int len) {
  if (!pSrc || !pDst) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  const int pairs = len / 2;
  if (pairs > 0) {
    // Everything is handled as a single row, so the steps of 0 never come into play.
    libyuv::ARGBShuffle(reinterpret_cast<const Ipp8u*>(pSrc), 0, reinterpret_cast<Ipp8u*>(pDst), 0, kExchangePairs,
                        pairs, 1);
  }
  // For a `len` of 5 the shuffle covers values 0 to 3 and this line value 4: 0x1234 becomes
  // 0x3412, the cast dropping the bits above 16. The shuffle has not written this value, so the
  // line also works in place.
  if (len % 2 != 0) pDst[len - 1] = static_cast<Ipp16u>((pSrc[len - 1] >> 8) | (pSrc[len - 1] << 8));
  return ippStsNoErr;
}

// In-place use is possible because the mask moves no byte out of its own 4-byte group.
IppStatus ippsSwapBytes_16u_I(Ipp16u* pSrcDst, int len) { return ippsSwapBytes_16u(pSrcDst, pSrcDst, len); }

IppStatus ippiYCbCr422ToCbYCr422_8u_C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Shuffle(pSrc, srcStep, pDst, dstStep, roiSize, kExchangePairs);
}

// The same mask serves both directions: exchanging neighbouring bytes turns Y0 U Y1 V into U Y0 V
// Y1 and back again.
IppStatus ippiCbYCr422ToYCbCr422_8u_C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Shuffle(pSrc, srcStep, pDst, dstStep, roiSize, kExchangePairs);
}

IppStatus ippiYCrCb422ToYCbCr422_8u_C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize) {
  return Shuffle(pSrc, srcStep, pDst, dstStep, roiSize, kExchangeChroma);
}

IppStatus ippiYCbCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                IppiSize roiSize) {
  return Pack422(pSrc, srcStep, pDst, dstStep, roiSize, libyuv::I422ToYUY2);
}

IppStatus ippiYCbCr422ToCbYCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize) {
  return Pack422(pSrc, srcStep, pDst, dstStep, roiSize, libyuv::I422ToUYVY);
}
