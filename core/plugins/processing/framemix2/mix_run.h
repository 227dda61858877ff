// What one run of the mixer (Pause to Stop) shares between the filter, the
// upstream streaming threads and the mixer's own threads: the hand-over
// events, the schedule, the composition buffer, and per mixing slot the
// sample queue and the converted frame. The filter and every thread hold it
// by a shared pointer, so a thread abandoned at Stop never touches freed
// memory, and a later run has events of its own that such a thread never
// sees.
//
// Locks, in the order they nest: the composition lock (the composition
// buffer, the output sample composed into and the drawing's image context), a slot's draw lock (its converted frame,
// its conversion context), then leaves taken alone: the mix lock (the ready
// inputs, the schedule), a slot's queue lock (its queue). Events are set
// outside the mix lock, so a thread they wake does not wait for it.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/base_timer.h"
#include "core/plugins/processing/framemix2/composition.h"
#include "core/plugins/processing/framemix2/mix_schedule.h"
#include "mediakit/image_context.h"
#include "strmbase/stream_interfaces.h"

namespace framemix2 {

// Samples a slot queues at most; a fuller queue drops its oldest.
inline constexpr size_t kQueueLimit = 4;

struct MixSlot {
  int pinNumber = 0;
  GUID inputSubtype = GUID_NULL;
  int width = 0;
  int height = 0;
  HANDLE queued = nullptr;  // set while the queue holds a sample

  std::mutex queueLock;
  std::deque<IMediaSample*> queue;  // referenced
  bool overflowLogged = false;

  std::mutex drawLock;
  // The frame drawn: `converted`, or the data of `held` when the input's
  // frames are in the composition layout already; null while none.
  const BYTE* picture = nullptr;
  std::vector<BYTE> converted;
  IMediaSample* held = nullptr;  // referenced
  int interpolation = 0;
  mediakit::ImageContext conversion;

  // Draws `sample`'s frame from now on (the caller holds the draw lock).
  void Hold(IMediaSample* sample, const BYTE* data);
  void DropHeld();

  // Appends a referenced sample, dropping the oldest beyond kQueueLimit;
  // true when one was dropped for the first time in this run.
  bool Push(IMediaSample* sample);
  // The oldest sample (the caller releases it), or null.
  IMediaSample* Pop();
  // Releases the queued samples and the one held for drawing.
  void ReleaseQueued();
};

class MixRun {
 public:
  MixRun(int slotCount, bool skipDeltaTiming);
  ~MixRun();
  MixRun(const MixRun&) = delete;
  MixRun& operator=(const MixRun&) = delete;

  const int slotCount;
  const bool skipDeltaTiming;
  HANDLE stop;        // the threads end
  HANDLE frameReady;  // every input is ready and the output frame is composed
  HANDLE release[kMixSlots];
  MixSlot slots[kMixSlots];

  std::mutex mixLock;
  MixSchedule schedule;
  // Marks the slot ready (under the mix lock); true when that completes the
  // set of connected inputs. One bit per slot, cleared by the worker after
  // each delivery; the worker waits for `frameReady` alone, so it wakes once
  // per output frame.
  bool MarkReady(int slot);
  unsigned readySlots = 0;

  std::mutex compositionLock;
  // The composition of `subtype` frames at width x height, of
  // `compositionBytes` bytes; false when the size is not one of a frame.
  // Only outputs that are not composed into the sample get a buffer of
  // their own (`composition.data`).
  bool AllocateComposition(const GUID& subtype, int width, int height);
  bool HasComposition();
  CompositionFrame composition;  // under compositionLock
  size_t compositionBytes = 0;
  // Outputs in the composition's own layout are composed straight into the
  // output sample, which waits here for the worker (referenced); UYVY and
  // HDYC outputs are composed into the buffer and reordered into the sample.
  bool ComposesIntoSample() const;
  IMediaSample* composed = nullptr;  // under compositionLock
  void ReleaseComposed();
  mediakit::ImageContext drawing;

  std::atomic<bool> workerEnded{false};
  // The worker's own: the start of the last delivered frame and the clock
  // the output times keep up with.
  LONGLONG rtLast = 0;
  BS::CBaseTimer timer;

  bool Stopping() const;

 private:
  std::vector<BYTE> compositionMemory_;
};

// Waits until `stop` or any of the events is set; -1 when `stop` is; else
// waits up to `milliseconds` for all the events at once and answers 0 when
// they all are, or starts over.
int WaitForAllOrStop(HANDLE stop, const HANDLE* events, int count, DWORD milliseconds);

}  // namespace framemix2
