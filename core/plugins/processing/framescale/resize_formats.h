// The video resizer's formats: the table of subtypes behind its proposals
// and type checks, which of the three frame paths a subtype takes, and the
// memory layout of its frames. Planar 4:2:0 frames hold the luma plane
// (stride = width), then two chroma planes of stride width / 2, the second
// ((width / 2) x height) / 2 bytes after the first (V, U for YV12; U, V for
// I420 and IYUV); packed 4:2:2 frames are top-down rows of 2 x width bytes;
// RGB24 frames are bottom-up rows padded to 4 bytes. Pure code.
#pragma once

#include <cstddef>

#include "strmbase/mtype.h"

namespace framescale {

enum class FrameKind { kPlanar, kPacked, kRgb24 };

struct FormatRow {
  const GUID* subtype;
  WORD bitCount;
  DWORD compression;
};

// Positions 0 to 6: YV12, I420, IYUV, YUY2, UYVY, HDYC, RGB24.
inline constexpr int kFormatCount = 7;
const FormatRow& FormatAt(int position);
// The position of the subtype in the table, or -1.
int PositionOf(const GUID& subtype);
FrameKind KindOf(const GUID& subtype);
bool IsPlanar(const GUID& subtype);
// YUY2, UYVY and HDYC.
bool IsPacked(const GUID& subtype);

// Frame sides the filter takes and proposes.
inline constexpr int kMinSide = 2;
inline constexpr int kMaxSide = 8192;

struct FrameLayout {
  FrameKind kind = FrameKind::kPlanar;
  int width = 0;
  int height = 0;
  int rowBytes = 0;  // of the first plane
  // Planar: the two chroma planes, in memory order.
  std::size_t chroma[2] = {};
  int chromaWidth = 0;
  int chromaRowBytes = 0;
  int chromaRows = 0;
  std::size_t bytes = 0;  // everything the frame's planes reach
};

// An input frame: planar chroma planes of (width / 2) x (height / 2).
FrameLayout InputLayout(FrameKind kind, int width, int height);
// An output frame: planar chroma planes of (width / 2) x ((height + 1) / 2),
// the second one ((width / 2) x height) / 2 bytes after the first.
FrameLayout OutputLayout(FrameKind kind, int width, int height);
// The planar work buffer of a packed output: Y, U and V planes of 4:2:2
// (chroma as many rows as luma).
FrameLayout WorkLayout(int width, int height);

}  // namespace framescale
