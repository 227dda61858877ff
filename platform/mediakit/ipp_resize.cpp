// The resizes of the image primitives, each a ResizeRequest of its layout.
#include <array>

#include "mediakit/image_resize.h"
#include "mediakit/ipp_image.h"

namespace {

// Gathers the arguments into a ResizeRequest and leaves checking, clipping and the choice of
// kernel to Resize. The braces fill the fields by position, so this list must follow the order in
// which ResizeRequest declares them. Swapping two neighbours of one type, such as xFactor and
// yFactor, would still compile.
IppStatus ResizeOf(mediakit::PixelLayout layout, const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                   Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                   mediakit::ImageContext& context) {
  return mediakit::Resize(
      {layout, pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor, yFactor, interpolation}, context);
}

}  // namespace

// kGray makes this a resize of single bytes, which is also how ippiResizeYUV420_8u_P3R describes
// each of its planes.
IppStatus ippiResize_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                            IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                            mediakit::ImageContext& context) {
  return ResizeOf(mediakit::PixelLayout::kGray, pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor,
                  yFactor, interpolation, context);
}

IppStatus ippiResize_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                            IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                            mediakit::ImageContext& context) {
  return ResizeOf(mediakit::PixelLayout::kBgr24, pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor,
                  yFactor, interpolation, context);
}

IppStatus ippiResize_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                            IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                            mediakit::ImageContext& context) {
  return ResizeOf(mediakit::PixelLayout::kBgr32, pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor,
                  yFactor, interpolation, context);
}

// The layout is fixed to YUY2, so the bytes must be in Y0 U Y1 V order. Sizes and regions count
// pixels, not bytes or pairs.
IppStatus ippiResizeYUV422_8u_C2R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                  int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                                  mediakit::ImageContext& context) {
  return ResizeOf(mediakit::PixelLayout::kYuy2, pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor,
                  yFactor, interpolation, context);
}

// Entry 0 of each array must be the luma plane, because the one-pass route is chosen by comparing
// the other two regions with the halves of the first. The two chroma planes follow in the same
// order in source and destination.
IppStatus ippiResizeYUV420_8u_P3R(const Ipp8u* const pSrc[3], const IppiSize srcSize[3], const int srcStep[3],
                                  const IppiRect srcRoi[3], Ipp8u* const pDst[3], const int dstStep[3],
                                  const IppiSize dstRoiSize[3], double xFactor, double yFactor, int interpolation,
                                  mediakit::ImageContext& context) {
  // The arrays themselves are tested here because the loop below reads their entries.
  if (!pSrc || !srcSize || !srcStep || !srcRoi || !pDst || !dstStep || !dstRoiSize) return ippStsNullPtrErr;
  std::array<mediakit::ResizeRequest, 3> planes;
  for (int p = 0; p < 3; ++p) {
    // Every plane carries its own size and region but the same factors. With factors of 0.5, a
    // 1920 x 1080 luma region scales to 960 x 540 and its 960 x 540 chroma regions to 480 x 270,
    // so the planes stay in the 4:2:0 proportion.
    planes[p] = {mediakit::PixelLayout::kGray,
                 pSrc[p],
                 srcSize[p],
                 srcStep[p],
                 srcRoi[p],
                 pDst[p],
                 dstStep[p],
                 dstRoiSize[p],
                 xFactor,
                 yFactor,
                 interpolation};
  }
  return mediakit::ResizeYuv420(planes, context);
}
