// The host's callbacks: the remote-state callback the remote-control server
// calls after a remote start or stop, the warnings the host is told of, and
// taking the host's pair out of the event-callback table. The callback pair is under m_remoteStateLock, which
// is left before the callback runs; RemoveEventCallback holds m_graphLock so
// no start or stop is under way while the pair goes.
#include "common/event_callback.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {

void CGraphBuilder::SetRemoteStateCallback(void* context, RemoteStateCallback callback) {
  std::lock_guard guard(m_remoteStateLock);
  m_remoteStateContext = context;
  m_remoteStateCallback = callback;
}

void CGraphBuilder::NotifyRemoteState(int state) {
  void* context = nullptr;
  RemoteStateCallback callback = nullptr;
  {
    std::lock_guard guard(m_remoteStateLock);
    context = m_remoteStateContext;
    callback = m_remoteStateCallback;
  }
  if (context && callback) callback(context, state);
}

void CGraphBuilder::WarnHost(const std::wstring& text) { OnEvent(L"warning", L"%s", text.c_str()); }

void CGraphBuilder::RemoveEventCallback(LONG_PTR context, EventCallback callback) {
  COwnedLockGuard guard(m_graphLock);
  UnregisterEventCallback(context, callback);
}

}  // namespace engine
