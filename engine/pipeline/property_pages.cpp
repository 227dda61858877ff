// Showing an object's property pages. This platform has no property-page
// frame yet: both forms log which filter's pages were asked for and show
// nothing. Any thread; no lock is taken.
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {

HRESULT CGraphBuilder::ShowPropertyPages(IUnknown* object, HWND) {
  if (!object) {
    orvaDbgLog(TRACE, 1, L"ShowPropertyPages: NULL ppointer as input");
    return E_POINTER;
  }
  std::wstring name;
  if (CComQIPtr<IBaseFilter> filter(object); filter) {
    FILTER_INFO info = {};
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
      name = info.achName;
      if (info.pGraph) info.pGraph->Release();
    }
  }
  orvaDbgLog(TRACE, 1, L"ShowPropertyPages: %s: property pages are not shown on this platform", name.c_str());
  return S_OK;
}

HRESULT CGraphBuilder::ShowPropertyPagesAsync(IUnknown* object) {
  ShowPropertyPages(object, nullptr);
  return S_OK;
}

}  // namespace engine
