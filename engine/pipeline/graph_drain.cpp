// Ending a broadcast's streams before its graph stops: the sources end their
// streams, the end of stream passes the encoders (which hand out the frames
// they still hold) and reaches every writer, which writes what it got. A stop
// that did not drain lost the last seconds of every recording.
//
// Threads: the thread that stops the broadcast, under m_graphLock; the wait
// takes no engine lock (the graph's renderers report from their streaming
// threads).
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/capture_interfaces.h"

namespace engine {
namespace {

// How long a stop waits for the writers; the encoders' look-ahead (about two
// seconds of pictures) is coded in a fraction of that on a loaded machine.
constexpr LONG kDrainTimeout = 15000;

// The stream controls of the sources' connected outputs; false when a source
// has an output that cannot be told to end (its stream would never end).
bool SourceStreamControls(IGraphBuilder* graph, std::vector<CComQIPtr<IAMStreamControl>>& controls) {
  for (const CComPtr<IBaseFilter>& filter : GraphFilters(graph)) {
    if (!ConnectedPins(filter, PINDIR_INPUT).empty()) continue;
    for (const CComPtr<IPin>& pin : ConnectedPins(filter, PINDIR_OUTPUT)) {
      CComQIPtr<IAMStreamControl> control(pin.p);
      if (!control) return false;
      controls.push_back(control);
    }
  }
  return !controls.empty();
}

}  // namespace

void CGraphBuilder::DrainGraph() {
  if (m_engineState.load() != 2) return;
  CComPtr<IMediaEventEx> events = MediaEvent();
  std::vector<CComQIPtr<IAMStreamControl>> controls;
  if (!events || !SourceStreamControls(Graph(), controls)) {
    orvaDbgLog(TRACE, 1, L"DrainGraph: the sources cannot end their streams - stopping without draining");
    return;
  }
  orvaDbgLog(TRACE, 1, L"DrainGraph: ending the streams");
  for (const CComQIPtr<IAMStreamControl>& control : controls) control->StopAt(nullptr, FALSE, 0);
  LONG code = 0;
  const HRESULT hr = events->WaitForCompletion(kDrainTimeout, &code);
  if (hr == S_OK && code == EC_COMPLETE) {
    orvaDbgLog(TRACE, 1, L"DrainGraph: every writer has written the end of its streams");
  } else if (hr == E_ABORT) {
    LogErrorW(0, L"DrainGraph: the writers did not finish within %d ms - stopping", static_cast<int>(kDrainTimeout));
  } else {
    LogErrorW(0, L"DrainGraph: the streams ended with event %d (0x%x) - stopping", static_cast<int>(code), hr);
  }
}

}  // namespace engine
