// The Sample Grabber (CLSID_SampleGrabber): passes each sample on unchanged
// ("Input" to "Output") and shows it to the application: to a callback
// (SampleCB with the sample itself, or BufferCB with a copy of its data),
// and as a copy kept for GetCurrentBuffer. Its input takes only types that
// fit the (partial) type set with SetMediaType. In one-shot mode it ends the
// stream after the first sample.
//
// Threads and locks: settings come from the application's threads under the
// grabber lock; the upstream streaming thread runs Receive (under the
// transform's receive lock) and calls the callback without the grabber lock.
#pragma once

#include <mutex>
#include <vector>

#include "com/comptr.h"
#include "strmbase/render_interfaces.h"
#include "strmbase/transip.h"

class CSampleGrabber final : public CTransInPlaceFilter, public ISampleGrabber {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit CSampleGrabber(IUnknown* outer, HRESULT* result);
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT SetOneShot(BOOL oneShot) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetBufferSamples(BOOL bufferThem) override;
  // VFW_E_WRONG_STATE when buffering is off, E_UNEXPECTED before the first
  // sample, E_OUTOFMEMORY when *size is too small.
  HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) override;
  HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT Transform(IMediaSample* sample) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT Pause() override;

 private:
  std::mutex lock_;
  CMediaType accepted_;  // GUID_NULL fields accept anything
  bool oneShot_ = false;
  bool oneShotDone_ = false;  // streaming thread, reset at Pause from stopped
  bool buffering_ = false;
  std::vector<BYTE> buffer_;
  bool buffered_ = false;
  CComPtr<ISampleGrabberCB> callback_;
  LONG method_ = 0;
};
