// The COM part of a sample grabber callback a test owns (on its stack or in
// a fixture): the grabber's references never free it, so they are not
// counted. Tests derive and implement SampleCB and BufferCB.
#pragma once

#include "strmbase/render_interfaces.h"

namespace orvatest {

class GrabberCallback : public ISampleGrabberCB {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid != IID_ISampleGrabberCB && iid != IID_IUnknown) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

}  // namespace orvatest
