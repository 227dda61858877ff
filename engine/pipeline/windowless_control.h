// The video renderer's windowless control in use, for the preview window and
// the snapshot code.
#pragma once

#include <mutex>

#include "engine/pipeline/graph_builder.h"

namespace engine {

// Calls `call` with the windowless control in use: VMR-7's when present,
// else VMR-9's (both have the same methods); S_FALSE without either. The
// references are copied under `pointersLock` and used outside it.
template <class Call>
HRESULT CallWindowless(std::mutex& pointersLock, const EngineGraph& graph, Call call) {
  CComPtr<IVMRWindowlessControl> control7;
  CComPtr<IVMRWindowlessControl9> control9;
  {
    std::lock_guard guard(pointersLock);
    control7 = graph.m_pWindowlessControl;
    control9 = graph.m_pWindowlessControl9;
  }
  if (control7) return call(control7.p);
  if (control9) return call(control9.p);
  return S_FALSE;
}

}  // namespace engine
