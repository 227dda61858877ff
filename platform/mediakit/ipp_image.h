// The image primitives the processing filters call, under the names and
// argument orders of the signal-processing library they were written for:
// pointers to the first pixel of a region, row steps in bytes (a negative
// step walks the rows bottom-up), region sizes in pixels. Colour: ITU-R
// BT.601 with video-range YUV, full-range BGR. Three-plane 4:2:0 images are
// handed over as Y, V, U ("YCrCb420"); NV12 is a luma plane and one plane of
// interleaved U, V; packed 4:2:2 is Y0 U Y1 V ("YCbCr422", YUY2), U Y0 V Y1
// ("CbYCr422", UYVY) or Y0 V Y1 U ("YCrCb422", YVYU); BGR pixels hold blue,
// green, red (and a fourth byte in the four-channel forms; "AC4" sources
// ignore it).
//
// A primitive reads and writes only inside the regions it is given. The
// conversions and resizes run on libyuv, libswscale or our own kernels, as
// the table in image_backends.cpp chose per operation; they take the calling
// filter's ImageContext (its libswscale contexts and scratch rows).
// Not thread-safe per context; the byte moves are pure code.
#pragma once

#include <cstdint>

#include "mediakit/image_context.h"
#include "mediakit/interpolation.h"

using Ipp8u = std::uint8_t;
using Ipp16u = std::uint16_t;
using Ipp32s = std::int32_t;
using IppStatus = int;

struct IppiSize {
  int width;
  int height;
};

struct IppiRect {
  int x;
  int y;
  int width;
  int height;
};

enum IppiAxis : int {
  ippAxsHorizontal = 0,  // top and bottom exchanged
  ippAxsVertical = 1,
  ippAxsBoth = 2,
};

// Results: 0 success, positive a warning (nothing was done), negative an error
// (nothing was written).
enum : IppStatus {
  ippStsNoErr = 0,
  ippStsNoOperation = 1,           // the source region lies outside the image
  ippStsErr = -2,                  // the backend failed (out of memory)
  ippStsNotSupportedModeErr = -3,  // a forced backend cannot do this
  ippStsSizeErr = -6,
  ippStsNullPtrErr = -8,
  ippStsMemAllocErr = -9,
  ippStsStepErr = -14,
  ippStsMirrorFlipErr = -21,
  ippStsInterpolationErr = -22,
  ippStsResizeFactorErr = -23,
};

// Byte moves.
IppStatus ippsCopy_8u(const Ipp8u* pSrc, Ipp8u* pDst, int len);
IppStatus ippiCopy_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
// The first three bytes of each 4-byte pixel.
IppStatus ippiCopy_8u_AC4C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippsSet_8u(Ipp8u val, Ipp8u* pDst, int len);
IppStatus ippsSet_32s(Ipp32s val, Ipp32s* pDst, int len);
IppStatus ippiSet_8u_C1R(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize);
// One channel of a 4-channel image: pDst points at that channel's byte of the first pixel.
IppStatus ippiSet_8u_C4CR(Ipp8u value, Ipp8u* pDst, int dstStep, IppiSize roiSize);
// Only about the horizontal axis (rows in reverse order); roiSize counts bytes per row.
IppStatus ippiMirror_8u_C1R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippiMirror_8u_C1IR(Ipp8u* pSrcDst, int srcDstStep, IppiSize roiSize, IppiAxis flip);
IppStatus ippsSwapBytes_16u(const Ipp16u* pSrc, Ipp16u* pDst, int len);
IppStatus ippsSwapBytes_16u_I(Ipp16u* pSrcDst, int len);
// Packed 4:2:2 reorders: YUY2 -> UYVY, UYVY -> YUY2, YVYU -> YUY2.
IppStatus ippiYCbCr422ToCbYCr422_8u_C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiCbYCr422ToYCbCr422_8u_C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
IppStatus ippiYCrCb422ToYCbCr422_8u_C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize);
// Three 4:2:2 planes Y, U, V (chroma half as wide, as many rows) packed into
// YUY2 and UYVY; an even width.
IppStatus ippiYCbCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                IppiSize roiSize);
IppStatus ippiYCbCr422ToCbYCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize);

// Packed 4:2:2 to three planes Y, V, U (4:2:0: even width and height).
IppStatus ippiYCbCr422ToYCrCb420_8u_C2P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                          IppiSize roiSize, mediakit::ImageContext& context);
IppStatus ippiCbYCr422ToYCrCb420_8u_C2P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                          IppiSize roiSize, mediakit::ImageContext& context);
// Packed 4:2:2 to NV12.
IppStatus ippiYCbCr422ToYCbCr420_8u_C2P2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDstY, int dstYStep, Ipp8u* pDstCbCr,
                                          int dstCbCrStep, IppiSize roiSize, mediakit::ImageContext& context);
IppStatus ippiCbYCr422ToYCbCr420_8u_C2P2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDstY, int dstYStep, Ipp8u* pDstCbCr,
                                          int dstCbCrStep, IppiSize roiSize, mediakit::ImageContext& context);
// Packed 4:2:2 to BGR; `aval` is the fourth byte of every 4-byte pixel.
IppStatus ippiYCbCr422ToBGR_8u_C2C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u aval, mediakit::ImageContext& context);
IppStatus ippiCbYCr422ToBGR_8u_C2C4R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     Ipp8u aval, mediakit::ImageContext& context);
IppStatus ippiYCbCr422ToBGR_8u_C2C3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     mediakit::ImageContext& context);
// Three planes Y, V, U to NV12, to BGR and to packed 4:2:2.
IppStatus ippiYCrCb420ToYCbCr420_8u_P3P2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDstY, int dstYStep,
                                          Ipp8u* pDstCbCr, int dstCbCrStep, IppiSize roiSize,
                                          mediakit::ImageContext& context);
IppStatus ippiYCrCb420ToBGR_8u_P3C4R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize, Ipp8u aval, mediakit::ImageContext& context);
IppStatus ippiYCrCb420ToBGR_8u_P3C3R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                     IppiSize roiSize, mediakit::ImageContext& context);
IppStatus ippiYCrCb420ToYCbCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize, mediakit::ImageContext& context);
IppStatus ippiYCrCb420ToCbYCr422_8u_P3C2R(const Ipp8u* const pSrc[3], const int srcStep[3], Ipp8u* pDst, int dstStep,
                                          IppiSize roiSize, mediakit::ImageContext& context);
// BGR (4-byte pixels: AC4, 3-byte: C3) to three planes Y, V, U, to NV12 and to packed 4:2:2.
IppStatus ippiBGRToYCrCb420_8u_AC4P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                      IppiSize roiSize, mediakit::ImageContext& context);
IppStatus ippiBGRToYCrCb420_8u_C3P3R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst[3], const int dstStep[3],
                                     IppiSize roiSize, mediakit::ImageContext& context);
IppStatus ippiBGRToYCbCr420_8u_AC4P2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDstY, int dstYStep, Ipp8u* pDstCbCr,
                                      int dstCbCrStep, IppiSize roiSize, mediakit::ImageContext& context);
IppStatus ippiBGRToYCbCr422_8u_AC4C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                      mediakit::ImageContext& context);
IppStatus ippiBGRToCbYCr422_8u_AC4C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                      mediakit::ImageContext& context);
IppStatus ippiBGRToYCbCr422_8u_C3C2R(const Ipp8u* pSrc, int srcStep, Ipp8u* pDst, int dstStep, IppiSize roiSize,
                                     mediakit::ImageContext& context);

// Resizes of one 8-bit plane (C1), packed YUV 4:2:2 in YUY2 order, and
// 3- and 4-channel images. The source region is clipped to the image (for
// 4:2:2 to whole pixel pairs); destination pixel (x, y) shows the source at
// (x / xFactor, y / yFactor) from the region's corner, and only the scaled
// region is written: min(dstRoiSize, region x factor, rounded) pixels. The
// interpolation is a code of mediakit/interpolation.h; nearest neighbour
// takes source column floor(x / xFactor) and row floor(y / yFactor).
IppStatus ippiResize_8u_C1R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                            IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                            mediakit::ImageContext& context);
IppStatus ippiResize_8u_C3R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                            IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                            mediakit::ImageContext& context);
IppStatus ippiResize_8u_C4R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst, int dstStep,
                            IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                            mediakit::ImageContext& context);
IppStatus ippiResizeYUV422_8u_C2R(const Ipp8u* pSrc, IppiSize srcSize, int srcStep, IppiRect srcRoi, Ipp8u* pDst,
                                  int dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int interpolation,
                                  mediakit::ImageContext& context);
// The three planes of a 4:2:0 image resized with one factor pair, each plane
// described as for ippiResize_8u_C1R, with the result of three such calls.
// When the second and third planes' regions are the first's halves,
// libswscale scales the three in one pass (its chroma rounds a few pixels by
// one differently); otherwise plane by plane. The status is the first
// error, else a warning of any plane.
IppStatus ippiResizeYUV420_8u_P3R(const Ipp8u* const pSrc[3], const IppiSize srcSize[3], const int srcStep[3],
                                  const IppiRect srcRoi[3], Ipp8u* const pDst[3], const int dstStep[3],
                                  const IppiSize dstRoiSize[3], double xFactor, double yFactor, int interpolation,
                                  mediakit::ImageContext& context);
