// The colour space converter's formats: which subtypes each side takes, the
// output types it proposes, and the memory layout of a frame of a media
// type. YUV frames are stored top row first whatever the sign of biHeight;
// RGB frames bottom row first when biHeight > 0. Planar 4:2:0 frames hold
// the luma plane (stride = width), then two chroma planes (stride width / 2):
// U, V for I420 and IYUV, V, U for YV12; NV12 the luma plane, then one plane
// of U, V pairs; RGB24 rows are padded to a multiple of 4 bytes. Pure code.
#pragma once

#include <optional>

#include "strmbase/mtype.h"

namespace pixconvert {

enum class FrameKind { kPlanar420, kNv12, kYuy2, kUyvy, kRgb32, kRgb24 };

bool IsInputSubtype(const GUID& subtype);
bool IsOutputSubtype(const GUID& subtype);

// The output proposals, two per row (FORMAT_VideoInfo2, then FORMAT_VideoInfo).
inline constexpr int kProposalRows = 7;
struct Proposal {
  const GUID* subtype;
  WORD planes;
  WORD bitCount;
  DWORD compression;
};
const Proposal& ProposalOf(int row);

// Sides above this many pixels are refused: no size of a frame can then overflow.
inline constexpr LONG kMaxSide = 16384;

struct FrameLayout {
  GUID subtype = GUID_NULL;
  FrameKind kind = FrameKind::kRgb32;
  int width = 0;
  int height = 0;  // |biHeight|
  bool bottomUp = false;
  int planes = 1;
  size_t offset[3] = {};  // of each plane in the frame, in memory order
  int stride[3] = {};
  size_t bytes = 0;  // of the whole frame
};

// Whether a frame of the subtype can have that width and biHeight: sides of
// 1 to kMaxSide pixels, even widths for 4:2:2, even sides for 4:2:0.
bool HasValidSize(const GUID& subtype, LONG width, LONG height);
// The layout of a frame of the subtype, width and biHeight (a supported
// subtype and a valid size).
FrameLayout LayoutOf(const GUID& subtype, LONG width, LONG height);
// The layout of the frames of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type
// whose format block is whole, of a supported subtype and a valid size.
std::optional<FrameLayout> LayoutOf(const AM_MEDIA_TYPE& type);

}  // namespace pixconvert
