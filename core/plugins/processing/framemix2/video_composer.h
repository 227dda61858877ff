// CVideoComposer: mixes up to four uncompressed video inputs into one
// output. Each input frame is converted to the output's colour format and
// scaled into that input's placement rectangle over a black background; an
// output frame is delivered each time every connected input has handed its
// current frame over. Hosts configure it through IVideoPlacement (frame
// duration, output size, placements).
//
// Threads: the graph's control thread (connections, Pause, Stop), the
// upstream streaming threads (the input pins' Receive), one input thread per
// connected input (conversion, composition, hand-over), the worker thread
// (copies the composition out, times and delivers it), and host threads on
// the control interfaces.
// Locks: the filter lock (state changes, connections, flushing) comes
// before a pin lock; the run lock (the current run and the thread handles)
// comes before the placement lock, which guards the pin list, the
// placements and the output size and is the last taken; the run's own locks
// are in mix_run.h. Stop holds no lock while it waits for the threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "com/codecapi.h"
#include "com/stream.h"
#include "core/plugins/processing/framemix2/composer_pins.h"
#include "core/plugins/processing/framemix2/framemix2_interfaces.h"
#include "core/plugins/processing/framemix2/mix_run.h"
#include "strmbase/basefilter.h"

class CVideoComposer : public CBaseFilter,
                       public IVideoPlacement,
                       public ICodecAPI,
                       public IPersistStream,
                       public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  explicit CVideoComposer(IUnknown* outer);
  ~CVideoComposer() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  int GetPinCount() override;
  // 0 the output, n the input pin n - 1 in list order.
  CBasePin* GetPin(int n) override;
  HRESULT Pause() override;
  HRESULT Stop() override;

  // IVideoPlacement
  HRESULT SetOutputSize(LONG width, LONG height) override;
  HRESULT GetOutputSize(LONG* width, LONG* height) override;
  HRESULT SetAvgTimePerFrame(LONGLONG duration) override;
  HRESULT GetAvgTimePerFrame(LONGLONG* duration) override;
  HRESULT SetPlacement(LONG index, const RECT* rect) override;
  HRESULT GetPlacement(LONG index, RECT* rect) override;

  // ICodecAPI: the left and top edges of the four inputs.
  HRESULT IsSupported(const GUID* api) override;
  HRESULT IsModifiable(const GUID* api) override;
  HRESULT GetParameterRange(const GUID* api, VARIANT* valueMin, VARIANT* valueMax, VARIANT* steppingDelta) override;
  HRESULT GetParameterValues(const GUID* api, VARIANT** values, ULONG* valuesCount) override;
  HRESULT GetDefaultValue(const GUID* api, VARIANT* value) override;
  HRESULT GetValue(const GUID* api, VARIANT* value) override;
  HRESULT SetValue(const GUID* api, VARIANT* value) override;
  HRESULT RegisterForEvent(const GUID* api, LONG_PTR userData) override;
  HRESULT UnregisterForEvent(const GUID* api) override;
  HRESULT SetAllDefaults() override;
  HRESULT SetValueWithNotify(const GUID* api, VARIANT* value, GUID** changedParams, ULONG* changedParamCount) override;
  HRESULT SetAllDefaultsWithNotify(GUID** changedParams, ULONG* changedParamCount) override;
  HRESULT GetAllSettings(IStream* stream) override;
  HRESULT SetAllSettings(IStream* stream) override;
  HRESULT SetAllSettingsWithNotify(IStream* stream, GUID** changedParams, ULONG* changedParamCount) override;

  // IPersistStream (GetClassID is CBaseFilter's)
  HRESULT GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // For the pins and the mixing threads.
  CVCOutputPin* Output() { return output_.get(); }
  CCritSec* FilterLock() { return &filterLock_; }
  std::shared_ptr<framemix2::MixRun> CurrentRun();
  int InputPinCount();
  CVCInputPin* InputPin(int index);
  bool IsInputConnected(int slot);
  // Appends an input pin (at most four): false when there are four.
  bool CreateInputPin();
  // Lays the connected input pins out by their count.
  void ArrangeInputs();
  LONGLONG AvgTimePerFrame() const { return avgTimePerFrame_; }
  // The configured output size and input `index`'s placement, read together.
  bool PlacementOf(int index, RECT* rect, LONG* outputWidth, LONG* outputHeight);
  // The composition buffer of the current run, sized by the output connection.
  HRESULT InitDrawBuffer();
  // A frame has been delivered since the last start.
  void NoteDelivered() { noOutputYet_ = false; }
  bool HasDelivered() const { return !noOutputYet_; }
  std::atomic<bool>& Flushing() { return flushing_; }
  // Composes every input of the run when each holds a frame: into the
  // run's output sample (taken from the output pin when there is none yet),
  // or into its buffer for the reordered outputs.
  void ComposeInputs(framemix2::MixRun& run);

 private:
  // Starts the worker and one input thread per slot of the run.
  bool StartThreads(const std::shared_ptr<framemix2::MixRun>& run);
  void StopThreads();
  HRESULT MoveEdge(const GUID* api, LONG value);
  // Points `target` at the run's output sample; false when there is none.
  bool ComposeTarget(framemix2::MixRun& run, framemix2::CompositionFrame* target);

  CCritSec filterLock_;
  std::unique_ptr<CVCOutputPin> output_;
  std::mutex placementLock_;
  std::unique_ptr<CVCInputPin> inputs_[framemix2::kMixSlots];
  RECT placements_[framemix2::kMixSlots] = {};
  std::atomic<int> inputCount_{0};
  int pinNameCounter_ = 0;
  LONG outputWidth_;
  LONG outputHeight_;
  std::atomic<LONGLONG> avgTimePerFrame_{333333};
  const bool skipDeltaTiming_;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> noOutputYet_{true};

  std::mutex runLock_;  // guards run_ and the thread handles
  std::shared_ptr<framemix2::MixRun> run_;
  HANDLE worker_ = nullptr;
  HANDLE inputThreads_[framemix2::kMixSlots] = {};
};
