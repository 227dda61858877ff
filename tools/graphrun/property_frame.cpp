/*
 * Registers the command line's modules, finds a filter in the graph by its class id, and shows
 * that filter's property pages in a modal frame. RegisterModules has to come before
 * ShowFilterPages, because the frame makes the pages from their class ids.
 */
#include "property_frame.h"

#include <cstdio>

#include "com/taskmem.h"
#include "module_filter.h"
#include "ui/dialogs.h"
#include "ui/property_frame.h"
#include "winbase/window.h"

namespace graphrun {

HRESULT RegisterModules(const Options& options, std::string* failure) {
  std::vector<FilterSpec> specs = options.filters;
  // The sink's module is kept apart from the other filters, so it joins a local copy of the list.
  // The loop stops at the first failure and leaves earlier modules registered.
  specs.push_back(options.sink);
  for (const FilterSpec& spec : specs) {
    const HRESULT hr = RegisterModule(spec);
    if (FAILED(hr)) {
      *failure = "cannot register the module " + spec.module;
      return hr;
    }
  }
  return S_OK;
}

CComPtr<IBaseFilter> FindFilter(IGraphBuilder* graph, const FilterSpec& spec) {
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters))) return nullptr;
  CComPtr<IBaseFilter> filter;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    CLSID clsid{};
    if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == spec.clsid) return filter;
    // Next writes a raw pointer through &filter, so the reference from this round must be dropped
    // first or it would leak.
    filter.Release();
  }
  return nullptr;
}

HRESULT ShowFilterPages(IBaseFilter* filter) {
  CComPtr<ISpecifyPropertyPages> specify;
  if (FAILED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)))) return S_FALSE;
  CAUUID pages{};
  HRESULT hr = specify->GetPages(&pages);
  if (FAILED(hr)) return hr;
  if (pages.cElems == 0) {
    // The page array belongs to the caller once GetPages succeeds, so both ways out free it.
    CoTaskMemFree(pages.pElems);
    return S_FALSE;
  }
  IUnknown* object = filter;
  std::printf("graphrun: showing the property pages\n");
  hr = OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
  std::printf("graphrun: the property pages closed (hr=0x%08X)\n", static_cast<unsigned>(hr));
  CoTaskMemFree(pages.pElems);
  return hr;
}

void CloseFilterPages() {
  // The frame is graphrun's only dialog window.
  EnumWindows(
      [](HWND window, LPARAM) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (std::wstring(name) == WC_DIALOGW) {
          // Posted rather than sent, so the calling thread does not wait for the frame to handle
          // it.
          PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDCANCEL), BN_CLICKED), 0);
        }
        return TRUE;
      },
      0);
}

}  // namespace graphrun
