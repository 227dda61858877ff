/*
 * Keeps buffer_ either inside own_ or at a caller's memory, with dataSize_ held within
 * bufferSize_; none of these methods touches the times or the frame type.
 */
#include "mediakit/media_data.h"

#include <new>

namespace UMC {

Status MediaData::Alloc(size_t bytes) {
  try {
    own_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    Close();
    return UMC_ERR_ALLOC;
  }
  buffer_ = own_.data();
  bufferSize_ = bytes;
  dataSize_ = 0;
  return UMC_OK;
}

Status MediaData::SetBufferPointer(BYTE* data, size_t bytes) {
  own_.clear();
  own_.shrink_to_fit();
  buffer_ = data;
  bufferSize_ = data ? bytes : 0;
  dataSize_ = bufferSize_;
  return UMC_OK;
}

void MediaData::Close() {
  own_.clear();
  own_.shrink_to_fit();
  buffer_ = nullptr;
  bufferSize_ = 0;
  dataSize_ = 0;
}

Status MediaData::SetDataSize(size_t bytes) {
  if (bytes > bufferSize_) return UMC_ERR_INVALID_PARAMS;
  dataSize_ = bytes;
  return UMC_OK;
}

// Capacity shrinks with the data: 100 bytes with 60 in use become 80 and 40 after moving 20.
Status MediaData::MoveDataPointer(size_t bytes) {
  if (bytes > dataSize_) return UMC_ERR_INVALID_PARAMS;
  buffer_ += bytes;
  bufferSize_ -= bytes;
  dataSize_ -= bytes;
  return UMC_OK;
}

}  // namespace UMC
