// The clip bridge's sink filter at the end of a source graph: an input per
// declared stream (video first) for uncompressed video and 16-bit PCM. It
// holds each sample until its time on its own graph's clock (telling the
// upstream filter by a quality message when a picture comes late, so a
// decoder drops pictures), then hands it to the render source it is bridged
// to. When every connected input had its end of stream, the render source is
// told (it posts the segment message if this sink is bridged).
//
// Threads: each input's streaming thread (its source graph's) receives; the
// engine's thread bridges (SetTarget) and runs the graph. Locks: the filter
// lock (m_pLock, the state) and targetLock_ (the render source), never held
// together; samples are handed over with neither held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "com/comptr.h"
#include "platform/modules/clipbridge/clipbridge_interfaces.h"
#include "platform/modules/clipbridge/render_source.h"
#include "strmbase/inputpin.h"
#include "strmbase/pospassthru.h"

namespace clipbridge {

inline constexpr CLSID CLSID_ClipBridgeSink = com::GuidLiteral("{6C1D4F2B-3A5E-4D8C-8F72-8B4E3D2C1A53}");

class BridgeSink final : public CBaseFilter, public IClipBridgeSink {
 public:
  BridgeSink(bool video, bool audio, HRESULT* result);
  ~BridgeSink() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // IClipBridgeSink
  HRESULT Unused1() override { return E_NOTIMPL; }
  HRESULT Unused2() override { return E_NOTIMPL; }
  HRESULT Unused3() override { return E_NOTIMPL; }
  LONG GetStreamCount() override;
  HRESULT Unused5() override { return E_NOTIMPL; }
  HRESULT Unused6() override { return E_NOTIMPL; }
  HRESULT Flush() override;

  // The streams of the connected inputs, by kind.
  void Carried(bool (&carried)[kStreamKinds]);
  // The connected input of a kind's media type; null when none.
  const AM_MEDIA_TYPE* ConnectedType(StreamKind kind);
  // Bridges this sink to `source` (null: to none).
  void SetTarget(RenderSource* source);

 private:
  class InputPin;
  friend class InputPin;

  CComPtr<RenderSource> Target();
  // Waits until the graph's stream time reaches `start`; false when stopping or flushing.
  bool WaitUntil(REFERENCE_TIME start, REFERENCE_TIME* late);
  void OnEndOfStream(InputPin* pin);
  // The position the graph reports: the times of the last sample of the seeking input.
  void RegisterPosition(InputPin* pin, REFERENCE_TIME start, REFERENCE_TIME stop);
  void ReleaseWaiters();

  CCritSec filterLock_;
  std::vector<std::unique_ptr<InputPin>> pins_;
  std::mutex targetLock_;
  CComPtr<RenderSource> target_;
  std::mutex waitLock_;
  std::condition_variable wake_;
  std::atomic<bool> released_{false};
  std::mutex seekingLock_;
  std::unique_ptr<CRendererPosPassThru> seeking_;
  InputPin* seekingPin_ = nullptr;
};

}  // namespace clipbridge
