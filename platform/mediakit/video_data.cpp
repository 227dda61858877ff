/*
 * Describes a picture as up to four planes worked out from a table of formats, and points those
 * planes into one buffer. Init looks the format up and sets plane sizes with tight pitches, so it
 * has to come before Alloc or SetBufferPointer, which hand the buffer to LayPlanes. Crop,
 * DescribeAs and SwapChromaPlanes then change only the description, never the pixels.
 */
#include "mediakit/video_data.h"

#include <algorithm>
#include <utility>

namespace UMC {
namespace {

// One plane of a format: its width is the picture's × num / den (rounded up),
// its height the picture's / heightDivisor (rounded up).
struct PlaneShape {
  int num;
  int den;
  int heightDivisor;
  int samplesPerPixel;
};

struct FormatLayout {
  ColorFormat format;
  int planeCount;
  PlaneShape planes[kMaxPlanes];
  bool deepSamples;  // samples may be deeper than 8 bits
};

constexpr PlaneShape kFull = {1, 1, 1, 1};
constexpr PlaneShape kHalf420 = {1, 2, 2, 1};
constexpr PlaneShape kHalf422 = {1, 2, 1, 1};

// An entry's planes are listed in memory order, which is the order LayPlanes follows. The packed
// 4:1:1 formats count bytes as samples: 8 pixels × 3 / 2 give 12.
constexpr FormatLayout kLayouts[] = {
    {YV12, 3, {kFull, kHalf420, kHalf420}, true},
    {NV12, 2, {kFull, {1, 2, 2, 2}}, false},
    {YUY2, 1, {{1, 1, 1, 2}}, false},
    {UYVY, 1, {{1, 1, 1, 2}}, false},
    {YUV411, 3, {kFull, {1, 4, 1, 1}, {1, 4, 1, 1}}, true},
    {YUV420, 3, {kFull, kHalf420, kHalf420}, true},
    {YUV422, 3, {kFull, kHalf422, kHalf422}, true},
    {YUV444, 3, {kFull, kFull, kFull}, true},
    {YUV420M, 3, {kFull, kHalf420, kHalf420}, false},
    {Y411, 1, {{3, 2, 1, 1}}, false},
    {Y41P, 1, {{3, 2, 1, 1}}, false},
    {RGB32, 1, {{1, 1, 1, 4}}, false},
    {RGB24, 1, {{1, 1, 1, 3}}, false},
    {RGB565, 1, {kFull}, false},
    {RGB555, 1, {kFull}, false},
    {RGB444, 1, {kFull}, false},
    {GRAY, 1, {kFull}, true},
    {YUV420A, 4, {kFull, kHalf420, kHalf420, kFull}, true},
    {YUV422A, 4, {kFull, kHalf422, kHalf422, kFull}, true},
    {YUV444A, 4, {kFull, kFull, kFull, kFull}, true},
    {YVU9, 3, {kFull, {1, 4, 4, 1}, {1, 4, 4, 1}}, false},
    {GRAYA, 2, {kFull, kFull}, true},
};

const FormatLayout* LayoutOf(ColorFormat format) {
  for (const FormatLayout& layout : kLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

// These formats are kept as one 2-byte sample per pixel, though their bitDepth still reads 8.
bool IsSixteenBitRgb(ColorFormat format) { return format == RGB565 || format == RGB555 || format == RGB444; }

// Rounds up so that an odd size keeps its last chroma column or line: 5 pixels at 1/2 give (5 + 1)
// / 2 = 3.
int Scaled(int value, int num, int den) { return (value * num + den - 1) / den; }

constexpr size_t kAlignment = 32;

size_t Aligned(size_t bytes) { return (bytes + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

Status VideoData::Init(int width, int height, ColorFormat format, int bitDepth) {
  const FormatLayout* layout = LayoutOf(format);
  if (!layout || width < 1 || height < 1) return UMC_ERR_INVALID_PARAMS;
  MediaData::Close();
  width_ = width;
  height_ = height;
  format_ = format;
  planeCount_ = layout->planeCount;
  // A depth above 8 counts only where the format allows it: NV12 asked for 10 bits still gets
  // 1-byte samples and a bitDepth of 8.
  const bool deep = layout->deepSamples && bitDepth > 8;
  // Runs over all four entries, so planes left from a format with more of them are reset too.
  for (int i = 0; i < kMaxPlanes; ++i) {
    VideoPlane& plane = planes_[i];
    plane = VideoPlane{};
    if (i >= planeCount_) continue;
    const PlaneShape& shape = layout->planes[i];
    plane.width = Scaled(width, shape.num, shape.den);
    plane.height = Scaled(height, 1, shape.heightDivisor);
    plane.samplesPerPixel = shape.samplesPerPixel;
    plane.sampleSize = deep || IsSixteenBitRgb(format) ? 2 : 1;
    plane.bitDepth = deep ? bitDepth : 8;
    plane.pitch = plane.RowBytes();
  }
  return UMC_OK;
}

Status VideoData::Alloc() {
  if (planeCount_ == 0) return UMC_ERR_NOT_INITIALIZED;
  // The pitches must be widened before the sum below uses them. A 100 × 100 YUV420 picture gets
  // pitches 128, 64 and 64, thus 12800 + 3200 + 3200 = 19200 bytes.
  for (int i = 0; i < planeCount_; ++i) planes_[i].pitch = Aligned(planes_[i].RowBytes());
  size_t bytes = 0;
  for (int i = 0; i < planeCount_; ++i) bytes += planes_[i].pitch * planes_[i].height;
  const Status status = MediaData::Alloc(bytes);
  if (status != UMC_OK) return status;
  LayPlanes(buffer_);
  return UMC_OK;
}

Status VideoData::SetBufferPointer(BYTE* data, size_t bytes) {
  MediaData::SetBufferPointer(data, bytes);
  LayPlanes(data);
  return UMC_OK;
}

void VideoData::Close() {
  MediaData::Close();
  // Sizes and pitches stay, so Alloc can follow without another Init.
  for (int i = 0; i < planeCount_; ++i) planes_[i].data = nullptr;
}

void VideoData::LayPlanes(BYTE* data) {
  for (int i = 0; i < planeCount_; ++i) {
    planes_[i].data = data;
    // With a null buffer each plane pointer becomes null instead of an offset from null.
    if (data) data += planes_[i].pitch * planes_[i].height;
  }
}

void VideoData::SetPlanePitch(int i, size_t pitch) {
  planes_[i].pitch = pitch;
  // Planes in an own buffer stay where they are, because its size was computed from the earlier
  // pitches. Laying the planes anew starts from buffer_ and so drops the offsets of an earlier
  // Crop: set pitches first.
  if (buffer_ && own_.empty()) LayPlanes(buffer_);
}

size_t VideoData::GetMappedSize() const {
  size_t bytes = 0;
  for (int i = 0; i < planeCount_; ++i) {
    const VideoPlane& plane = planes_[i];
    // For a pitch of 128, 50 lines and 100 row bytes this adds 128 × 49 + 100 = 6372.
    if (plane.height > 0) bytes += plane.pitch * (plane.height - 1) + plane.RowBytes();
  }
  return bytes;
}

bool VideoData::Crop(int left, int top, int right, int bottom) {
  if (left < 0 || top < 0 || right <= left || bottom <= top || right > width_ || bottom > height_) return false;
  const FormatLayout* layout = LayoutOf(format_);
  for (int i = 0; i < planeCount_; ++i) {
    VideoPlane& plane = planes_[i];
    const PlaneShape& shape = layout->planes[i];
    // The start is rounded down while the size below is rounded up. In YUV420 a left of 3 starts
    // chroma at sample 1; in YUY2 a left of 2 moves the pointer by 2 × 2 = 4 bytes.
    const size_t x = static_cast<size_t>(left) * shape.num / shape.den;
    const size_t y = static_cast<size_t>(top) / shape.heightDivisor;
    if (plane.data) plane.data += y * plane.pitch + x * plane.samplesPerPixel * plane.sampleSize;
    plane.width = Scaled(right - left, shape.num, shape.den);
    plane.height = Scaled(bottom - top, 1, shape.heightDivisor);
  }
  width_ = right - left;
  height_ = bottom - top;
  return true;
}

void VideoData::DescribeAs(const VideoData& other) {
  // The base version is called so that no planes are laid here; planes_ is copied below with its
  // pointers, which keeps a crop made on the other picture. That picture's buffer has to outlive
  // this description.
  MediaData::SetBufferPointer(other.buffer_, other.bufferSize_);
  dataSize_ = other.dataSize_;
  width_ = other.width_;
  height_ = other.height_;
  format_ = other.format_;
  structure_ = other.structure_;
  planeCount_ = other.planeCount_;
  planes_ = other.planes_;
  start_ = other.start_;
  end_ = other.end_;
  frameType_ = other.frameType_;
}

void VideoData::SwapChromaPlanes(ColorFormat newFormat) {
  // Whole entries change places, pointer and pitch included. A later LayPlanes would again place
  // them in index order.
  std::swap(planes_[1], planes_[2]);
  format_ = newFormat;
}

}  // namespace UMC
