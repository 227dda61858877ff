// Tearing the graph down: the graph is stopped on a helper thread, waited
// for with a time-out, its filters removed and every interface the engine
// holds released.
//
// Threads: any thread that starts, stops or handles a stop event; the helper
// thread runs StopGraph only. Locks: m_destroyLock for the whole tear-down
// (after m_graphLock when the caller holds it), m_graphPointersLock around
// the swap of the interface pointers. The helper holds the engine and its own
// references to the graph's interfaces, so a helper abandoned after the
// time-out (a filter whose Stop never returns) keeps alive what it touches;
// the graph is then let go without removing its filters, which the blocked
// stop may still be using.
#include <condition_variable>
#include <thread>

#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/util/freed_memory.h"
#include "winbase/thread.h"

namespace engine {
namespace {

constexpr DWORD kAfterStopPause = 10;

struct StopCompletion {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
};

}  // namespace

// True when the graph stopped within the time-out.
bool CGraphBuilder::StopGraphOnHelper() {
  auto completion = std::make_shared<StopCompletion>();
  std::thread helper([self = shared_from_this(), completion] {
    self->StopGraph();
    std::lock_guard guard(completion->lock);
    completion->finished = true;
    completion->done.notify_all();
  });
  std::unique_lock wait(completion->lock);
  const bool stopped = completion->done.wait_for(wait, std::chrono::milliseconds(m_graphStopTimeout.load()),
                                                 [&] { return completion->finished; });
  wait.unlock();
  if (stopped) {
    helper.join();
    return true;
  }
  orvaDbgLog(TRACE, 0, L"*** WARNING: GraphBuilder::DestroyGraph: wait timeout, terminateThread");
  helper.detach();
  LogErrorW(0, L"graph stopping delay 2!");
  return false;
}

HRESULT CGraphBuilder::DestroyGraph() {
  COwnedLockGuard guard(m_destroyLock);
  StopRefreshOverlaysThread();
  orvaDbgLog(TRACE, 3, L"DestroyGraph");
  FreeSourceBridge();
  bool stopped = true;
  if (MediaControl()) {
    stopped = StopGraphOnHelper();
    Sleep(kAfterStopPause);
  }
  if (stopped) RemoveAllFilters(Graph());
  orvaDbgLog(TRACE, 3, L"Removing Interfaces");
  EngineGraph released;
  {
    std::lock_guard pointers(m_graphPointersLock);
    std::swap(released, m_graph);
  }
  StopAudioLevels(released.m_pAudioVol);
  ReleaseGraphInterfaces(released);
  ReleaseOverlay();
  if (stopped) ReturnFreedMemory();
  if (!IsReconnectionArmed()) m_notifyWindow.store(nullptr);
  m_engineState.store(0);
  orvaDbgLog(TRACE, 1, L"Graph Stopped");
  return S_OK;
}

// Releases the interfaces in the engine's fixed order: the preview's first,
// then the graph's, then the filters', then the writers'.
void CGraphBuilder::ReleaseGraphInterfaces(EngineGraph& graph) {
  graph.m_pVideoWindow.Release();
  graph.m_pWindowlessControl.Release();
  graph.m_pWindowlessControl9.Release();
  graph.m_pMediaControl.Release();
  graph.m_pMediaEvent.Release();
  graph.m_pGraph.Release();
  graph.m_pCaptureGraphBuilder.Release();
  graph.m_pVideoMixer.Release();
  graph.m_pVideoTransform.Release();
  graph.m_pTextOverlay.Release();
  for (int i = 0; i < kMaxOutputs; ++i) {
    graph.m_pVideoEncoder[i].Release();
    graph.m_pAudioEncoder[i].Release();
  }
  graph.m_pAudioVol.Release();
  for (int slot = 0; slot < 2; ++slot) {
    graph.m_pDVSplitter[slot].Release();
    graph.m_pDVDecoder[slot].Release();
  }
  for (int slot = 0; slot < 2; ++slot) {
    graph.m_pMpegSplitter[slot].Release();
    graph.m_pMpeg2Decoder[slot].Release();
  }
  graph.m_pDTDDVDAudioDecoder.Release();
  graph.m_pRotationFilter.Release();
  graph.m_pColorConvForRotateFilter.Release();
  graph.m_pSampleGrabber.Release();
  graph.m_pResizeAllOutputsAndPreview.Release();
  for (CComPtr<IBaseFilter>& resizer : graph.m_pOutputResizer) resizer.Release();
  for (int i = 0; i < kMaxOutputs; ++i) {
    graph.m_sinkFilter[i].Release();
    graph.m_sinkConnected[i] = 0;
  }
}

bool CGraphBuilder::HasMultipleWriters() {
  std::lock_guard guard(m_graphPointersLock);
  int inUse = 0;
  for (int connected : m_graph.m_sinkConnected) {
    if (connected && ++inUse > 1) return true;
  }
  return false;
}

}  // namespace engine
