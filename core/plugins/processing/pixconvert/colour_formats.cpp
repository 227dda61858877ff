/*
 * Answers from one subtype table which frames each side of the converter takes and where their
 * planes lie in memory. The side checks, the size check and the layout all look the subtype up
 * there, and the kind found selects the size rules and the plane arithmetic. A media type passes
 * through its bitmap header and the size check before its layout is computed; direct callers of
 * the three-argument LayoutOf must have met those conditions themselves.
 */
#include "core/plugins/processing/pixconvert/colour_formats.h"

#include <cstdlib>

#include "video/video_format.h"

namespace pixconvert {
namespace {

struct SubtypeInfo {
  const GUID* subtype;
  FrameKind kind;
  bool input;
  bool output;
};

// Subtypes share a kind when their planes have the same sizes: YV12 and I420 differ only in which
// chroma plane comes first, and the layout leaves that to its user.
constexpr SubtypeInfo kSubtypes[] = {
    {&MEDIASUBTYPE_YV12, FrameKind::kPlanar420, true, true},  {&MEDIASUBTYPE_I420, FrameKind::kPlanar420, true, false},
    {&MEDIASUBTYPE_IYUV, FrameKind::kPlanar420, true, false}, {&MEDIASUBTYPE_NV12, FrameKind::kNv12, false, true},
    {&MEDIASUBTYPE_YUY2, FrameKind::kYuy2, true, true},       {&MEDIASUBTYPE_UYVY, FrameKind::kUyvy, true, true},
    {&MEDIASUBTYPE_RGB32, FrameKind::kRgb32, true, true},     {&MEDIASUBTYPE_ARGB32, FrameKind::kRgb32, false, true},
    {&MEDIASUBTYPE_RGB24, FrameKind::kRgb24, false, true},
};

// The array length is fixed by kProposalRows, so a row left out would still compile and leave a
// null subtype pointer at the end.
constexpr Proposal kProposals[kProposalRows] = {
    {&MEDIASUBTYPE_YV12, 3, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_NV12, 2, 12, MAKEFOURCC('N', 'V', '1', '2')},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_RGB},
    {&MEDIASUBTYPE_YUY2, 1, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_UYVY, 1, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')},
};

const SubtypeInfo* Find(const GUID& subtype) {
  for (const SubtypeInfo& info : kSubtypes) {
    if (*info.subtype == subtype) return &info;
  }
  return nullptr;
}

bool IsRgbKind(FrameKind kind) { return kind == FrameKind::kRgb32 || kind == FrameKind::kRgb24; }

}  // namespace

bool IsInputSubtype(const GUID& subtype) {
  const SubtypeInfo* info = Find(subtype);
  return info && info->input;
}

bool IsOutputSubtype(const GUID& subtype) {
  const SubtypeInfo* info = Find(subtype);
  return info && info->output;
}

const Proposal& ProposalOf(int row) { return kProposals[row]; }

bool HasValidSize(const GUID& subtype, LONG width, LONG height) {
  const SubtypeInfo* info = Find(subtype);
  // Bounding the height on both sides keeps the lowest LONG, which has no positive counterpart,
  // away from std::abs in LayoutOf. At the limits the largest frame takes 4 x 16384 x 16384 =
  // 1073741824 bytes.
  if (!info || width < 1 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide) return false;
  const bool planar = info->kind == FrameKind::kPlanar420 || info->kind == FrameKind::kNv12;
  const bool packed = info->kind == FrameKind::kYuy2 || info->kind == FrameKind::kUyvy;
  if ((planar || packed) && width % 2 != 0) return false;
  return !planar || height % 2 == 0;
}

FrameLayout LayoutOf(const GUID& subtype, LONG width, LONG height) {
  FrameLayout layout;
  layout.subtype = subtype;
  // The lookup is dereferenced unchecked, so the subtype must be one of the table's.
  layout.kind = Find(subtype)->kind;
  layout.width = width;
  layout.height = std::abs(height);
  layout.bottomUp = IsRgbKind(layout.kind) && height > 0;
  const size_t w = static_cast<size_t>(layout.width);
  const size_t h = static_cast<size_t>(layout.height);
  switch (layout.kind) {
    case FrameKind::kPlanar420:
      layout.planes = 3;
      layout.stride[0] = layout.width;
      layout.stride[1] = layout.stride[2] = layout.width / 2;
      layout.offset[1] = w * h;
      // For 6 x 4 pixels the chroma planes start at 24 and 24 + 3 x 2 = 30, and the frame ends at
      // 36.
      layout.offset[2] = w * h + (w / 2) * (h / 2);
      layout.bytes = w * h + 2 * (w / 2) * (h / 2);
      break;
    case FrameKind::kNv12:
      layout.planes = 2;
      layout.stride[0] = layout.stride[1] = layout.width;
      layout.offset[1] = w * h;
      layout.bytes = w * h + w * (h / 2);
      break;
    case FrameKind::kYuy2:
    case FrameKind::kUyvy:
      layout.stride[0] = 2 * layout.width;
      layout.bytes = 2 * w * h;
      break;
    case FrameKind::kRgb32:
      layout.stride[0] = 4 * layout.width;
      layout.bytes = 4 * w * h;
      break;
    case FrameKind::kRgb24:
      // Rounds the row up to a multiple of 4: 5 pixels are 15 bytes, and 18 / 4 x 4 gives 16.
      layout.stride[0] = (3 * layout.width + 3) / 4 * 4;
      layout.bytes = static_cast<size_t>(layout.stride[0]) * h;
      break;
  }
  return layout;
}

std::optional<FrameLayout> LayoutOf(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  if (!header || !HasValidSize(type.subtype, header->biWidth, header->biHeight)) return std::nullopt;
  return LayoutOf(type.subtype, header->biWidth, header->biHeight);
}

}  // namespace pixconvert
