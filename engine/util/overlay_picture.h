// Pictures for the overlay items: PNG, BMP and JPEG files, told apart by
// their first bytes and decoded by FFmpeg. A picture is handed over as the
// desktop image class does: 32-bit BGRA with straight alpha when the file
// has alpha, else 24-bit BGR; Top() is the first byte of the top row and
// Pitch() is negative (the rows lie bottom row first in memory).
//
// Threads: pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "winbase/types.h"

namespace engine {

inline constexpr std::size_t kMaxOverlayPictureBytes = 32u << 20;
inline constexpr int kMaxOverlayPictureSide = 8192;

struct OverlayPicture {
  std::vector<BYTE> rows;  // bottom row first, each row Stride() bytes
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;  // 3 or 4
  int Stride() const { return (width * bytesPerPixel + 3) & ~3; }
  LONG Pitch() const { return -Stride(); }
  const BYTE* Top() const { return rows.data() + static_cast<std::size_t>(height - 1) * Stride(); }
};

// The picture in `bytes`, or nothing for another format, a damaged file or
// a side over kMaxOverlayPictureSide.
std::optional<OverlayPicture> DecodeOverlayPicture(const std::vector<BYTE>& bytes);

// The bytes of a regular file of at most `limit` bytes, opened without
// blocking (a FIFO or a device is never waited on); nothing otherwise.
std::optional<std::vector<BYTE>> ReadRegularFile(const std::wstring& path, std::size_t limit);

// ReadRegularFile within kMaxOverlayPictureBytes, then DecodeOverlayPicture.
std::optional<OverlayPicture> LoadOverlayPicture(const std::wstring& path);

}  // namespace engine
