// The engine's three connectors and the one check every connection result
// passes: a failure is recorded for the host (and the graph saved while
// tracing), a success lists the filters intelligent connect added.
// They run on the thread that builds the graph.
#include <cstdarg>

#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "winbase/format.h"

namespace engine {
namespace {

constexpr std::size_t kDescriptionLength = 255;

}  // namespace

// The common body of the three connectors. They own the argument list and must call va_end after
// this returns; the list is read once here. GUID_NULL means that no major type is demanded of the
// output pin.
HRESULT CGraphBuilder::Connect(const wchar_t* label, IBaseFilter* up, IBaseFilter* down, bool direct, bool dmo,
                               bool capture, bool preview, const wchar_t* pinName, const wchar_t* format,
                               va_list args) {
  // One character longer than _vsnwprintf may write and zeroed beforehand, so a description cut at
  // 255 characters still ends in a null.
  wchar_t description[kDescriptionLength + 1] = {};
  _vsnwprintf(description, kDescriptionLength, format, args);
  const HRESULT hr = FiltersConnect(Graph(), up, down, GUID_NULL, direct, dmo, capture, preview, pinName);
  ConnectFiltersCheckSuccess(hr, description, label);
  return hr;
}

HRESULT CGraphBuilder::ConnectFilters(IBaseFilter* up, IBaseFilter* down, bool capture, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT hr = Connect(L"ConnectFilters", up, down, false, false, capture, false, nullptr, format, args);
  va_end(args);
  return hr;
}

HRESULT CGraphBuilder::ConnectFiltersEx(IBaseFilter* up, IBaseFilter* down, bool direct, bool dmo, bool capture,
                                        bool preview, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // Either flag selects the "Direct" label, which also becomes part of the file name of a graph
  // saved after a failure.
  const wchar_t* label = direct || dmo ? L"ConnectFiltersEx Direct" : L"ConnectFiltersEx";
  const HRESULT hr = Connect(label, up, down, direct, dmo, capture, preview, nullptr, format, args);
  va_end(args);
  return hr;
}

HRESULT CGraphBuilder::ConnectFiltersPreview(bool direct, IBaseFilter* up, IBaseFilter* down, bool capture,
                                             bool preview, const wchar_t* pinName, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT hr =
      Connect(L"ConnectFiltersPreview", up, down, direct, false, capture, preview, pinName, format, args);
  va_end(args);
  return hr;
}

// Does not alter the result; the connectors return it unchanged after this call.
void CGraphBuilder::ConnectFiltersCheckSuccess(HRESULT result, const std::wstring& description, const wchar_t* label) {
  CComPtr<IGraphBuilder> graph = Graph();
  if (FAILED(result)) {
    // m_recordErrors decides just how the failure is logged. The last error is set either way,
    // even when the caller goes on to succeed by another route, as ConnectTeeToFilter may.
    if (m_recordErrors.load()) {
      LogErrorW(0, L"CGraphBuilder::ConnectFiltersCheckSuccess: FAILED to %s", description.c_str());
    } else {
      orvaDbgLog(TRACE, 5, L"CGraphBuilder::ConnectFiltersCheckSuccess: failed to %s", description.c_str());
    }
    SetLastError(0x80040402, description);
    if (!orvaDbgCheckModuleLevel(TRACE, 3)) return;
    // The description goes into the file name, and a text such as "connect SmartTee->InfTee"
    // contains a character Windows does not allow there. If that save fails, the fixed name is
    // tried.
    if (FAILED(SaveGraphFileTemp(graph, std::wstring(L"live_fail_connect_") + label + L"_" + description + L".grf"))) {
      SaveGraphFileTemp(graph, L"live_fail_connect.grf");
    }
    return;
  }
  if (!orvaDbgCheckModuleLevel(TRACE, 5)) return;
  orvaDbgLog(TRACE, 5, L"CGraphBuilder::ConnectFiltersCheckSuccess: succeeded: %s", description.c_str());
  for (const CComPtr<IBaseFilter>& filter : GraphFilters(graph)) {
    std::optional<std::wstring> name = FilterName(filter);
    // insert reports true for a name not seen before, so each name is logged once. AddFilter has
    // already entered the names of the filters it added, which leaves those that intelligent
    // connect brought in.
    if (name && m_knownFilterNames.insert(*name).second) {
      orvaDbgLog(TRACE, 7, L"CGraphBuilder::ConnectFilters: new Filter was added since last time: %s", name->c_str());
    }
  }
}

// Makes up to three attempts, each after the previous one failed: a plain connection, the same
// with the converter in the graph, and last an explicit tee->converter->filter chain.
HRESULT CGraphBuilder::ConnectTeeToFilter(IBaseFilter* tee, IBaseFilter* converter, IBaseFilter* down,
                                          const wchar_t* downName) {
  orvaDbgLog(TRACE, 1, L"Connecting %s ...", downName);
  HRESULT hr = ConnectFilters(tee, down, false, L"connect SmartTee->%s", downName);
  if (FAILED(hr)) {
    // Intelligent connect tries filters already in the graph when two pins do not agree on a type,
    // so adding the converter can be enough to make the same call succeed.
    AddFilter(converter, L"Color space converter");
    hr = ConnectFilters(tee, down, false, L"connect SmartTee->%s using color space convertor", downName);
  }
  if (FAILED(hr)) {
    hr = ConnectFilters(tee, converter, false, L"connect SmartTee->ColorSpaceConvertor");
    if (SUCCEEDED(hr)) hr = ConnectFilters(converter, down, false, L"connect ColorSpaceConvertor->%s", downName);
  }
  if (SUCCEEDED(hr) && orvaDbgCheckModuleLevel(TRACE, 3)) SaveGraphFileTemp(Graph(), L"live_enc_smartt.grf");
  return hr;
}

// chain and chainName are both input and output: they name the end of the chain to connect from,
// and afterwards the decoder. They move on even when the connection failed, so the returned result
// is the only sign of that.
HRESULT CGraphBuilder::SetupForceDecoderFilter(IBaseFilter* decoder, const wchar_t* name, std::wstring& chainName,
                                               CComPtr<IBaseFilter>& chain) {
  orvaDbgLog(TRACE, 1, L"SetupForceDecoderFilter %s", name);
  AddFilter(decoder, name);
  const HRESULT hr = ConnectFilters(chain, decoder, false, L"connect decoder: %s and %s", chainName.c_str(), name);
  chain = decoder;
  chainName = name;
  return hr;
}

HRESULT CGraphBuilder::SaveGraphAndListFilters(const wchar_t* file) {
  // Below trace level 3 nothing is saved or listed, and the result is success.
  if (!orvaDbgCheckModuleLevel(TRACE, 3)) return 0;
  orvaDbgLog(TRACE, 3, L"saving grf %s", file);
  const HRESULT hr = SaveGraphFileTemp(Graph(), file);
  if (FAILED(hr)) LogErrorW(0, L"Can't save filter graph to %s", file);
  // The list comes from the names gathered by AddFilter and the connection check, not from a fresh
  // walk through the graph.
  for (const std::wstring& name : m_knownFilterNames) {
    orvaDbgLog(TRACE, 3, L"CGraphBuilder::BuildGraph: Filter in Graph: %s", name.c_str());
  }
  return hr;
}

}  // namespace engine
