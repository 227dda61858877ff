// The preview's frame store (see sample_grabber_callback.h for its threads).
#include "engine/pipeline/sample_grabber_callback.h"

#include <chrono>
#include <cstring>

#include "common/debuglog.h"

namespace engine {

// A frame size of zero or less gives an empty buffer, because a negative int turned into size_t
// would ask for an enormous allocation. The buffer is sized once here and never resized, so both
// copies can use its size.
SampleGrabberCallback::SampleGrabberCallback(int width, int height, int bitCount, int frameSize)
    : CUnknown(L"SampleGrabberCallback", nullptr),
      width_(width),
      height_(height),
      bitCount_(bitCount),
      frameSize_(frameSize),
      buffer_(static_cast<std::size_t>(frameSize > 0 ? frameSize : 0)) {}

HRESULT SampleGrabberCallback::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_ISampleGrabberCB) return GetInterface(static_cast<ISampleGrabberCB*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT SampleGrabberCallback::SampleCB(double, IMediaSample* sample) {
  BYTE* data = nullptr;
  if (!sample || FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  const long length = sample->GetActualDataLength();
  // The copy below reads a whole buffer's worth from the sample, so a shorter sample would be read
  // past its end.
  if (length != frameSize_) {
    orvaDbgLog(TRACE, 1, L"ERROR: SampleCB() - buffer sizes do not match: expected=%i, got=%i with w=%i, h=%i",
               frameSize_, static_cast<int>(length), width_, height_);
    return S_OK;
  }
  {
    std::lock_guard guard(lock_);
    // While a frame waits, newer ones are dropped, so a slow reader gets the older frame.
    if (newFrame_) return S_OK;  // the last frame was not taken yet
    std::memcpy(buffer_.data(), data, buffer_.size());
    newFrame_ = true;
  }
  // Notifying after the lock is released lets the woken reader take it at once.
  frameReady_.notify_all();
  return S_OK;
}

HRESULT SampleGrabberCallback::BufferCB(double, BYTE*, LONG) { return E_NOTIMPL; }

int SampleGrabberCallback::GetFrame(BYTE* destination, int size, unsigned timeoutMs) {
  if (!destination) return -1;
  std::unique_lock guard(lock_);
  if (!frameReady_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return newFrame_; })) return -1;
  // The frame stays marked as new on this path, so a second call with a larger destination still
  // gets it.
  if (size > 0 && size < frameSize_) {
    orvaDbgLog(TRACE, 1, L"ERROR: SampleGrabberCallback::GetFrame() - buffer sizes do not match %d %d", size,
               frameSize_);
    return -2;
  }
  std::memcpy(destination, buffer_.data(), buffer_.size());
  newFrame_ = false;
  return 0;
}

}  // namespace engine
