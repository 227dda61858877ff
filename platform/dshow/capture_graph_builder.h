// The capture graph builder (CLSID_CaptureGraphBuilder2): finds the pins and
// interfaces of capture filters and connects capture streams in the graph
// it is given. It keeps no state but that graph.
//
// Threads: one caller at a time, as on the graph's building thread; the graph
// reference is guarded by a mutex so a late reader never sees it half set.
#pragma once

#include <mutex>

#include "com/comptr.h"
#include "com/cunknown.h"
#include "strmbase/capture_interfaces.h"

namespace dshow {

class CCaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder2 {
 public:
  explicit CCaptureGraphBuilder(IUnknown* outer) : CUnknown(L"Capture graph builder", outer) {}
  DECLARE_IUNKNOWN

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT SetFiltergraph(IGraphBuilder* graph) override;
  HRESULT GetFiltergraph(IGraphBuilder** graph) override;
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                        void** object) override;
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* sink) override;
  HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                  BOOL unconnected, int index, IPin** pin) override;

 private:
  CComPtr<IGraphBuilder> Graph();
  // The first free output pin of the category and type: `source` itself when it is such a pin.
  CComPtr<IPin> SourcePin(const GUID* category, const GUID* type, IUnknown* source);
  HRESULT ConnectToFilter(IGraphBuilder* graph, IPin* output, IBaseFilter* filter, CComPtr<IPin>* next);

  std::mutex lock_;
  CComPtr<IGraphBuilder> graph_;
};

// The category of a pin (IKsPropertySet), GUID_NULL when it tells none.
GUID PinCategory(IPin* pin);
// Whether a pin offers (or is connected with) the major type; any for null.
bool PinCarries(IPin* pin, const GUID* majorType);

}  // namespace dshow
