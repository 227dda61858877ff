/*
 * Two constant tables answer which library runs a picture conversion or a resize. Each lookup
 * scans its table from the top and takes the first exact match, so of two rows with the same key
 * the earlier one would count. The answer is a preference: ConvertPicture and the resize functions
 * pass it through ImageContext::Effective, where a forced backend overrides it.
 */
#include "mediakit/image_backends.h"

#include "mediakit/interpolation.h"

namespace mediakit {
namespace {

using L = PixelLayout;
using B = ImageBackend;

struct ConversionChoice {
  L from;
  L to;
  B backend;
};

struct ResizeChoice {
  L layout;
  int interpolation;
  B backend;
};

// libyuv converts every pair several times faster than libswscale and within
// the floors.
constexpr ConversionChoice kConversions[] = {
    {L::kYuy2, L::kYvuPlanes, B::kLibyuv},  {L::kUyvy, L::kYvuPlanes, B::kLibyuv},
    {L::kYuy2, L::kNv12, B::kLibyuv},       {L::kUyvy, L::kNv12, B::kLibyuv},
    {L::kYuy2, L::kBgr32, B::kLibyuv},      {L::kUyvy, L::kBgr32, B::kLibyuv},
    {L::kYuy2, L::kBgr24, B::kLibyuv},      {L::kYvuPlanes, L::kNv12, B::kLibyuv},
    {L::kYvuPlanes, L::kBgr32, B::kLibyuv}, {L::kYvuPlanes, L::kBgr24, B::kLibyuv},
    {L::kYvuPlanes, L::kYuy2, B::kLibyuv},  {L::kYvuPlanes, L::kUyvy, B::kLibyuv},
    {L::kBgr32, L::kYvuPlanes, B::kLibyuv}, {L::kBgr24, L::kYvuPlanes, B::kLibyuv},
    {L::kBgr32, L::kNv12, B::kLibyuv},      {L::kBgr32, L::kYuy2, B::kLibyuv},
    {L::kBgr32, L::kUyvy, B::kLibyuv},      {L::kBgr24, L::kYuy2, B::kLibyuv},
};

// Nearest neighbour is our own (the source column floor(x / factor)).
constexpr ResizeChoice kResizes[] = {
    {L::kGray, kNearestNeighbour, B::kOwn},   {L::kGray, kLinear, B::kSwscale},
    {L::kGray, kCubic, B::kSwscale},          {L::kGray, kSuperSampling, B::kSwscale},
    {L::kGray, kLanczos, B::kSwscale},        {L::kYuy2, kNearestNeighbour, B::kOwn},
    {L::kYuy2, kLinear, B::kSwscale},         {L::kYuy2, kCubic, B::kSwscale},
    {L::kYuy2, kSuperSampling, B::kSwscale},  {L::kYuy2, kLanczos, B::kSwscale},
    {L::kBgr24, kNearestNeighbour, B::kOwn},  {L::kBgr24, kLinear, B::kSwscale},
    {L::kBgr24, kCubic, B::kSwscale},         {L::kBgr24, kSuperSampling, B::kSwscale},
    {L::kBgr24, kLanczos, B::kSwscale},       {L::kBgr32, kNearestNeighbour, B::kOwn},
    {L::kBgr32, kLinear, B::kSwscale},        {L::kBgr32, kCubic, B::kSwscale},
    {L::kBgr32, kSuperSampling, B::kSwscale}, {L::kBgr32, kLanczos, B::kSwscale},
};

}  // namespace

ImageBackend ConversionBackend(PixelLayout from, PixelLayout to) {
  for (const ConversionChoice& choice : kConversions) {
    if (choice.from == from && choice.to == to) return choice.backend;
  }
  // An unlisted pair, such as kUyvy to kBgr24, also answers kLibyuv. ConvertPicture then finds no
  // route for it and returns ippStsNotSupportedModeErr, so a new kLibyuv row needs a matching
  // entry in kLibyuvRoutes.
  return B::kLibyuv;
}

ImageBackend ResizeBackend(PixelLayout layout, int interpolation) {
  for (const ResizeChoice& choice : kResizes) {
    if (choice.layout == layout && choice.interpolation == interpolation) return choice.backend;
  }
  // ScaleYuv420InOnePass asks before it has checked the request, so an unknown interpolation can
  // end up here; CheckRequest turns it down afterwards.
  return B::kSwscale;
}

}  // namespace mediakit
