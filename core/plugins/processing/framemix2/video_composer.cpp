/*
 * Owns the mixer filter's pins, placements and run, and carries it through its state changes.
 * Pause builds a MixRun with one slot per connected input and starts the threads on it; Stop ends
 * the threads, then detaches and empties the run. Settings arrive through IVideoPlacement,
 * ICodecAPI or a stream and meet in the same placement array and output size under placementLock_.
 * That mutex is not recursive, so code holding it must not call InputPin, CreateInputPin or
 * PlacementOf, which take it themselves.
 */
#include "core/plugins/processing/framemix2/video_composer.h"

#include <cstdlib>
#include <new>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "core/plugins/processing/framemix2/settings_stream.h"
#include "mediakit/cpu_type.h"
#include "strmbase/page_support.h"
#include "winbase/handle.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

using framemix2::kMixSlots;
using framemix2::MixRun;

namespace {

// ReadSettings accepts durations up to the same limit. If it accepted more, Load would quietly
// keep the old duration, as it does not look at the result of SetAvgTimePerFrame.
constexpr LONGLONG kMaxFrameDuration = 10000000;
// The limit applies to each thread in turn: with a worker and four input threads, StopThreads can
// wait up to 5 * 5 = 25 seconds.
constexpr DWORD kThreadStopMilliseconds = 5000;

// The ICodecAPI properties: which input's which edge each moves.
struct EdgeProperty {
  const GUID* id;
  int input;
  bool left;
};
constexpr EdgeProperty kEdgeProperties[] = {
    {&PROPID_orvaVMixLeft0, 0, true}, {&PROPID_orvaVMixLeft1, 1, true}, {&PROPID_orvaVMixLeft2, 2, true},
    {&PROPID_orvaVMixLeft3, 3, true}, {&PROPID_orvaVMixTop0, 0, false}, {&PROPID_orvaVMixTop1, 1, false},
    {&PROPID_orvaVMixTop2, 2, false}, {&PROPID_orvaVMixTop3, 3, false},
};

// Returns null for an id outside the table, which GetValue and MoveEdge turn into E_FAIL.
const EdgeProperty* EdgePropertyOf(const GUID& id) {
  for (const EdgeProperty& property : kEdgeProperties) {
    if (*property.id == id) return &property;
  }
  return nullptr;
}

// Waits for a mixing thread; one that does not end in time is logged and
// left running (it holds its run and a reference to the filter).
void EndThread(HANDLE thread, const wchar_t* lateLine) {
  // Unused slots hold null, so StopThreads can pass its whole array without checking.
  if (!thread) return;
  if (WaitForSingleObject(thread, kThreadStopMilliseconds) != WAIT_OBJECT_0) {
    orvaDbgLog(TRACE, 0, lateLine);
    TerminateThread(thread, 1);
  }
  CloseHandle(thread);
}

}  // namespace

CUnknown* CVideoComposer::CreateInstance(IUnknown* outer, HRESULT* result) {
  mediakit::UseAutomaticCpuType();
  auto* filter = new (std::nothrow) CVideoComposer(outer);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CVideoComposer::CVideoComposer(IUnknown* outer)
    : CBaseFilter(L"CVideoComposer", outer, &filterLock_, CLSID_VideoComposer),
      outputWidth_(getRegistryKey(framemix2::kSettingsKey, L"OutputWidth", 1920)),
      outputHeight_(getRegistryKey(framemix2::kSettingsKey, L"OutputHeight", 1080)),
      skipDeltaTiming_(getRegistryKey(framemix2::kSettingsKey, L"m_skipDeltaTiming", 0) != 0) {
  orvaDbgLog(TRACE, 0, L"%s - Build: %hs , %hs", L"orvantis Video Mixer 2", __DATE__, __TIME__);
  HRESULT hr = S_OK;
  output_ = std::make_unique<CVCOutputPin>(this, &filterLock_, &hr);
  // The filter starts with one input. Its rectangle is computed from the output size, which the
  // initializers above have already set.
  CreateInputPin();
}

CVideoComposer::~CVideoComposer() {
  orvaDbgLog(TRACE, 9, L"~CVideoComposer:+");
  StopThreads();
}

HRESULT CVideoComposer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // Each cast selects the base whose vtable matches the interface. With several bases these are
  // different addresses, so a plain `this` would hand the caller the wrong one.
  if (iid == IID_IVideoPlacement) return GetInterface(static_cast<IVideoPlacement*>(this), object);
  if (iid == IID_ICodecAPI) return GetInterface(static_cast<ICodecAPI*>(this), object);
  if (iid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int CVideoComposer::GetPinCount() { return InputPinCount() + 1; }

CBasePin* CVideoComposer::GetPin(int n) {
  if (n == 0) return output_.get();
  return n > 0 ? InputPin(n - 1) : nullptr;
}

int CVideoComposer::InputPinCount() { return inputCount_; }

CVCInputPin* CVideoComposer::InputPin(int index) {
  // CreateInputPin raises the count only after the new entry is filled, so an index below the
  // count has a pin behind it.
  if (index < 0 || index >= inputCount_) return nullptr;
  std::lock_guard guard(placementLock_);
  return inputs_[index].get();
}

bool CVideoComposer::CreateInputPin() {
  std::lock_guard guard(placementLock_);
  const int count = inputCount_;
  if (count >= kMixSlots) return false;
  const int number = ++pinNameCounter_;
  wchar_t name[16];
  swprintf(name, 16, L"Input%d", number);
  HRESULT hr = S_OK;
  inputs_[count] = std::make_unique<CVCInputPin>(this, &filterLock_, &hr, number, name);
  // Only the new pin is placed, as the last of count + 1: the second pin gets InitialPlacement(2,
  // 2, ...) in entry 1. Rectangles of earlier pins stay until ArrangeInputs or a setter changes
  // them.
  placements_[count] = framemix2::InitialPlacement(number, count + 1, outputWidth_, outputHeight_);
  // Stored last because inputCount_ is also read without the lock; a reader that sees the new
  // count must find the pin and its rectangle ready.
  inputCount_ = count + 1;
  return true;
}

void CVideoComposer::ArrangeInputs() {
  std::lock_guard guard(placementLock_);
  int connected = 0;
  // Reads inputs_ directly, since IsInputConnected would lock placementLock_ a second time and
  // hang.
  for (int i = 0; i < inputCount_; ++i) connected += inputs_[i]->IsConnected() ? 1 : 0;
  for (int i = 0; i < connected; ++i) {
    placements_[i] = framemix2::InitialPlacement(i + 1, connected, outputWidth_, outputHeight_);
  }
}

bool CVideoComposer::IsInputConnected(int index) {
  CVCInputPin* pin = InputPin(index);
  return pin && pin->IsConnected();
}

// Copies the rectangle and the output size under one lock, so a caller never pairs a new placement
// with an old size. On false the outputs are left unwritten.
bool CVideoComposer::PlacementOf(int index, RECT* rect, LONG* outputWidth, LONG* outputHeight) {
  std::lock_guard guard(placementLock_);
  if (index < 0 || index >= inputCount_) return false;
  *rect = placements_[index];
  *outputWidth = outputWidth_;
  *outputHeight = outputHeight_;
  return true;
}

std::shared_ptr<MixRun> CVideoComposer::CurrentRun() {
  std::lock_guard guard(runLock_);
  // The caller gets its own reference, so the run stays alive in its hands even after Stop has
  // cleared run_.
  return run_;
}

HRESULT CVideoComposer::Pause() {
  CAutoLock lock(&filterLock_);
  orvaDbgLog(TRACE, 5, L"CVideoComposer::Pause:+");
  if (m_State == State_Stopped) noOutputYet_ = true;
  std::shared_ptr<MixRun> created;
  {
    std::lock_guard guard(runLock_);
    // A run still present means this is a pause from the running state: it is kept, `created`
    // stays empty and no second set of threads is started.
    if (!run_) {
      int slots = 0;
      for (int i = 0; i < inputCount_; ++i) slots += IsInputConnected(i) ? 1 : 0;
      created = std::make_shared<MixRun>(slots, skipDeltaTiming_);
      int slot = 0;
      // Slots are numbered over connected pins only. With pins 0 and 2 of three connected, they
      // get slots 0 and 1, and pin 1 gets -1. IsInputConnected and InputPin take the placement
      // lock inside the run lock, which is the permitted order.
      for (int i = 0; i < inputCount_; ++i) {
        CVCInputPin* pin = InputPin(i);
        if (!pin->IsConnected()) {
          pin->SetSlot(-1);
          continue;
        }
        framemix2::MixSlot& mixSlot = created->slots[slot];
        const CMediaType& type = pin->CurrentMediaType();
        const BITMAPINFOHEADER* header = framemix2::InputBitmapHeaderOf(type);
        mixSlot.pinNumber = pin->PinNumber();
        mixSlot.inputSubtype = type.subtype;
        mixSlot.width = header ? std::abs(header->biWidth) : 0;
        // A bitmap height is negative for top-down rows, so the slot keeps the magnitude: -480
        // becomes 480. A type without a readable header gives 0.
        mixSlot.height = header ? std::abs(header->biHeight) : 0;
        mixSlot.interpolation = pin->Interpolation();
        pin->SetSlot(slot++);
      }
      run_ = created;
    }
  }
  // The run is published before this call because the base class activates the pins here and data
  // may start to flow. The threads are started only once it has succeeded.
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, L"CVideoComposer::Pause: failed with 0x%08X", hr);
    return hr;
  }
  if (created && !StartThreads(created)) return E_OUTOFMEMORY;
  orvaDbgLog(TRACE, 5, L"Pause:-");
  return S_OK;
}

HRESULT CVideoComposer::Stop() {
  orvaDbgLog(TRACE, 5, L"CVideoComposer::Stop:+");
  if (m_State == State_Stopped) {
    orvaDbgLog(TRACE, 5, L"CVideoComposer::Stop: State_Stopped already");
    return S_OK;
  }
  // The threads end before the base class deactivates the pins, and the run is emptied only after
  // both, when nothing should be filling it any more.
  StopThreads();
  const HRESULT hr = CBaseFilter::Stop();
  orvaDbgLog(TRACE, 5, L"CVideoComposer::Stop: CBaseFilter::Stop() hr 0x%x", hr);
  orvaDbgLog(TRACE, 5, L"CVideoComposer::Stop: Cleanup buffer");
  std::shared_ptr<MixRun> ended;
  {
    std::lock_guard guard(runLock_);
    ended.swap(run_);
  }
  // Other holders of the run may still exist, so its frames are released here and not left to the
  // destructor of the last reference.
  if (ended) {
    for (framemix2::MixSlot& slot : ended->slots) slot.ReleaseQueued();
    ended->ReleaseComposed();
  }
  orvaDbgLog(TRACE, 5, L"CVideoComposer::Stop: Cleanup sample");
  for (int i = 0; i < inputCount_; ++i) InputPin(i)->SetSlot(-1);
  noOutputYet_ = true;
  return S_OK;
}

// Moves the handles out under the run lock, so each is waited for and closed once even if Stop is
// followed by the destructor. The waiting happens after the lock is released, because CurrentRun
// needs it too.
void CVideoComposer::StopThreads() {
  std::shared_ptr<MixRun> run;
  HANDLE worker = nullptr;
  HANDLE inputs[kMixSlots] = {};
  {
    std::lock_guard guard(runLock_);
    run = run_;
    std::swap(worker, worker_);
    for (int i = 0; i < kMixSlots; ++i) std::swap(inputs[i], inputThreads_[i]);
  }
  if (run) SetEvent(run->stop);
  // A thread waiting in the allocator for a free sample does not notice the stop event.
  // Decommitting makes that wait fail, so this has to come before EndThread.
  if (worker) output_->DecommitAllocator();
  EndThread(worker, L"CVideoComposer::Stop: Force worker cleanup");
  for (HANDLE input : inputs) EndThread(input, L"CVideoComposer::Stop: Force worker cleanup B");
}

// IVideoPlacement

HRESULT CVideoComposer::SetOutputSize(LONG width, LONG height) {
  // Changes the size only; the rectangles stay as they are until they are set or arranged again.
  std::lock_guard guard(placementLock_);
  outputWidth_ = width;
  outputHeight_ = height;
  return S_OK;
}

HRESULT CVideoComposer::GetOutputSize(LONG* width, LONG* height) {
  // Either pointer may be null to skip that side, but not both.
  if (!width && !height) return E_INVALIDARG;
  std::lock_guard guard(placementLock_);
  if (width) *width = outputWidth_;
  if (height) *height = outputHeight_;
  return S_OK;
}

HRESULT CVideoComposer::SetAvgTimePerFrame(LONGLONG duration) {
  // The unsigned cast turns a negative duration into a huge value, so the upper limit rejects it:
  // -1 becomes 2^64 - 1.
  if (static_cast<ULONGLONG>(duration) < 1 || static_cast<ULONGLONG>(duration) > kMaxFrameDuration) {
    return E_INVALIDARG;
  }
  avgTimePerFrame_ = duration;
  return S_OK;
}

HRESULT CVideoComposer::GetAvgTimePerFrame(LONGLONG* duration) {
  if (!duration) return E_INVALIDARG;
  *duration = avgTimePerFrame_;
  return S_OK;
}

HRESULT CVideoComposer::SetPlacement(LONG index, const RECT* rect) {
  // Checked before the loop, so an index past the last slot adds no pins.
  if (index >= kMixSlots) return E_INVALIDARG;
  bool created = false;
  while (InputPinCount() < index + 1 && CreateInputPin()) created = true;
  // One version step covers all pins added, which tells existing pin enumerators that their list
  // is out of date. Setting index 2 on a filter with one pin adds two.
  if (created) IncrementPinVersion();
  if (index < 0 || index >= InputPinCount() || !rect) return E_INVALIDARG;
  const GUID subtype = output_->IsConnected() ? output_->CurrentMediaType().subtype : GUID_NULL;
  // Locked only now, since CreateInputPin takes the same mutex and the placement lock must be the
  // last one taken.
  std::lock_guard guard(placementLock_);
  placements_[index] = framemix2::AlignPlacement(*rect, subtype);
  return S_OK;
}

HRESULT CVideoComposer::GetPlacement(LONG index, RECT* rect) {
  if (!rect) return E_INVALIDARG;
  LONG width = 0;
  LONG height = 0;
  return PlacementOf(index, rect, &width, &height) ? S_OK : E_INVALIDARG;
}

// ICodecAPI

HRESULT CVideoComposer::IsSupported(const GUID*) { return S_OK; }
HRESULT CVideoComposer::IsModifiable(const GUID*) { return S_OK; }
HRESULT CVideoComposer::GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) { return S_OK; }
HRESULT CVideoComposer::GetParameterValues(const GUID*, VARIANT**, ULONG*) { return S_OK; }
HRESULT CVideoComposer::GetDefaultValue(const GUID*, VARIANT*) { return S_OK; }
HRESULT CVideoComposer::RegisterForEvent(const GUID*, LONG_PTR) { return S_OK; }
HRESULT CVideoComposer::UnregisterForEvent(const GUID*) { return S_OK; }
HRESULT CVideoComposer::SetAllDefaults() { return S_OK; }
HRESULT CVideoComposer::SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) { return S_OK; }
HRESULT CVideoComposer::SetAllDefaultsWithNotify(GUID**, ULONG*) { return S_OK; }
HRESULT CVideoComposer::GetAllSettings(IStream*) { return S_OK; }
HRESULT CVideoComposer::SetAllSettings(IStream*) { return S_OK; }
HRESULT CVideoComposer::SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) { return S_OK; }

HRESULT CVideoComposer::GetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  value->vt = VT_I4;
  const EdgeProperty* property = EdgePropertyOf(*api);
  if (!property) return E_FAIL;
  RECT rect{};
  LONG width = 0;
  LONG height = 0;
  if (PlacementOf(property->input, &rect, &width, &height)) value->lVal = property->left ? rect.left : rect.top;
  return S_OK;
}

HRESULT CVideoComposer::SetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  return MoveEdge(api, value->lVal);
}

// Moves the whole rectangle and keeps its size: with left 100 and right 420, a value of 203 gives
// left 200 and right 520. Unlike SetPlacement it creates no pin, and it rounds left to 4 and top
// to 2 whatever the output subtype, so top 7 becomes 6.
HRESULT CVideoComposer::MoveEdge(const GUID* api, LONG value) {
  const EdgeProperty* property = EdgePropertyOf(*api);
  std::lock_guard guard(placementLock_);
  if (!property || property->input >= inputCount_) return E_FAIL;
  RECT& rect = placements_[property->input];
  if (property->left) {
    const LONG width = rect.right - rect.left;
    rect.left = value & ~3;
    rect.right = rect.left + width;
  } else {
    const LONG height = rect.bottom - rect.top;
    rect.top = value & ~1;
    rect.bottom = rect.top + height;
  }
  return S_OK;
}

// IPersistStream

HRESULT CVideoComposer::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  framemix2::MixerSettings settings;
  {
    // The state is copied under the lock and written after it is released, so a slow stream does
    // not hold up the threads that read placements. The duration is atomic and needs no lock.
    std::lock_guard guard(placementLock_);
    settings.width = outputWidth_;
    settings.height = outputHeight_;
    settings.placements.assign(placements_, placements_ + inputCount_);
  }
  settings.duration = avgTimePerFrame_;
  return framemix2::WriteSettings(stream, settings);
}

HRESULT CVideoComposer::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  framemix2::MixerSettings settings;
  // The stream is read and checked in full before anything is applied, so a bad one leaves the
  // filter as it was.
  const HRESULT hr = framemix2::ReadSettings(stream, &settings);
  if (FAILED(hr)) {
    orvaDbgLog(TRACE, 0, L"CVideoComposer::Load: the stream holds no mixer settings");
    return hr;
  }
  SetOutputSize(settings.width, settings.height);
  SetAvgTimePerFrame(settings.duration);
  for (size_t i = 0; i < settings.placements.size(); ++i) {
    // Creates the pins the stream mentions and the filter lacks: three rectangles loaded into a
    // new filter add two pins. Pins beyond the stored count keep their rectangles.
    SetPlacement(static_cast<LONG>(i), &settings.placements[i]);
  }
  return S_OK;
}

HRESULT CVideoComposer::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // Must match what WriteSettings produces: with three pins, 20 + 16 * 3 = 68 bytes. Unconnected
  // pins count too, as Save stores them all.
  size->QuadPart = framemix2::kSettingsHeaderBytes + framemix2::kSettingsRectBytes * InputPinCount();
  return S_OK;
}

HRESULT CVideoComposer::GetPages(CAUUID* pages) { return GetSinglePropertyPage(CLSID_QualityProperties, pages); }
