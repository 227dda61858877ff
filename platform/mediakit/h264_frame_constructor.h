// The kit's access-unit assembler for H.264 byte streams
// (UMC::H264FrameConstructor): bytes go in as they come, in pieces of any
// size, each with its time; complete access units come out, one at a time,
// cut by the shared start-code search (3- and 4-byte codes) and the shared
// picture-boundary rule. A unit takes the time of the piece its first byte
// came in, when that time was not given to an earlier unit (the rule of
// time stamps in MPEG systems); otherwise it has no time (UMC::kNoTime).
// Bytes before the first start code are not H.264 and are dropped.
// Not thread-safe: one streaming thread uses it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "mediakit/media_data.h"

namespace UMC {

struct FrameConstructorParams {
  size_t bufferSize = 0x400000;  // bytes held at most
};

class H264FrameConstructor {
 public:
  Status Init(const FrameConstructorParams& params);
  // Copies the bytes in. UMC_ERR_ALLOC when they do not fit beside the bytes
  // held: nothing is taken, and the held bytes (which never completed a unit
  // within the whole buffer) are dropped, so a damaged stream cannot block
  // the constructor for good.
  Status PutData(const BYTE* data, size_t size, double time);
  // The next complete access unit into `frame`, which describes the
  // constructor's bytes until ReleaseFrame (or the next call); UMC_OK, or
  // UMC_ERR_NOT_ENOUGH_DATA while the next picture has not begun. At the end
  // of the stream (`endOfStream`) the bytes after the last complete unit
  // count as one unit.
  Status GetFrame(MediaData* frame, bool endOfStream = false);
  // The unit GetFrame gave is done with: its bytes are freed.
  void ReleaseFrame();
  // Drops every byte held.
  void Reset();
  size_t HeldBytes() const { return buffer_.size() - static_cast<size_t>(begin_ - base_); }

 private:
  struct Nal {
    int64_t position;  // of its start code in the stream
    int startCodeLength;
    int type = -1;  // -1 while its header has not arrived
    int firstMbInSlice = 0;
  };
  struct Piece {
    int64_t position;
    double time;
    bool used = false;  // its time went to a unit
  };

  void Scan();
  // Reads the type and first_mb_in_slice of the NAL units whose headers are in.
  void ReadHeaders();
  // NAL units whose headers are read, from the front.
  size_t KnownNals() const;
  double TakeTimeAt(int64_t position);
  const BYTE* At(int64_t position) const { return buffer_.data() + (position - base_); }
  int64_t End() const { return base_ + static_cast<int64_t>(buffer_.size()); }

  size_t capacity_ = FrameConstructorParams{}.bufferSize;
  std::vector<BYTE> buffer_;
  int64_t base_ = 0;      // stream position of buffer_[0]
  int64_t begin_ = 0;     // first byte still held
  int64_t scanFrom_ = 0;  // where the start-code search goes on
  int64_t taken_ = -1;    // end of the unit handed out, -1 when none
  std::deque<Nal> nals_;
  std::deque<Piece> pieces_;
};

}  // namespace UMC
