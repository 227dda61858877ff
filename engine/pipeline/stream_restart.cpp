// Asking the writers to restart their streams (unpublish, flush and publish
// again on the open connection). Runs on the thread that drains the graph's
// events; the writers are read under m_graphPointersLock and asked after it
// is left.
#include "com/codecapi.h"
#include "com/guidliteral.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {
namespace {

// The RTMP writer's restart property.
constexpr GUID PROPID_orvaRTMPWRestartStream = com::GuidLiteral("{15CCA17F-BFD5-4B25-A726-B5F9A20B8900}");

}  // namespace

void CGraphBuilder::RestartStream() {
  std::vector<CComPtr<IBaseFilter>> writers;
  {
    std::lock_guard guard(m_graphPointersLock);
    for (const CComPtr<IBaseFilter>& writer : m_graph.m_sinkFilter) {
      if (writer) writers.push_back(writer);
    }
  }
  for (const CComPtr<IBaseFilter>& writer : writers) {
    CComQIPtr<ICodecAPI> properties(writer.p);
    if (!properties) continue;
    CComVariant value;
    value.vt = VT_INT;
    value.intVal = 0;
    if (properties->SetValue(&PROPID_orvaRTMPWRestartStream, &value) == S_OK) {
      orvaDbgLog(TRACE, 1, L"CGraphBuilder::RestartStream: RestartStream succeeded");
    } else {
      orvaDbgLog(TRACE, 1, L"CGraphBuilder::RestartStream: RestartStream failed");
    }
  }
}

}  // namespace engine
