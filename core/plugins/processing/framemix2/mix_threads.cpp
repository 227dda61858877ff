// The mixer's threads: one input thread per connected input, which converts
// the input's queued frames and hands its frame over to the worker as long
// as the schedule presents it; and the worker, which waits until every input
// is ready, composes every input into the output sample, times it and
// delivers it, then moves the schedule on and releases the inputs. Composing
// on the worker keeps the drawing's buffers and scaler state on one thread's
// core instead of whichever input came last. Each thread holds its
// run and a reference to the filter until it returns. Locks: see mix_run.h.
#include <algorithm>
#include <memory>

#include "common/debuglog.h"
#include "core/plugins/processing/framemix2/frame_conversion.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "core/plugins/processing/framemix2/video_composer.h"
#include "mediakit/ipp_image.h"
#include "strmbase/uuids.h"
#include "winbase/handle.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

using framemix2::MixRun;
using framemix2::MixSlot;

namespace {

constexpr LONGLONG kLastUnset = static_cast<LONGLONG>(0x8000000000000000ULL);
constexpr DWORD kWorkerWaitMilliseconds = 10;
constexpr DWORD kInputWaitMilliseconds = 5;

struct ThreadContext {
  CVideoComposer* filter;  // referenced
  std::shared_ptr<MixRun> run;
  int slot;
};

void ReleaseFilter(CVideoComposer* filter) { static_cast<IBaseFilter*>(filter)->Release(); }

// Converts the sample's frame into the slot's converted frame. False when
// the sample holds no whole frame or the conversion failed.
bool ConvertSample(MixRun& run, MixSlot& slot, int slotIndex, IMediaSample* sample) {
  BYTE* data = nullptr;
  const LONG length = sample->GetActualDataLength();
  if (length == 0) {
    orvaDbgLog(TRACE, 0, L"InputPin::Receive: Error ActualDataLength 0");
    return false;
  }
  const size_t needed = framemix2::InputFrameBytes(slot.inputSubtype, slot.width, slot.height);
  if (FAILED(sample->GetPointer(&data)) || needed == 0 || static_cast<size_t>(length) < needed) {
    orvaDbgLog(TRACE, 0, L"InputPin::Receive[%i]: a sample of %d bytes holds no frame of %Iu bytes - dropped",
               slotIndex, length, needed);
    return false;
  }
  const GUID output = run.composition.subtype;
  std::lock_guard guard(slot.drawLock);
  orvaDbgLog(TRACE, 9, L"InputPin::ConvertColorSpace:+");
  if (framemix2::HasCompositionLayout(slot.inputSubtype, output)) {
    slot.Hold(sample, data);  // drawn from the sample itself, no copy
    return true;
  }
  const size_t bytes = framemix2::ConvertedFrameBytes(output, slot.width, slot.height);
  std::vector<BYTE> fresh;
  std::vector<BYTE>& target = slot.converted.size() == bytes ? slot.converted : fresh;
  if (&target == &fresh) fresh.resize(bytes);
  if (!framemix2::ConvertInputFrame(slot.inputSubtype, data, slot.width, slot.height, output, target.data(),
                                    slot.conversion)) {
    orvaDbgLog(TRACE, 0, L"InputPin::ConvertColorSpace: no conversion of this frame");
    return false;
  }
  if (&target == &fresh) slot.converted.swap(fresh);
  slot.DropHeld();
  slot.picture = slot.converted.data();
  return true;
}

// Marks the slot ready; the input that completes the set wakes the worker.
// Every input then waits with its frame converted until it is released, so
// the one composition per output frame holds every input's current frame.
void SignalReady(MixRun& run, int s) {
  {
    std::lock_guard guard(run.mixLock);
    if (!run.MarkReady(s)) return;
  }
  SetEvent(run.frameReady);
}

// Hands the frame starting at `start` over to the worker for as long as the
// schedule presents it.
void HandOver(CVCInputPin* pin, MixRun& run, int s, REFERENCE_TIME start) {
  for (int turn = 0;; ++turn) {
    {
      std::lock_guard guard(run.mixLock);
      if (!run.schedule.HasDeltaPassed(start, s)) return;
    }
    orvaDbgLog(TRACE, 9, L"InputPin::Receive[%i]: delta loop %d", s, turn);
    if (run.workerEnded) {
      orvaDbgLog(TRACE, 5, L"EXIT: InputPin::Receive: Worker thread signalled B - returning");
      return;
    }
    const HRESULT hr = pin->CheckStreaming();
    if (hr != S_OK) {
      orvaDbgLog(TRACE, 0, L"ERROR: InputPin::Receive: CBaseInputPin::Receive failed with hr: 0x%08X B", hr);
      return;
    }
    if (run.Stopping()) {
      orvaDbgLog(TRACE, 5, L"InputPin::Receive: Stop event signalled B - returning");
      return;
    }
    ResetEvent(run.release[s]);
    SignalReady(run, s);
    // The worker sets the release events once the frame is delivered.
    if (framemix2::WaitForAllOrStop(run.stop, &run.release[s], 1, kInputWaitMilliseconds) < 0) {
      orvaDbgLog(TRACE, 5, L"InputPin::Receive: Wait resulted in Stop event - returning");
      return;
    }
    if (run.skipDeltaTiming) return;
  }
}

DWORD InputThread(void* parameter) {
  std::unique_ptr<ThreadContext> context(static_cast<ThreadContext*>(parameter));
  MixRun& run = *context->run;
  const int s = context->slot;
  MixSlot& slot = run.slots[s];
  CVCInputPin* pin = context->filter->InputPin(slot.pinNumber - 1);
  const HANDLE waits[2] = {run.stop, slot.queued};
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    IMediaSample* sample = slot.Pop();
    if (!sample) continue;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    sample->GetTime(&start, &stop);
    orvaDbgLog(TRACE, 9, L"InputPin::Receive[%i]: start: %I64d  stop: %I64d  size: %d", s, start, stop,
               sample->GetActualDataLength());
    if (ConvertSample(run, slot, s, sample)) HandOver(pin, run, s, start);
    sample->Release();
  }
  ReleaseFilter(context->filter);
  return 0;
}

// Copies the composition into the sample: UYVY and HDYC outputs get the
// packed composition reordered, the others it as it is.
void CopyComposition(MixRun& run, BYTE* data, size_t size, const GUID& subtype) {
  std::lock_guard guard(run.compositionLock);
  const framemix2::CompositionFrame& frame = run.composition;
  if (!frame.data) return;
  if (subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_HDYC) {
    const int rows = static_cast<int>(std::min<size_t>(size / (2 * static_cast<size_t>(frame.width)), frame.height));
    ippiYCbCr422ToCbYCr422_8u_C2R(frame.data, 2 * frame.width, data, 2 * frame.width, {frame.width, rows});
    return;
  }
  ippsCopy_8u(frame.data, data, static_cast<int>(std::min(size, run.compositionBytes)));
}

// The output time line moves on by one frame duration per frame and never
// lags the run's clock (started at the first frame) by more than one.
void TimeSample(MixRun& run, LONGLONG duration, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (run.rtLast == kLastUnset) {
    *start = 0;
    run.rtLast = 1;
    run.timer.Start();
  } else {
    *start = run.rtLast + duration;
    run.rtLast = *start;
  }
  const LONGLONG real = run.timer.GetTime() * 10000;
  orvaDbgLog(TRACE, 9, L"CVideoComposer::WorkThread: rtLast: %I64d  start: %I64d  real: %I64d", run.rtLast, *start,
             real);
  if (real - duration > *start) *start = run.rtLast = real - duration;
  *stop = *start + duration;
}

// The output sample of this frame: the one composed into, or a delivery
// buffer the composition is copied into; null when there is none.
IMediaSample* OutputSample(CVideoComposer* filter, MixRun& run) {
  if (run.ComposesIntoSample()) {
    std::lock_guard guard(run.compositionLock);
    IMediaSample* sample = run.composed;
    run.composed = nullptr;
    if (!sample) orvaDbgLog(TRACE, 1, L"CVideoComposer::WorkThread: no composed frame - skipped");
    return sample;
  }
  IMediaSample* sample = nullptr;
  const HRESULT hr = filter->Output()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (hr == VFW_E_TIMEOUT) {
    orvaDbgLog(TRACE, 0, L"CVideoComposer::WorkThread: GetDeliveryBuffer returned VFW_E_TIMEOUT");
    return nullptr;
  }
  if (FAILED(hr) || !sample) {
    orvaDbgLog(TRACE, 1, L"CVideoComposer::WorkThread: GetDeliveryBuffer failed with 0x%08X", hr);
    return nullptr;
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) {
    sample->Release();
    return nullptr;
  }
  CopyComposition(run, data, static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0)), run.composition.subtype);
  return sample;
}

void DeliverFrame(CVideoComposer* filter, MixRun& run) {
  CVCOutputPin* output = filter->Output();
  IMediaSample* sample = OutputSample(filter, run);
  if (!sample) return;
  if (run.Stopping()) {
    sample->Release();
    return;
  }
  const LONG size = sample->GetSize();
  sample->SetActualDataLength(size);
  const LONGLONG duration = filter->AvgTimePerFrame();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  TimeSample(run, duration, &start, &stop);
  sample->SetTime(&start, &stop);
  orvaDbgLog(TRACE, 9, L"OutputPin::Deliver: start: %I64d  stop: %I64d  size: %d", start, stop, size);
  const HRESULT hr = output->Deliver(sample);
  if (FAILED(hr)) orvaDbgLog(TRACE, 1, L"OutputPin::Deliver: Failed with 0x%08X", hr);
  filter->NoteDelivered();
}

DWORD WorkThread(void* parameter) {
  std::unique_ptr<ThreadContext> context(static_cast<ThreadContext*>(parameter));
  MixRun& run = *context->run;
  run.rtLast = kLastUnset;
  while (framemix2::WaitForAllOrStop(run.stop, &run.frameReady, 1, kWorkerWaitMilliseconds) == 0) {
    ResetEvent(run.frameReady);
    context->filter->ComposeInputs(run);
    DeliverFrame(context->filter, run);
    {
      std::lock_guard guard(run.mixLock);
      run.readySlots = 0;
      if (!run.skipDeltaTiming) run.schedule.Advance(context->filter->AvgTimePerFrame());
    }
    for (HANDLE release : run.release) SetEvent(release);
  }
  run.workerEnded = true;
  ReleaseFilter(context->filter);
  return 0;
}

HANDLE StartThread(LPTHREAD_START_ROUTINE procedure, CVideoComposer* filter, const std::shared_ptr<MixRun>& run,
                   int slot) {
  static_cast<IBaseFilter*>(filter)->AddRef();
  auto* context = new ThreadContext{filter, run, slot};
  HANDLE thread = CreateThread(nullptr, 0, procedure, context, 0, nullptr);
  if (!thread) {
    delete context;
    ReleaseFilter(filter);
  }
  return thread;
}

}  // namespace

bool CVideoComposer::StartThreads(const std::shared_ptr<MixRun>& run) {
  std::lock_guard guard(runLock_);
  for (int s = 0; s < run->slotCount; ++s) {
    inputThreads_[s] = StartThread(InputThread, this, run, s);
    if (!inputThreads_[s]) return false;
  }
  worker_ = StartThread(WorkThread, this, run, 0);
  return worker_ != nullptr;
}

HRESULT CVideoComposer::InitDrawBuffer() {
  const std::shared_ptr<MixRun> run = CurrentRun();
  if (!run) return E_UNEXPECTED;
  if (!output_->HasAllocator()) {
    orvaDbgLog(TRACE, 0, L"ERROR: m_Output.m_pAllocator == NULL");
    return E_FAIL;
  }
  if (run->HasComposition()) return S_OK;
  const CMediaType& type = output_->CurrentMediaType();
  const BITMAPINFOHEADER* header = framemix2::InputBitmapHeaderOf(type);
  if (!header) return E_FAIL;
  return run->AllocateComposition(type.subtype, header->biWidth, std::abs(header->biHeight)) ? S_OK : E_FAIL;
}

bool CVideoComposer::ComposeTarget(MixRun& run, framemix2::CompositionFrame* target) {
  if (!run.composed) {
    const HRESULT hr = output_->GetDeliveryBuffer(&run.composed, nullptr, nullptr, 0);
    if (FAILED(hr) || !run.composed) {
      orvaDbgLog(TRACE, 1, L"CVideoComposer::ComposeInputs: GetDeliveryBuffer failed with 0x%08X", hr);
      run.composed = nullptr;
      return false;
    }
  }
  BYTE* data = nullptr;
  if (FAILED(run.composed->GetPointer(&data)) || static_cast<size_t>(run.composed->GetSize()) < run.compositionBytes) {
    orvaDbgLog(TRACE, 0, L"CVideoComposer::ComposeInputs: the output sample holds no whole frame");
    run.composed->Release();
    run.composed = nullptr;
    return false;
  }
  target->data = data;
  return true;
}

void CVideoComposer::ComposeInputs(MixRun& run) {
  std::lock_guard guard(run.compositionLock);
  if (run.compositionBytes == 0) return;
  framemix2::DrawSource sources[framemix2::kMixSlots];
  for (int s = 0; s < run.slotCount; ++s) {
    MixSlot& slot = run.slots[s];
    framemix2::DrawSource& source = sources[s];
    PlacementOf(slot.pinNumber - 1, &source.placement, &source.outputWidth, &source.outputHeight);
    source.width = slot.width;
    source.height = slot.height;
    std::lock_guard drawGuard(slot.drawLock);
    if (!slot.picture) return;  // nothing is composed before every input has a frame
  }
  framemix2::CompositionFrame target = run.composition;
  if (run.ComposesIntoSample() && !ComposeTarget(run, &target)) return;
  if (run.slotCount == 0 || !framemix2::CoversUnscaled(target, sources[0])) framemix2::FillBackground(target);
  for (int s = 0; s < run.slotCount; ++s) {
    MixSlot& slot = run.slots[s];
    std::lock_guard drawGuard(slot.drawLock);
    orvaDbgLog(TRACE, 9, L"InputPin::Draw:+ %d", slot.pinNumber);
    sources[s].converted = slot.picture;
    framemix2::DrawInput(target, sources[s], &slot.interpolation, run.drawing);
  }
}
