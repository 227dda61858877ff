// The graph's stream-offset synchronisation and its maximum latency.
#include "common/debuglog.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {

HRESULT SetMaxGraphLatency(IAMGraphStreams* streams, bool syncUsingStreamOffset, REFERENCE_TIME latency) {
  if (!streams) return E_POINTER;
  // A failure here is only logged: the latency is still set, and the caller sees that second
  // result alone.
  if (FAILED(streams->SyncUsingStreamOffset(syncUsingStreamOffset ? TRUE : FALSE))) {
    LogErrorW(0, L"Attempt to sync sources FAILED!");
  }
  // In 100 ns units, so 5000000 asks for at most half a second.
  const HRESULT hr = streams->SetMaxGraphLatency(latency);
  if (FAILED(hr)) {
    LogErrorW(0, L"Attempt to set max latency in graph FAILED! %x", hr);
    return hr;
  }
  orvaDbgLog(TRACE, 1, L"SetMaxGraphLatency %I64d", latency);
  return hr;
}

}  // namespace engine
