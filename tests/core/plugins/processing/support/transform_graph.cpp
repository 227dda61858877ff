/*
 * Builds the graph in two steps: the constructor joins the source to the filter's input, then
 * ConnectOutput adds the probe. Convert needs both, as it pushes through the source and reads the
 * probe.
 */
#include "transform_graph.h"

#include <algorithm>

#include "com/cocreate.h"

namespace processingtest {

TransformGraph::TransformGraph(const CMediaType& input, IBaseFilter* filterUnderTest, const wchar_t* filterName)
    : filter(filterUnderTest) {
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph_));
  // inputResult_ stays E_FAIL and source_ null.
  if (!filter || !graph_) return;
  // A type of variable sample size reports 0, which is raised to 1 byte.
  const LONG bytes = std::max<LONG>(static_cast<LONG>(input.GetSampleSize()), 1);
  source_ = std::make_unique<Held<PushSource>>(new PushSource(input, bytes, 2));
  graph_->AddFilter(source_->ref, L"Source");
  graph_->AddFilter(filter, filterName);
  inputResult_ = graph_->ConnectDirect((*source_)->Output(), FilterInput(), nullptr);
}

TransformGraph::~TransformGraph() {
  if (!graph_) return;
  // Stops the filters while they still exist: probe_ and source_ are destroyed before graph_.
  CComQIPtr<IMediaControl> control(graph_.p);
  if (control) control->Stop();
}

HRESULT TransformGraph::ConnectOutput(const CMediaType& output) {
  ProbeOptions options;
  options.exactType = output;
  return ConnectOutput(options);
}

HRESULT TransformGraph::ConnectOutput(const ProbeOptions& options) {
  if (!graph_) return E_UNEXPECTED;
  probe_ = std::make_unique<Held<ProbeRenderer>>(new ProbeRenderer(options));
  graph_->AddFilter(probe_->ref, L"Probe");
  return graph_->ConnectDirect(FilterOutput(), (*probe_)->Input(), nullptr);
}

// The probe's records are not cleared between calls, so a second call returns the first frame's
// sample as well.
std::vector<ReceivedSample> TransformGraph::Convert(const std::vector<BYTE>& frame) {
  CComQIPtr<IMediaControl> control(graph_.p);
  if (!control || !probe_ || FAILED(control->Run())) return {};
  (*source_)->Push(frame, 0, 400000);
  control->Stop();
  return (*probe_)->Received();
}

}  // namespace processingtest
