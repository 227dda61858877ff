// Connecting the writers to their servers ahead of a broadcast: the broadcast
// graph is built and left stopped. Runs on the host's thread under
// m_graphLock (then m_destroyLock in DestroyGraph); the writers' connection
// flags are read under m_graphPointersLock.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {

HRESULT CGraphBuilder::StartConnectSinks() {
  COwnedLockGuard guard(m_graphLock);
  orvaDbgLog(TRACE, 1, L"StartConnectSinks");
  LoadSettingsOnFirstUse();
  DestroyGraph();
  BuildGraph(GraphKind::kBroadcast, m_notifyWindow.load());
  if (m_sinkSetupFailed.load()) return E_FAIL;
  HRESULT hr = S_OK;
  const std::vector<OutputConfiguration> outputs = Outputs();
  for (std::size_t i = 0; i < outputs.size() && i < kMaxOutputs; ++i) {
    const std::wstring url = LoggedAddress(outputs[i]);
    orvaDbgLog(TRACE, 0, L"StartConnect to server (%s)", url.c_str());
    bool connected = false;
    {
      std::lock_guard pointers(m_graphPointersLock);
      connected = m_graph.m_sinkConnected[i] != 0;
    }
    if (!connected) {
      orvaDbgLog(ERROR, 0, L"Error: not connected (%s)", url.c_str());
      hr = E_FAIL;
    }
  }
  return hr;
}

}  // namespace engine
