// Showing an object's property pages in the property frame, modally or on a
// thread of its own.
//
// Threads: ShowPropertyPages runs on its caller's thread (the frame itself
// moves to the UI thread when there is one); ShowPropertyPagesAsync starts a
// detached thread per call that holds a reference to the object and no lock.
#include <exception>
#include <thread>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/taskmem.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "ui/property_frame.h"

namespace engine {

HRESULT CGraphBuilder::ShowPropertyPages(IUnknown* object, HWND parent) {
  if (!object) {
    orvaDbgLog(TRACE, 1, L"ShowPropertyPages: NULL ppointer as input");
    return E_POINTER;
  }
  try {
    CComPtr<ISpecifyPropertyPages> specify;
    HRESULT hr = object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify));
    if (hr == E_NOINTERFACE) {
      orvaDbgLog(TRACE, 1, L"ShowPropertyPages: ISpecifyPropertyPages is not supported by this pin");
      return S_FALSE;
    }
    if (FAILED(hr)) return hr;
    orvaDbgLog(TRACE, 1, L"ShowPropertyPages: ISpecifyPropertyPages is supported");
    CAUUID pages{};
    hr = specify->GetPages(&pages);
    if (FAILED(hr)) return hr;
    if (pages.cElems == 0) {
      orvaDbgLog(TRACE, 1, L"ShowPropertyPages: Less then zero property pages counter (%d)",
                 static_cast<int>(pages.cElems));
      CoTaskMemFree(pages.pElems);
      return S_FALSE;
    }
    const UINT at = parent ? 30 : 0;
    hr = OleCreatePropertyFrame(parent, at, at, nullptr, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
    orvaDbgLog(TRACE, 1, L"ShowPropertyPages: Call the property pages (result 0x%X)", static_cast<unsigned>(hr));
    CoTaskMemFree(pages.pElems);
    return hr;
  } catch (const std::exception&) {
    orvaDbgLog(ERROR, 0, L"Error: ShowPropertyPages failed with an Exception!");
    return E_FAIL;
  }
}

HRESULT CGraphBuilder::ShowPropertyPagesAsync(IUnknown* object) {
  CComPtr<IUnknown> held(object);
  std::thread([held]() mutable {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ShowPropertyPages(held, nullptr);
    held.Release();
    CoUninitialize();
  }).detach();
  return S_OK;
}

}  // namespace engine
