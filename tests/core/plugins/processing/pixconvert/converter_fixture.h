// What the colour space converter's tests share: media types of frames as
// the converter lays them out, the module loaded by file name, registered
// and created by CLSID, and a graph of a push source, the converter and a
// probe renderer that takes one exact output type.
#pragma once

#include "graph_harness.h"
#include "probe_renderer.h"
#include "push_source.h"
#include "transform_graph.h"
#include "video_frames.h"

namespace pixconverttest {

using processingtest::Held;
using processingtest::ProbeRenderer;
using processingtest::PushSource;

using processingtest::FrameBytes;
using processingtest::FrameType;

// pixconvert.so loaded by file name and registered through its own
// DllRegisterServer (each test starts with an empty registry); then a new
// filter by CLSID.
void RegisterConverterModule();
CComPtr<IBaseFilter> CreateConverter();

// Push source (the input type) -> converter (a new one from the module
// unless given) -> probe renderer.
class ConverterGraph : public processingtest::TransformGraph {
 public:
  explicit ConverterGraph(const CMediaType& input, IBaseFilter* converter = nullptr);
};

}  // namespace pixconverttest
