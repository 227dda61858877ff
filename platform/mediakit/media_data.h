// The kit's container of compressed data (UMC::MediaData): a buffer, the
// bytes in use, a start and end time in seconds and a frame type. The buffer
// is either the container's own or someone else's that it only describes.
// Not thread-safe: one owner uses it at a time.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "mediakit/umc_defs.h"
#include "winbase/types.h"

namespace UMC {

// The time of data that came without one (a sample with no time stamp): a
// flag apart from every real time, negative ones included.
inline constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();
inline bool HasTime(double seconds) { return !std::isnan(seconds); }

class MediaData {
 public:
  MediaData() = default;
  virtual ~MediaData() = default;
  MediaData(const MediaData&) = delete;
  MediaData& operator=(const MediaData&) = delete;

  // An own buffer of `bytes`, empty (data size 0).
  virtual Status Alloc(size_t bytes);
  // Describes `bytes` of someone else's memory, all of them in use.
  virtual Status SetBufferPointer(BYTE* data, size_t bytes);
  // Drops the buffer (an own one is freed) and the data.
  virtual void Close();

  BYTE* GetDataPointer() const { return buffer_; }
  bool OwnsBuffer() const { return !own_.empty(); }
  size_t GetBufferSize() const { return bufferSize_; }
  size_t GetDataSize() const { return dataSize_; }
  // UMC_ERR_INVALID_PARAMS beyond the buffer.
  Status SetDataSize(size_t bytes);
  // Consumes `bytes` from the front of the data (the buffer's start moves
  // with it); UMC_ERR_INVALID_PARAMS beyond the data.
  Status MoveDataPointer(size_t bytes);

  void SetTime(double start, double end = -1.0) {
    start_ = start;
    end_ = end;
  }
  double GetStartTime() const { return start_; }
  double GetEndTime() const { return end_; }
  FrameType GetFrameType() const { return frameType_; }
  void SetFrameType(FrameType type) { frameType_ = type; }

 protected:
  std::vector<BYTE> own_;
  BYTE* buffer_ = nullptr;
  size_t bufferSize_ = 0;
  size_t dataSize_ = 0;
  double start_ = -1.0;
  double end_ = -1.0;
  FrameType frameType_ = NONE_PICTURE;
};

}  // namespace UMC
