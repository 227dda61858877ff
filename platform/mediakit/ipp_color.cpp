// The colour conversions of the image primitives: each describes its two
// images as pictures and hands them to ConvertPicture.
#include "mediakit/image_convert.h"
#include "mediakit/ipp_checks.h"
#include "mediakit/ipp_image.h"

namespace {

using mediakit::ImageContext;
using mediakit::Picture;
using L = mediakit::PixelLayout;

// Describes an image that lives in one block of memory. Only entry 0 of the plane arrays is
// filled, so the layouts with more planes add their other entries afterwards, as ThreePlanes and
// Nv12 do. The const_cast is needed because a Picture serves for sources and destinations alike;
// the wrappers below pass pointers to const data only as the `in` picture of Convert.
Picture OnePlane(L layout, const Ipp8u* data, int step, IppiSize roi) {
  Picture picture;
  picture.layout = layout;
  picture.width = roi.width;
  picture.height = roi.height;
  picture.data[0] = const_cast<Ipp8u*>(data);
  picture.step[0] = step;
  return picture;
}

// Planes keep the caller's order, Y then V then U, which is what kYvuPlanes stands for; nothing is
// reordered here. The region is the luma size, also for the two chroma planes.
Picture ThreePlanes(const Ipp8u* const data[3], const int step[3], IppiSize roi) {
  // Starting from a null first plane lets a missing pointer or step array be reported without an
  // error path here: the early return leaves data[0] null, and CheckPicture in Convert then
  // answers ippStsNullPtrErr, unless the size is refused first.
  Picture picture = OnePlane(L::kYvuPlanes, nullptr, 0, roi);
  if (!data || !step) return picture;
  for (int p = 0; p < 3; ++p) {
    picture.data[p] = const_cast<Ipp8u*>(data[p]);
    picture.step[p] = step[p];
  }
  return picture;
}

// Luma goes in as plane 0 and the interleaved U, V pairs as plane 1. Each has its own step, so the
// two need not be adjacent in memory or share a row pitch.
Picture Nv12(Ipp8u* y, int yStep, Ipp8u* uv, int uvStep, IppiSize roi) {
  Picture picture = OnePlane(L::kNv12, y, yStep, roi);
  picture.data[1] = uv;
  picture.step[1] = uvStep;
  return picture;
}

// The common path of the conversions below. Both pictures are built from the same region, so their
// sizes agree by construction. `alpha` matters to the four-channel BGR targets, whose wrappers
// pass it; the others leave it at 0.
IppStatus Convert(const Picture& in, const Picture& out, ImageContext& context, Ipp8u alpha = 0) {
  // Both checks come before the conversion, so a bad argument leaves the destination untouched.
  // The source is checked first and its error wins when both are bad. Parity follows the layouts:
  // 640 x 481 passes for YUY2 to BGR, but for YUY2 to NV12 the second check returns ippStsSizeErr
  // because 4:2:0 needs an even height.
  if (const IppStatus status = mediakit::CheckPicture(in); status != ippStsNoErr) return status;
  if (const IppStatus status = mediakit::CheckPicture(out); status != ippStsNoErr) return status;
  return mediakit::ConvertPicture(in, out, alpha, context);
}

}  // namespace

// The packed source asks only for an even width; the even height comes from the check of the
// three-plane destination. pDst and dstStep are indexed Y, V, U.
IppStatus ippiYCbCr422ToYCrCb420_8u_C2P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                          IppiSize roiSize, ImageContext& context) {
  return Convert(OnePlane(L::kYuy2, pSrc, srcStep, roiSize), ThreePlanes(pDst, dstStep, roiSize), context);
}

IppStatus ippiCbYCr422ToYCrCb420_8u_C2P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                          IppiSize roiSize, ImageContext& context) {
  return Convert(OnePlane(L::kUyvy, pSrc, srcStep, roiSize), ThreePlanes(pDst, dstStep, roiSize), context);
}

IppStatus ippiYCbCr422ToYCbCr420_8u_C2P2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDstY, int dstYStep, Ipp8u* pDstCbCr,
                                          int dstCbCrStep, IppiSize roiSize, ImageContext& context) {
  return Convert(OnePlane(L::kYuy2, pSrc, srcStep, roiSize), Nv12(pDstY, dstYStep, pDstCbCr, dstCbCrStep, roiSize),
                 context);
}

IppStatus ippiCbYCr422ToYCbCr420_8u_C2P2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDstY, int dstYStep, Ipp8u* pDstCbCr,
                                          int dstCbCrStep, IppiSize roiSize, ImageContext& context) {
  return Convert(OnePlane(L::kUyvy, pSrc, srcStep, roiSize), Nv12(pDstY, dstYStep, pDstCbCr, dstCbCrStep, roiSize),
                 context);
}

// `aval` passes through Convert to ConvertPicture as the alpha value. The height may be odd here,
// since neither layout subsamples rows.
IppStatus ippiYCbCr422ToBGR_8u_C2C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u aval, ImageContext& context) {
  return Convert(OnePlane(L::kYuy2, pSrc, srcStep, roiSize), OnePlane(L::kBgr32, pDst, dstStep, roiSize), context,
                 aval);
}

IppStatus ippiCbYCr422ToBGR_8u_C2C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u aval, ImageContext& context) {
  return Convert(OnePlane(L::kUyvy, pSrc, srcStep, roiSize), OnePlane(L::kBgr32, pDst, dstStep, roiSize), context,
                 aval);
}

IppStatus ippiYCbCr422ToBGR_8u_C2C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     ImageContext& context) {
  return Convert(OnePlane(L::kYuy2, pSrc, srcStep, roiSize), OnePlane(L::kBgr24, pDst, dstStep, roiSize), context);
}

// Source and destination are both 4:2:0, so an odd width or height is already refused at the
// source check. Chroma changes from two planes, V before U, to one plane with U before V in each
// pair.
IppStatus ippiYCrCb420ToYCbCr420_8u_P3P2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDstY, int dstYStep,
                                          Ipp8u* pDstCbCr, int dstCbCrStep, IppiSize roiSize, ImageContext& context) {
  return Convert(ThreePlanes(pSrc, srcStep, roiSize), Nv12(pDstY, dstYStep, pDstCbCr, dstCbCrStep, roiSize), context);
}

IppStatus ippiYCrCb420ToBGR_8u_P3C4R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize, Ipp8u aval, ImageContext& context) {
  return Convert(ThreePlanes(pSrc, srcStep, roiSize), OnePlane(L::kBgr32, pDst, dstStep, roiSize), context, aval);
}

IppStatus ippiYCrCb420ToBGR_8u_P3C3R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize, ImageContext& context) {
  return Convert(ThreePlanes(pSrc, srcStep, roiSize), OnePlane(L::kBgr24, pDst, dstStep, roiSize), context);
}

// The packed destination could take an odd number of rows, but the 4:2:0 source cannot, so the
// height must still be even.
IppStatus ippiYCrCb420ToYCbCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize, ImageContext& context) {
  return Convert(ThreePlanes(pSrc, srcStep, roiSize), OnePlane(L::kYuy2, pDst, dstStep, roiSize), context);
}

IppStatus ippiYCrCb420ToCbYCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize, ImageContext& context) {
  return Convert(ThreePlanes(pSrc, srcStep, roiSize), OnePlane(L::kUyvy, pDst, dstStep, roiSize), context);
}

// BGR itself sets no parity rule, so an odd width or height passes the source check and is refused
// by the check of the 4:2:0 destination.
IppStatus ippiBGRToYCrCb420_8u_AC4P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                      IppiSize roiSize, ImageContext& context) {
  return Convert(OnePlane(L::kBgr32, pSrc, srcStep, roiSize), ThreePlanes(pDst, dstStep, roiSize), context);
}

IppStatus ippiBGRToYCrCb420_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                     IppiSize roiSize, ImageContext& context) {
  return Convert(OnePlane(L::kBgr24, pSrc, srcStep, roiSize), ThreePlanes(pDst, dstStep, roiSize), context);
}

IppStatus ippiBGRToYCbCr420_8u_AC4P2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDstY, int dstYStep, Ipp8u* pDstCbCr,
                                      int dstCbCrStep, IppiSize roiSize, ImageContext& context) {
  return Convert(OnePlane(L::kBgr32, pSrc, srcStep, roiSize), Nv12(pDstY, dstYStep, pDstCbCr, dstCbCrStep, roiSize),
                 context);
}

// Only the width has to be even: a 640 x 481 region is accepted, as packed 4:2:2 shares chroma
// between two neighbouring pixels and never between rows.
IppStatus ippiBGRToYCbCr422_8u_AC4C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                      ImageContext& context) {
  return Convert(OnePlane(L::kBgr32, pSrc, srcStep, roiSize), OnePlane(L::kYuy2, pDst, dstStep, roiSize), context);
}

IppStatus ippiBGRToCbYCr422_8u_AC4C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                      ImageContext& context) {
  return Convert(OnePlane(L::kBgr32, pSrc, srcStep, roiSize), OnePlane(L::kUyvy, pDst, dstStep, roiSize), context);
}

IppStatus ippiBGRToYCbCr422_8u_C3C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     ImageContext& context) {
  return Convert(OnePlane(L::kBgr24, pSrc, srcStep, roiSize), OnePlane(L::kYuy2, pDst, dstStep, roiSize), context);
}
