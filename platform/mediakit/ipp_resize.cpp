// The resizes of the image primitives, each a ResizeRequest of its layout.
#include "mediakit/image_resize.h"
#include "mediakit/ipp_image.h"

namespace {

IppStatus ResizeOf(mediakit::PixelLayout layout, const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi,
                   Ipp8u* pDst, int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                   mediakit::ImageContext& context) {
  return mediakit::Resize(
      {layout, pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor, yFactor, interpolation}, context);
}

}  // namespace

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

IppStatus ippiResizeYUV422_8u_C2R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                  int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                                  mediakit::ImageContext& context) {
  return ResizeOf(mediakit::PixelLayout::kYuy2, pSrc, srcSize, srcStep, srcRoi, pDst, dstStep, dstRoiSize, xFactor,
                  yFactor, interpolation, context);
}
