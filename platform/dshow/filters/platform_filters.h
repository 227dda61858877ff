// The platform's own filters, their class ids and their interfaces. Both
// classes are built in: any process that loads dshowfilters creates them with
// CoCreateInstance, no registration needed. The null renderer is also the
// module nullrender.so, for hosts that load filters by module file and CLSID.
#pragma once

#include "com/unknown.h"
#include "strmbase/uuids.h"

// Demux source: reads a media file (IFileSourceFilter::Load) and delivers each
// H.264, AAC, MPEG-2 video, MPEG audio and PCM stream on an output pin of its own.
inline constexpr CLSID CLSID_DemuxSource = com::GuidLiteral("{EDDD9CCC-B821-4BAD-9CE2-7BBD13DB48C5}");

// Null renderer (CLSID_NullRenderer): takes any stream on as many input pins as
// are connected (a free one is always left) and drops the samples, counting them.

// Delivery pace of the demux source. Set it while the filter is stopped.
ORVA_INTERFACE(IDemuxSourceSettings, "AD10C0F2-D7A7-4A73-AF58-9A74327D2F3D") : public IUnknown {
  // Live: each sample goes out when the running graph's stream time reaches
  // its start time. Otherwise (the default) as fast as downstream takes them.
  virtual HRESULT SetLive(BOOL live) = 0;
};

// What an input pin of the null renderer received since the filter last left
// the stopped state. Asked of the pin (IPin::QueryInterface).
ORVA_INTERFACE(IRendererPinStatistics, "037DAD7E-9E91-4A19-9482-095E80F1C792") : public IUnknown {
  virtual HRESULT GetStatistics(LONGLONG* samples, LONGLONG* bytes, BOOL* endOfStream) = 0;
};
