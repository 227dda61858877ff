// The audio renderer (CLSID_DSoundRender): plays 16-bit PCM to the
// PulseAudio server when one can be reached (the server paces the stream);
// otherwise it is a null renderer that takes each sample when the graph
// clock reaches its start time. Its volume (IBasicAudio) scales the samples
// it plays. It does not offer a clock: the graph keeps its own.
//
// Threads and locks: the control thread changes state under the filter lock
// and sets the volume under the volume lock; the upstream streaming thread
// renders, opening the server connection at the first sample after a stop.
// Stop and flush wake a sample that waits for its time (the wake event).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "dshow/filters/renderer_base.h"
#include "strmbase/render_interfaces.h"

class PulsePlayback;

class CAudioRenderer final : public CRendererBase, public IBasicAudio {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit CAudioRenderer(IUnknown* outer);
  ~CAudioRenderer() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IDispatch of IBasicAudio: no type information.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override;

  // E_INVALIDARG outside -10000..0 (volume) and -10000..10000 (balance).
  HRESULT put_Volume(LONG volume) override;
  HRESULT get_Volume(LONG* volume) override;
  HRESULT put_Balance(LONG balance) override;
  HRESULT get_Balance(LONG* balance) override;

  HRESULT CheckType(const CMediaType& type) override;
  HRESULT OnFormat(const CMediaType& type) override;
  HRESULT Render(IMediaSample* sample) override;
  void Interrupt() override;
  void EndInterrupt() override;

  HRESULT Run(REFERENCE_TIME tStart) override;
  HRESULT Pause() override;
  HRESULT Stop() override;

 private:
  // Waits until the stream time reaches `start`, the graph stops or a flush comes.
  void WaitUntilDue(REFERENCE_TIME start);

  WAVEFORMATEX format_{};
  std::atomic<LONG> volume_{0};
  std::atomic<LONG> balance_{0};
  HANDLE wake_;     // manual reset: set by stop and flush
  HANDLE running_;  // manual reset: set while running
  std::unique_ptr<PulsePlayback> playback_;  // streaming thread; null: not tried since the last stop
  std::atomic<bool> playbackTried_{false};  // reset by Stop
  std::vector<BYTE> scratch_;
};
