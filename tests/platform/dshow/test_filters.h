// Small filters for the graph manager's tests: a source that numbers its
// samples, a transform that turns one subtype into another, a renderer that
// records what reaches it (and can hold or fail its pause, be slow to pause,
// late to finish, or seekable), and a filter that raises events pointing into its memory.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "strmbase/basefilter.h"
#include "strmbase/inputpin.h"
#include "strmbase/source.h"
#include "strmbase/transform.h"
#include "strmbase/uuids.h"

namespace dshowtest {

inline constexpr GUID kSubtypeA = FourCCGuid(MAKEFOURCC('T', 'S', 'T', 'A'));
inline constexpr GUID kSubtypeB = FourCCGuid(MAKEFOURCC('T', 'S', 'T', 'B'));
inline constexpr GUID kSubtypeC = FourCCGuid(MAKEFOURCC('T', 'S', 'T', 'C'));

inline constexpr CLSID CLSID_NumberedSource = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0001}");
inline constexpr CLSID CLSID_RecordingRenderer = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0002}");
inline constexpr CLSID CLSID_EventRaiser = com::GuidLiteral("{5D0C7A21-7E4B-4C55-9A3E-1B2C3D4E0003}");

// MEDIATYPE_Video with the subtype, no format block.
CMediaType TestType(const GUID& subtype);

// What filters did, in the order they did it ("Renderer Pause", ...).
class ActionLog {
 public:
  void Add(const std::wstring& entry);
  std::vector<std::wstring> Entries();
  // The entries that end with `action`, in order.
  std::vector<std::wstring> NamesFor(const std::wstring& action);

 private:
  std::mutex lock_;
  std::vector<std::wstring> entries_;
};

// One output pin of subtype A delivering `count` samples numbered from 0
// (each carries its number as a LONG), then end of stream; a negative count
// never ends and delivers one sample per millisecond.
class NumberedSource : public CSource {
 public:
  NumberedSource(const wchar_t* name, LONG count, ActionLog* log = nullptr, const GUID& subtype = kSubtypeA);
  IPin* Output() { return m_paStreams[0]; }
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Stop() override;
  // Run fails with this error (S_OK: it works).
  void FailRun(HRESULT error) { failRun_ = error; }

 private:
  const std::wstring name_;
  ActionLog* log_;
  std::atomic<HRESULT> failRun_{S_OK};
};

// Samples of subtype A in, the same payload out as `output` (subtype B
// unless told). Created through its CLSID, which the test chooses when it
// registers the class.
class PassTransform : public CTransformFilter {
 public:
  PassTransform(IUnknown* outer, REFCLSID clsid, ActionLog* log = nullptr, const GUID& output = kSubtypeB);
  IPin* Input() { return GetPin(0); }
  IPin* Output() { return GetPin(1); }
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Stop() override;

 protected:
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

 private:
  ActionLog* log_;
  const GUID output_;
};

// One input pin taking one subtype; records the numbers of the samples that
// reach it and reports the end of its stream with EC_COMPLETE. Its state
// changes and state queries go to the action log.
class RecordingRenderer : public CBaseFilter, public IMediaSeeking {
 public:
  RecordingRenderer(const wchar_t* name, const GUID& accepted, ActionLog* log = nullptr);
  ~RecordingRenderer() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  IPin* Input();

  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Stop() override;
  // VFW_S_STATE_INTERMEDIATE while paused and held, after waiting up to the time-out for a release.
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;

  std::vector<LONG> Received();
  int EndOfStreamCount();
  // Bounded waits (a few seconds): true when it happened.
  bool WaitForSamples(std::size_t count);
  bool WaitForEndOfStream(int count = 1);
  REFERENCE_TIME LastRunStart();

  // Pause answers S_FALSE and the filter stays "cueing" until released.
  void HoldPause(bool hold);
  // Pause fails with this error (S_OK: it works).
  void FailPause(HRESULT error);
  // Pause takes this long before it returns.
  void SlowPause(DWORD milliseconds);
  // The time of the filter's clock when its last Pause returned.
  REFERENCE_TIME PauseEnd();
  // End of stream is recorded but reported only by ReportEndOfStream.
  void HoldEndOfStream(bool hold);
  void ReportEndOfStream();
  // Answers IMediaSeeking with this duration and records positions set.
  void MakeSeekable(LONGLONG duration);
  LONGLONG LastSeek();

  // IMediaSeeking (answered only once made seekable).
  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override;
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 private:
  class Pin;
  friend class Pin;
  void OnSample(LONG number);
  void OnEndOfStream();

  CCritSec filterLock_;
  const std::wstring name_;
  ActionLog* log_;
  Pin* pin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LONG> received_;
  int endOfStream_ = 0;
  bool holdPause_ = false;
  HRESULT failPause_ = S_OK;
  DWORD slowPause_ = 0;
  REFERENCE_TIME pauseEnd_ = 0;
  bool holdEndOfStream_ = false;
  REFERENCE_TIME lastRunStart_ = 0;
  bool seekable_ = false;
  LONGLONG duration_ = 0;
  LONGLONG lastSeek_ = -1;
};

// No pins; raises graph events whose parameters point into its own memory.
class EventRaiser : public CBaseFilter {
 public:
  EventRaiser();
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  HRESULT Raise(LONG code, LONG_PTR param1, LONG_PTR param2) { return NotifyEvent(code, param1, param2); }

 private:
  CCritSec filterLock_;
};

// A filter object together with the reference the test holds.
template <class T>
struct Owned {
  T* object;
  CComPtr<IBaseFilter> ref;
  explicit Owned(T* created) : object(created), ref(static_cast<IBaseFilter*>(created)) {}
  T* operator->() const { return object; }
};

}  // namespace dshowtest
