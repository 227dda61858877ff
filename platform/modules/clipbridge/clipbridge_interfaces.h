// The clip bridge component's interfaces, in the slot order the engine calls
// them by. The component joins source graphs (each ending in one of its sink
// filters) to a render graph (which starts with its source filter) and
// switches the render graph from one source graph to another.
#pragma once

#include "com/dispatch.h"
#include "com/guidliteral.h"

inline constexpr CLSID CLSID_ClipBridge = com::GuidLiteral("{B9FA6227-53E6-4888-AFB9-8B3B2C3A7650}");

ORVA_INTERFACE(IClipBridgeController, "7153C28B-D463-4658-9C01-FC2EAD16F6B5") : public IDispatch {
  // Declares one stream the bridge switches; video is declared before audio.
  virtual HRESULT DeclareStream(BOOL isVideo, LONG reserved1, LONG reserved2) = 0;
  // Adds a sink filter to `graph`, whose sources the caller connects to it.
  virtual HRESULT AttachSinkToGraph(IUnknown * graph, IUnknown * *sink) = 0;
  virtual HRESULT Unused3() = 0;
  // Builds a media file's source graph in the empty `graph`, ending in a sink filter.
  virtual HRESULT BuildClipGraph(BSTR fileName, IUnknown * graph, IUnknown * *sink) = 0;
  // Adds the source filter to the render graph, with the streams of `sink`.
  virtual HRESULT AttachRenderSource(IUnknown * sink, IUnknown * renderGraph, LONG mode, IUnknown * *source) = 0;
  // Feeds the render graph's source filter from `sink` from now on (only the
  // sink's streams when `partial`); (null, null, 0) disconnects every source.
  virtual HRESULT BridgeGraphs(IUnknown * sink, IUnknown * source, BOOL partial) = 0;
  // Posts `message` to `window` when the bridged source's segment ends
  // (lParam 1 for the partially bridged source).
  virtual HRESULT SetNotifyTarget(LONG_PTR window, UINT message) = 0;
  virtual HRESULT SetTimingValue(LONG value) = 0;
  virtual HRESULT Unused9() = 0;
  virtual HRESULT Unused10() = 0;
  virtual HRESULT Unused11() = 0;
  // Arms the segment message again before the same source is bridged again.
  virtual HRESULT RestartSegment() = 0;
};

ORVA_INTERFACE(IClipBridgeSink, "8F676D73-0824-41D0-96A7-BF6B0D8DE86B") : public IUnknown {
  virtual HRESULT Unused1() = 0;
  virtual HRESULT Unused2() = 0;
  virtual HRESULT Unused3() = 0;
  // The number of streams the sink carries.
  virtual LONG GetStreamCount() = 0;
  virtual HRESULT Unused5() = 0;
  virtual HRESULT Unused6() = 0;
  // Discards what the sink holds.
  virtual HRESULT Flush() = 0;
};
