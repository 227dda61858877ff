// Events raised by the filters and taken by the host. Threads and locks: see
// filter_graph.h; nothing here takes the graph lock.
#include <new>

#include "dshow/filter_graph.h"
#include "strmbase/evcode.h"
#include "winbase/message.h"

namespace dshow {

HRESULT CFilterGraph::Notify(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
  if (eventCode == EC_COMPLETE && completeDefaultHandling_) {
    HRESULT overall = S_OK;
    if (completion_.Finish(static_cast<HRESULT>(param1), reinterpret_cast<IBaseFilter*>(param2), &overall)) {
      events_.Push(GraphEvent{EC_COMPLETE, overall, 0});
    }
    return S_OK;
  }
  // Threads in WaitForCompletion are woken before the event is queued, so they learn of the abort
  // even if the copy below runs out of memory.
  if (eventCode == EC_ERRORABORT || eventCode == EC_USERABORT) completion_.Abort(eventCode);
  try {
    events_.Push(CopyEventParams(GraphEvent{eventCode, param1, param2}));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CFilterGraph::GetEventHandle(OAEVENT* event) {
  if (!event) return E_POINTER;
  *event = reinterpret_cast<OAEVENT>(events_.WaitHandle());
  return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (!eventCode || !param1 || !param2) return E_POINTER;
  GraphEvent event{};
  // Any negative timeout waits without limit. E_ABORT tells the host that no event was taken.
  const bool taken = events_.Pop(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &event);
  *eventCode = event.code;
  *param1 = event.param1;
  *param2 = event.param2;
  return taken ? S_OK : E_ABORT;
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* eventCode) {
  if (!eventCode) return E_POINTER;
  *eventCode = 0;
  {
    // The lock covers only the state check. Held through the wait, it would block SetPositions and
    // the other methods that take it.
    CAutoLock lock(&graphLock_);
    if (state_ != State_Running) return VFW_E_WRONG_STATE;
  }
  *eventCode = completion_.Wait(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout));
  // Wait gives 0 when time runs out or the completion is disarmed first, and that becomes E_ABORT.
  return *eventCode != 0 ? S_OK : E_ABORT;
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG eventCode) {
  if (eventCode != EC_COMPLETE) return E_INVALIDARG;
  completeDefaultHandling_ = false;
  return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG eventCode) {
  if (eventCode != EC_COMPLETE) return E_INVALIDARG;
  completeDefaultHandling_ = true;
  return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
  // The qualifier picks the namespace's function; the bare name would find this method instead.
  dshow::FreeEventParams(GraphEvent{eventCode, param1, param2});
  return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instanceData) {
  events_.SetNotifyWindow(reinterpret_cast<HWND>(window), static_cast<UINT>(message), instanceData);
  return S_OK;
}

HRESULT CFilterGraph::SetNotifyFlags(LONG flags) {
  if (flags != 0 && flags != AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  events_.SetNotifyFlags(flags);
  return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(LONG* flags) {
  if (!flags) return E_POINTER;
  *flags = events_.NotifyFlags();
  return S_OK;
}

}  // namespace dshow
