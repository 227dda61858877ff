/*
 * Implements the state a mixing run shares between its threads: bounded sample queues, the frame
 * held for drawing, the composition buffer and the stop-aware wait. Push and Pop keep a slot's
 * `queued` event in step with its queue, so an input thread can sleep on the event and need not
 * poll. Samples still queued, held or composed when the run is destroyed are released by the
 * destructor.
 */
#include "core/plugins/processing/framemix2/mix_run.h"

#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "strmbase/uuids.h"
#include "winbase/handle.h"
#include "winbase/waitable.h"

namespace framemix2 {
namespace {

constexpr size_t kCompositionAlignment = 16;

}  // namespace

bool MixSlot::Push(IMediaSample* sample) {
  std::lock_guard guard(queueLock);
  sample->AddRef();
  queue.push_back(sample);
  bool firstDrop = false;
  // With a limit of 4, the fifth sample pushes out the first, so a slow input thread loses old
  // frames and the pushing thread never blocks.
  if (queue.size() > kQueueLimit) {
    queue.front()->Release();
    queue.pop_front();
    firstDrop = !overflowLogged;
    overflowLogged = true;
  }
  SetEvent(queued);
  return firstDrop;
}

IMediaSample* MixSlot::Pop() {
  std::lock_guard guard(queueLock);
  if (queue.empty()) {
    // Reset under the queue lock: a Push between the empty test and the reset would otherwise have
    // its signal wiped and its sample left waiting.
    ResetEvent(queued);
    return nullptr;
  }
  IMediaSample* sample = queue.front();
  queue.pop_front();
  if (queue.empty()) ResetEvent(queued);
  return sample;
}

void MixSlot::ReleaseQueued() {
  {
    // The queue lock ends with this block, so it is never held together with the draw lock taken
    // below.
    std::lock_guard guard(queueLock);
    for (IMediaSample* sample : queue) sample->Release();
    queue.clear();
    ResetEvent(queued);
  }
  std::lock_guard guard(drawLock);
  DropHeld();
  picture = nullptr;
}

void MixSlot::Hold(IMediaSample* sample, const BYTE* data) {
  // Referenced before the old one is dropped, so holding the same sample again cannot free it in
  // between.
  sample->AddRef();
  DropHeld();
  held = sample;
  picture = data;
}

void MixSlot::DropHeld() {
  if (held) held->Release();
  held = nullptr;
}

MixRun::MixRun(int slots, bool skip) : slotCount(slots), skipDeltaTiming(skip) {
  // Manual-reset, initially unset: a wait does not consume the signal, so `stop` ends every
  // waiting thread and the other events need an explicit ResetEvent.
  stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  frameReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < kMixSlots; ++i) {
    release[i] = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    this->slots[i].queued = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
}

MixRun::~MixRun() {
  ReleaseComposed();
  for (int i = 0; i < kMixSlots; ++i) {
    slots[i].ReleaseQueued();
    CloseHandle(slots[i].queued);
    CloseHandle(release[i]);
  }
  CloseHandle(stop);
  CloseHandle(frameReady);
}

bool MixRun::MarkReady(int slot) {
  readySlots |= 1u << slot;
  // With 2 slots the full set is (1 << 2) - 1 = 3, reached once bits 0 and 1 are both set.
  return readySlots == (1u << slotCount) - 1;
}

bool MixRun::AllocateComposition(const GUID& subtype, int width, int height) {
  std::lock_guard guard(compositionLock);
  // The first successful call fixes the layout for the whole run; later calls succeed without
  // looking at their arguments.
  if (compositionBytes != 0) return true;
  const size_t bytes = CompositionBytes(subtype, width, height);
  if (bytes == 0) return false;
  composition = {nullptr, width, height, subtype};
  compositionBytes = bytes;
  if (ComposesIntoSample()) return true;  // the output sample is the buffer
  // The spare 16 bytes leave room to round the start up to a multiple of 16, for example from
  // 0x1008 to 0x1010.
  compositionMemory_.assign(bytes + kCompositionAlignment, 0);
  auto address = reinterpret_cast<std::uintptr_t>(compositionMemory_.data());
  address = (address + kCompositionAlignment - 1) & ~(kCompositionAlignment - 1);
  composition.data = reinterpret_cast<BYTE*>(address);
  return true;
}

bool MixRun::HasComposition() {
  std::lock_guard guard(compositionLock);
  return compositionBytes != 0;
}

bool MixRun::ComposesIntoSample() const {
  return composition.subtype != MEDIASUBTYPE_UYVY && composition.subtype != MEDIASUBTYPE_HDYC;
}

void MixRun::ReleaseComposed() {
  std::lock_guard guard(compositionLock);
  if (composed) composed->Release();
  composed = nullptr;
}

bool MixRun::Stopping() const { return WaitForSingleObject(stop, 0) == WAIT_OBJECT_0; }

int WaitForAllOrStop(HANDLE stop, const HANDLE* events, int count, DWORD milliseconds) {
  // Room for `stop` and kMixSlots events, so `count` must not exceed kMixSlots.
  HANDLE any[kMixSlots + 1];
  any[0] = stop;
  for (int i = 0; i < count; ++i) any[i + 1] = events[i];
  for (;;) {
    // `stop` sits at index 0 because the wait reports the lowest signalled index, so stopping wins
    // over events set at the same time.
    if (WaitForMultipleObjects(static_cast<DWORD>(count + 1), any, FALSE, INFINITE) == WAIT_OBJECT_0) return -1;
    // This wait leaves out `stop`; its timeout leads back to the wait above, which notices it.
    if (WaitForMultipleObjects(static_cast<DWORD>(count), events, TRUE, milliseconds) == WAIT_OBJECT_0) return 0;
  }
}

}  // namespace framemix2
