// What the colour space converter's tests share: media types of frames as
// the converter lays them out, the module loaded by file name, registered
// and created by CLSID, and a graph of a push source, the converter and a
// probe renderer that takes one exact output type.
#pragma once

#include <memory>
#include <vector>

#include "graph_harness.h"
#include "probe_renderer.h"
#include "push_source.h"

namespace pixconverttest {

using processingtest::Held;
using processingtest::ProbeRenderer;
using processingtest::PushSource;

// Bytes of a frame: 4:2:0 1.5 per pixel, 4:2:2 2, RGB32 4, RGB24 rows padded to 4 bytes.
LONG FrameBytes(const GUID& subtype, LONG width, LONG height);
// A frame type of the subtype with biWidth and biHeight as given (a negative
// height is a top-down RGB frame): FORMAT_VideoInfo, or FORMAT_VideoInfo2.
CMediaType FrameType(const GUID& subtype, LONG width, LONG height, bool videoInfo2 = false);

// pixconvert.so loaded by file name and registered through its own
// DllRegisterServer (each test starts with an empty registry); then a new
// filter by CLSID.
void RegisterConverterModule();
CComPtr<IBaseFilter> CreateConverter();

// Push source (the input type) -> converter -> probe renderer.
class ConverterGraph {
 public:
  explicit ConverterGraph(const CMediaType& input, IBaseFilter* converter = nullptr);
  ~ConverterGraph();

  HRESULT InputResult() const { return inputResult_; }
  // Connects the converter's output to a probe that takes only `output`.
  HRESULT ConnectOutput(const CMediaType& output);
  // Runs the graph, pushes the frame and stops; what the probe received.
  std::vector<processingtest::ReceivedSample> Convert(const std::vector<BYTE>& frame);

  CComPtr<IBaseFilter> converter;
  CComPtr<IPin> ConverterInput() const { return processingtest::PinAt(converter, 0); }
  CComPtr<IPin> ConverterOutput() const { return processingtest::PinAt(converter, 1); }

 private:
  CComPtr<IGraphBuilder> graph_;
  std::unique_ptr<Held<PushSource>> source_;
  std::unique_ptr<Held<ProbeRenderer>> probe_;
  HRESULT inputResult_ = E_FAIL;
};

}  // namespace pixconverttest
