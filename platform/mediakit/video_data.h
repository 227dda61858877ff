// The kit's picture (UMC::VideoData): a colour format, a size, a picture
// structure and up to four planes, each with its pointer, size in samples,
// sample size, samples per pixel, bit depth and pitch. Like MediaData it
// holds an own buffer or describes someone else's. Not thread-safe.
#pragma once

#include <array>

#include "mediakit/media_data.h"

namespace UMC {

struct VideoPlane {
  BYTE* data = nullptr;
  int width = 0;            // samples (for the packed 4:1:1 formats: bytes)
  int height = 0;           // lines
  int sampleSize = 1;       // bytes per sample
  int samplesPerPixel = 1;  // interleaved samples per pixel
  int bitDepth = 8;         // the range-mapped format keeps its mapping value here
  size_t pitch = 0;         // bytes from one line to the next

  size_t RowBytes() const { return static_cast<size_t>(width) * samplesPerPixel * sampleSize; }
  // The first byte of line y.
  BYTE* Row(int y) { return data + y * pitch; }
  const BYTE* Row(int y) const { return data + y * pitch; }
};

inline constexpr int kMaxPlanes = 4;

class VideoData : public MediaData {
 public:
  // Describes a picture of the format and size: its planes with pitches of
  // their row bytes and no buffer. UMC_ERR_INVALID_PARAMS for a size below 1
  // or an unknown format. Samples deeper than 8 bits take 2 bytes.
  Status Init(int width, int height, ColorFormat format, int bitDepth = 8);
  // An own buffer for the planes, each line padded to 32 bytes.
  Status Alloc();
  // Describes `bytes` of someone else's memory holding the planes one after
  // another, each with its current pitch.
  Status SetBufferPointer(BYTE* data, size_t bytes) override;
  void Close() override;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  ColorFormat GetColorFormat() const { return format_; }
  // Relabels the description; the planes stay as they are.
  void SetColorFormat(ColorFormat format) { format_ = format; }
  PictureStructure GetPictureStructure() const { return structure_; }
  void SetPictureStructure(PictureStructure structure) { structure_ = structure; }
  int GetNumPlanes() const { return planeCount_; }
  VideoPlane& Plane(int i) { return planes_[i]; }
  const VideoPlane& Plane(int i) const { return planes_[i]; }
  // Changes one plane's pitch; the planes after it move in a buffer set up
  // by SetBufferPointer.
  void SetPlanePitch(int i, size_t pitch);
  // Bytes the planes take with their current pitches (the last line of each
  // counts its row bytes only).
  size_t GetMappedSize() const;
  // The kit's crop of a description: the planes start at (left, top) and the
  // size becomes right - left by bottom - top; no pixels move. False (and
  // nothing changed) for an empty rectangle or one outside the picture.
  bool Crop(int left, int top, int right, int bottom);
  // This picture described again as `other` is (same buffer, no ownership).
  void DescribeAs(const VideoData& other);
  // Exchanges the U and V plane entries and relabels YV12 <-> YUV420.
  void SwapChromaPlanes(ColorFormat newFormat);

 private:
  void LayPlanes(BYTE* data);

  int width_ = 0;
  int height_ = 0;
  ColorFormat format_ = YUV420;
  PictureStructure structure_ = PS_FRAME;
  int planeCount_ = 0;
  std::array<VideoPlane, kMaxPlanes> planes_{};
};

}  // namespace UMC
