// A graph for the processing filters' tests: push source (the input type)
// -> the filter under test -> probe renderer, on the test's thread.
#pragma once

#include <memory>
#include <vector>

#include "graph_harness.h"
#include "probe_renderer.h"
#include "push_source.h"

namespace processingtest {

class TransformGraph {
 public:
  // Connects the source to the filter's first pin (InputResult); buffers of
  // the input type's sample size.
  TransformGraph(const CMediaType& input, IBaseFilter* filter, const wchar_t* filterName);
  ~TransformGraph();

  HRESULT InputResult() const { return inputResult_; }
  // Connects the filter's output to a probe that takes only `output`, or to
  // one of those options.
  HRESULT ConnectOutput(const CMediaType& output);
  HRESULT ConnectOutput(const ProbeOptions& options);
  // Runs the graph, pushes the frame and stops; what the probe received.
  std::vector<ReceivedSample> Convert(const std::vector<BYTE>& frame);

  CComPtr<IBaseFilter> filter;
  CComPtr<IPin> FilterInput() const { return PinAt(filter, 0); }
  CComPtr<IPin> FilterOutput() const { return PinAt(filter, 1); }
  IGraphBuilder* Graph() const { return graph_; }
  PushSource* Source() const { return source_ ? source_->object : nullptr; }
  ProbeRenderer* Probe() const { return probe_ ? probe_->object : nullptr; }

 private:
  CComPtr<IGraphBuilder> graph_;
  std::unique_ptr<Held<PushSource>> source_;
  std::unique_ptr<Held<ProbeRenderer>> probe_;
  HRESULT inputResult_ = E_FAIL;
};

}  // namespace processingtest
