// CNullRenderer (CLSID_NullRenderer): a renderer that accepts any media type,
// drops every sample and counts what each input pin received. A new free
// input pin appears whenever the last free one is connected, so one filter
// can end any number of streams. It raises EC_COMPLETE once every connected
// pin has had its end of stream.
//
// Threads and locks: the graph's control thread connects and changes state
// under the filter lock; upstream streaming threads call Receive and
// EndOfStream, which take only the end-of-stream lock (never the filter lock),
// and update the pins' counters, which are atomic.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "strmbase/basefilter.h"

class CNullInputPin;

class CNullRenderer : public CBaseFilter, public IAMFilterMiscFlags {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit CNullRenderer(IUnknown* outer);
  ~CNullRenderer() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;

  // Adds an input pin when every pin is connected (the filter starts with one).
  void AddFreePinIfNone();
  // A pin starts streaming or is flushed: EC_COMPLETE may be raised again.
  void OnStreamRestart();
  // A pin's stream ended: the last connected pin to end raises EC_COMPLETE.
  void OnEndOfStream();

 private:
  CCritSec filterLock_;
  std::vector<std::unique_ptr<CNullInputPin>> pins_;  // under filterLock_
  std::mutex endOfStreamLock_;
  bool completeSent_ = false;  // under endOfStreamLock_
};
