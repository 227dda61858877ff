// Intelligent connect: joins an output pin to an input pin, or renders an
// output pin, through further filters when the pins do not connect directly.
// Candidates are the filters already in the graph (those not upstream of the
// output pin, so no loop forms), then registered filters, highest merit
// first, whose input pins take one of the types the output pin offers (those
// the plug-in control disables are left out); a
// registered filter is created and added for the attempt and removed again
// when the attempt fails. Each step is tried to a bounded depth, and every
// connection of an attempt that fails is undone.
#pragma once

#include <functional>
#include <vector>

#include "com/comptr.h"
#include "dshow/filter_registry.h"
#include "strmbase/graph_interfaces.h"

namespace dshow {

class IntelligentConnect {
 public:
  // Works through the graph's own IFilterGraph methods.
  explicit IntelligentConnect(IFilterGraph* graph) : graph_(graph) {}

  // Directly when possible, else through filters: S_OK or VFW_E_CANNOT_CONNECT.
  HRESULT Connect(IPin* output, IPin* input);
  // Through filters to filters without output pins: S_OK, VFW_S_PARTIAL_RENDER
  // when only some branches reach a renderer, or VFW_E_CANNOT_RENDER.
  HRESULT Render(IPin* output);

 private:
  // Finishes an attempt once a candidate filter's input pin is connected.
  using FinishFrom = std::function<HRESULT(IBaseFilter* filter)>;

  HRESULT ConnectWithin(IPin* output, IPin* input, int depth);
  HRESULT RenderWithin(IPin* output, int depth);
  HRESULT RenderOutputsOf(IBaseFilter* filter, int depth);
  // Tries every candidate filter between `output` and `target` (null when rendering).
  HRESULT ThroughAnyFilter(IPin* output, IBaseFilter* target, bool needsOutput, const FinishFrom& finish);
  HRESULT ThroughFilter(IPin* output, IBaseFilter* filter, const FinishFrom& finish);
  HRESULT ThroughRegisteredFilter(IPin* output, const RegisteredFilter& registered, const FinishFrom& finish);
  std::vector<CComPtr<IBaseFilter>> FiltersInGraph();

  IFilterGraph* const graph_;
};

}  // namespace dshow
