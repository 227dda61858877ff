// The clip bridge component's controller: declares the streams, makes the
// sinks (in a graph given, or in a clip's graph it builds through intelligent
// connect from File Source (Async)) and the render source, and bridges them.
// Sinks and render sources keep no tie to the controller that made them, so
// they work with any controller (the engine makes a new one for each graph).
//
// Threads: the engine's thread calls it. Locks: none of its own; the sinks
// and render sources lock themselves.
#pragma once

#include "com/cunknown.h"
#include "platform/modules/clipbridge/clipbridge_interfaces.h"
#include "platform/modules/clipbridge/stream_kind.h"

namespace clipbridge {

class ClipBridgeController final : public CUnknown, public IClipBridgeController {
 public:
  ClipBridgeController();
  DECLARE_IUNKNOWN
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IDispatch: the engine calls the interface's slots only.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT DeclareStream(BOOL isVideo, LONG reserved1, LONG reserved2) override;
  HRESULT AttachSinkToGraph(IUnknown* graph, IUnknown** sink) override;
  HRESULT Unused3() override { return E_NOTIMPL; }
  HRESULT BuildClipGraph(BSTR fileName, IUnknown* graph, IUnknown** sink) override;
  HRESULT AttachRenderSource(IUnknown* sink, IUnknown* renderGraph, LONG mode, IUnknown** source) override;
  HRESULT BridgeGraphs(IUnknown* sink, IUnknown* source, BOOL partial) override;
  HRESULT SetNotifyTarget(LONG_PTR window, UINT message) override;
  HRESULT SetTimingValue(LONG value) override;
  HRESULT Unused9() override { return E_NOTIMPL; }
  HRESULT Unused10() override { return E_NOTIMPL; }
  HRESULT Unused11() override { return E_NOTIMPL; }
  HRESULT RestartSegment() override;

 private:
  bool video_ = false;
  bool audio_ = false;
  NotifyTarget target_;
};

}  // namespace clipbridge
