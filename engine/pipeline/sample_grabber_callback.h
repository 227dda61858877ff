// SampleGrabberCallback: the preview's frame store. The sample grabber hands
// it every preview frame; it keeps the last one until a reader takes it
// (the snapshots and the preview frame reader).
//
// Threads and locks: SampleCB runs on the graph's streaming thread, GetFrame
// on the reader's thread; one lock guards the buffer and the new-frame flag,
// and a condition variable hands a frame over once. The object is reference
// counted, so a grabber that outlives the engine's graph keeps it alive.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "com/cunknown.h"
#include "strmbase/render_interfaces.h"

namespace engine {

class SampleGrabberCallback final : public CUnknown, public ISampleGrabberCB {
 public:
  // Frames of `frameSize` bytes: `width` x `height` pixels of `bitCount` bits,
  // bottom-up rows (the negotiated type of the grabber's input).
  SampleGrabberCallback(int width, int height, int bitCount, int frameSize);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Keeps the sample when the last frame was taken and its length is the frame
  // size; a frame of another size is refused, never copied. Always S_OK.
  HRESULT SampleCB(double sampleTime, IMediaSample* sample) override;
  HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

  // Copies the next frame into `destination` (at least FrameSize() bytes
  // when `size` is 0, the caller's guarantee): 0 copied, -1 no destination or
  // no frame within `timeoutMs`, -2 destination smaller than a frame.
  int GetFrame(BYTE* destination, int size, unsigned timeoutMs = 1000);

  int Width() const { return width_; }
  int Height() const { return height_; }
  int BitCount() const { return bitCount_; }
  int FrameSize() const { return frameSize_; }

 private:
  const int width_;
  const int height_;
  const int bitCount_;
  const int frameSize_;
  std::mutex lock_;
  std::condition_variable frameReady_;
  bool newFrame_ = false;
  std::vector<BYTE> buffer_;
};

}  // namespace engine
