// Creating filters: from a module file in the load folder (with one retry
// with the folder as the module search folder, and the registered class as
// a fallback), by CLSID through COM, and adding them to the graph.
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "common/module_utils.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/format.h"
#include "winbase/module.h"

namespace engine {
namespace {

std::wstring ClsidText(REFCLSID clsid) {
  // The text form of a GUID has 38 characters with its braces, so 40 leaves room for the null.
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return text;
}

HRESULT CreateFromModule(const std::wstring& path, const std::wstring& module, const std::wstring& folder,
                         REFCLSID clsid, IBaseFilter** filter) {
  const HRESULT hr = CreateComObjectFromDll(path.c_str(), clsid, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  if (SUCCEEDED(hr)) {
    orvaDbgLog(TRACE, 3, L"CreateCOMInstance: Succeeded - Module %s, Path %s", module.c_str(), folder.c_str());
  } else {
    orvaDbgLog(TRACE, 0, L"CreateCOMInstance: Failed 0x%x - Module %s, Path %s", hr, module.c_str(), folder.c_str());
  }
  return hr;
}

// The second load runs with the folder as the module search folder, which is
// put back as it was afterwards.
HRESULT RetryWithDllDirectory(const std::wstring& path, const std::wstring& module, const std::wstring& folder,
                              REFCLSID clsid, IBaseFilter** filter) {
  orvaDbgLog(TRACE, 0, L"CreateCOMInstance: Retry after setting dll directory");
  wchar_t previous[MAX_PATH] = {};
  GetDllDirectoryW(MAX_PATH, previous);
  // The search folder belongs to the whole process, so it is changed for this one load. It also
  // applies to the modules the filter's file depends on, which the first load may not have found.
  SetDllDirectoryW(folder.c_str());
  const HRESULT hr = CreateFromModule(path, module, folder, clsid, filter);
  SetDllDirectoryW(previous);
  return hr;
}

}  // namespace

// A module name together with a load folder means loading from the file, then one retry, then COM
// if the fallback setting allows it. If either is missing, COM is asked straight away. On return
// the filter holds a reference the caller must release, or null if it was not created.
HRESULT CGraphBuilder::CreateCOMInstance(const wchar_t* module, REFCLSID clsid, IBaseFilter** filter) {
  *filter = nullptr;
  const EngineSettings settings = Settings();
  // Refers into the local copy of the settings, so that copy has to outlive each use of the
  // folder.
  const std::wstring& folder = settings.m_loadLibraryPath;
  if (module && *module && !folder.empty()) {
    const std::wstring path = combinePath(folder, module);
    HRESULT hr = CreateFromModule(path, module, folder, clsid, filter);
    if (SUCCEEDED(hr)) return hr;
    hr = RetryWithDllDirectory(path, module, folder, clsid, filter);
    // Ends here either with the filter or, when the fallback is off, with the retry's error rather
    // than that of the first load.
    if (SUCCEEDED(hr) || !settings.m_loadLibraryPathFallback) return hr;
    orvaDbgLog(TRACE, 0, L"CreateCOMInstance: fallback to standard CoCreateInstance");
  }
  orvaDbgLog(TRACE, 3, L"CoCreateInstance");
  const HRESULT hr =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  const std::wstring moduleText = module && *module ? std::wstring(L", Module ") + module : std::wstring();
  if (SUCCEEDED(hr)) {
    orvaDbgLog(TRACE, 3, L"CreateCOMInstance: Succeeded - CLSID %s %s", ClsidText(clsid).c_str(), moduleText.c_str());
    return hr;
  }
  orvaDbgLog(TRACE, 0, L"CreateCOMInstance: Failed 0x%x - CLSID %s %s", hr, ClsidText(clsid).c_str(),
             moduleText.c_str());
  if (!folder.empty()) orvaDbgLog(TRACE, 0, L"CreateCOMInstance: Path set %s", folder.c_str());
  return hr;
}

// Replaces what the caller's pointer holds: the old filter is released before the new one is
// created, so after a failure the pointer is null and the old filter is gone.
HRESULT CGraphBuilder::CreateFilter(IBaseFilter** filter, REFCLSID clsid, const wchar_t* errorText,
                                    const wchar_t* module) {
  // Returns before the pointer is touched, so in this state the old filter is kept.
  if (m_engineState.load() == -1) return -1;
  // The pointer must be null or own a reference on entry; an uninitialised one would be released
  // here.
  if (*filter) {
    (*filter)->Release();
    *filter = nullptr;
  }
  const HRESULT hr = CreateCOMInstance(module, clsid, filter);
  // The pointer is tested as well, so a call that reports success without delivering a filter is
  // also logged and recorded.
  if (FAILED(hr) || !*filter) {
    LogErrorW(0, L"%s", errorText);
    SetLastError(0x80040401, errorText);
    if (*filter) (*filter)->Release();
    *filter = nullptr;
  }
  return hr;
}

HRESULT CGraphBuilder::CreateAndAddFilter(REFCLSID clsid, const wchar_t* module, const wchar_t* name) {
  CComPtr<IBaseFilter> filter;
  // The result can be dropped because the filter stays null on failure. AddFilter then records the
  // error and returns E_POINTER, so that is what the caller sees instead of the creation error.
  CreateCOMInstance(module, clsid, &filter);
  return AddFilter(filter, name);
}

HRESULT CGraphBuilder::AddFilter(IBaseFilter* filter, const wchar_t* name) {
  orvaDbgLog(TRACE, 5, L"CGraphBuilder::AddFilter: %s", name);
  CComPtr<IGraphBuilder> graph = Graph();
  const HRESULT hr = filter && graph ? graph->AddFilter(filter, name) : E_POINTER;
  if (FAILED(hr)) {
    const std::wstring text = winbase::FormatW(L"Could not add filter %s to graph!", name);
    SetLastError(0x80040401, text);
    LogErrorW(0, L"%s", text.c_str());
    return hr;
  }
  orvaDbgLog(TRACE, 5, L"CGraphBuilder::AddFilter: Added Filter successfully: %s", name);
  // The name is read back from the filter because the graph may change it when another filter
  // already uses the requested one. The connection check compares against the names as they are in
  // the graph.
  if (std::optional<std::wstring> added = FilterName(filter)) m_knownFilterNames.insert(*added);
  return hr;
}

std::set<std::wstring> CGraphBuilder::KnownFilterNames() { return m_knownFilterNames; }

}  // namespace engine
