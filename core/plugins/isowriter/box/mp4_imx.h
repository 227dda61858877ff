// IMX D-10 frames in MOV files: every frame is stored as an MXF picture
// element KLV item padded by a fill item to the D-10 frame size of its bit rate.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kImxKlvHeaderSize = 20;  // 16-byte key, 0x83, 24-bit length

// The D-10 frame size for a bit rate: 250368 bytes for IMX 50 (also a rate of
// 0), 150528 for IMX 30 (up to 35 Mbit/s), 200192 for IMX 40.
uint32_t MP4Writer_ImxFrameSize(int32_t bitrate);

// The picture height of stored frames of `height` lines: 608 lines (VBI
// included) show 576, 512 show 486; any other height is all picture.
uint32_t Imx_VisibleHeight(uint32_t height);

// True when the payload already begins with the picture element key.
bool Imx_IsWrapped(const uint8_t* data, size_t size);

// How one frame of `size` bytes is wrapped.
struct ImxWrapPlan {
  size_t dataLength;  // frame bytes kept (trailing zeros and an old fill item cut)
  size_t pad;         // zero bytes after them, up to a multiple of 4
  bool hasHeader;     // false when no frame byte is kept
  size_t fillSize;    // the whole fill item, its 20-byte header included
  size_t total;       // the wrapped frame's size
};

ImxWrapPlan Imx_PlanWrap(const uint8_t* data, size_t size, uint32_t frameSize);

// Writes the wrapped frame into `out` (plan.total bytes). The frame's kept bytes
// must already lie at out + kImxKlvHeaderSize when the plan has a header; they
// are not moved.
void Imx_WriteWrapped(uint8_t* out, const ImxWrapPlan& plan);
