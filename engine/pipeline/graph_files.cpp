// Graph registration and graph files (text descriptions of a graph).
#include <unistd.h>

#include <atomic>
#include <fstream>

#include "common/debuglog.h"
#include "common/string_utils.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/util/private_folder.h"
#include "winbase/format.h"
#include "winbase/text.h"

namespace engine {
namespace {

constexpr int kNumberedGraphFiles = 19;
// The number last handed out; 0 until the first file.
std::atomic<int> g_numberedGraphFile{0};

std::wstring DescribePin(IPin* pin) {
  // Stays input if the query fails, and the pin is then printed as "in".
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  std::wstring line = L"  Pin \"" + PinName(pin) + (direction == PINDIR_OUTPUT ? L"\" out" : L"\" in");
  CComPtr<IPin> peer;
  if (FAILED(pin->ConnectedTo(&peer)) || !peer) return line + L" (not connected)\n";
  // Zeroed so that a failed query prints an empty peer name.
  PIN_INFO peerInfo{};
  std::wstring peerFilter;
  if (SUCCEEDED(peer->QueryPinInfo(&peerInfo)) && peerInfo.pFilter) {
    // The name is read before the release, while the reference from QueryPinInfo still holds the
    // filter.
    peerFilter = FilterName(peerInfo.pFilter).value_or(L"");
    peerInfo.pFilter->Release();
  }
  // An output pin gives, for instance, Pin "Out" out -> "Renderer"."In"; an input pin has the
  // arrow reversed.
  line += (direction == PINDIR_OUTPUT ? L" -> \"" : L" <- \"") + peerFilter + L"\".\"" + peerInfo.achName + L"\"\n";
  AM_MEDIA_TYPE type{};
  if (SUCCEEDED(pin->ConnectionMediaType(&type))) {
    line += L"    " + DescribeMediaType(type) + L"\n";
    // The structure is on the stack, so only what it points to is freed.
    FreeMediaType(type);
  }
  return line;
}

}  // namespace

HRESULT AddGraphToRot(IUnknown* graph, DWORD* cookie) {
  *cookie = 0;
  orvaDbgLog(TRACE, 1, L"AddGraphToRot: FilterGraph %08x pid %08x (no running object table; not registered)",
             static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(graph)), static_cast<unsigned>(getpid()));
  return S_OK;
}

std::wstring DescribeGraph(IGraphBuilder* graph) {
  std::wstring text = L"Filter graph\n";
  // A null graph yields no filters, leaving just the heading.
  for (const CComPtr<IBaseFilter>& filter : GraphFilters(graph)) {
    text += L"Filter \"" + FilterName(filter).value_or(L"") + L"\"\n";
    for (const CComPtr<IPin>& pin : FilterPins(filter)) text += DescribePin(pin);
  }
  return text;
}

HRESULT SaveGraphFile(IGraphBuilder* graph, const std::wstring& path) {
  if (!graph) return E_POINTER;
  std::ofstream file(winbase::ToNarrow(path), std::ios::binary | std::ios::trunc);
  if (!file) {
    orvaDbgLog(TRACE, 8, L"error creating grf stg");
    return E_FAIL;
  }
  file << WideToUtf8(DescribeGraph(graph));
  // Flushed here so that a write error surfaces in the result; the destructor would swallow it.
  if (!file.flush()) {
    orvaDbgLog(TRACE, 8, L"error saving grf");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT SaveGraphFileTemp(IGraphBuilder* graph, const std::wstring& name) {
  orvaDbgLog(TRACE, 5, L"SaveGraphFileTemp %s", name.c_str());
  const std::wstring folder = EnginePrivateFolder();
  if (folder.empty()) return E_FAIL;
  // No separator is added between folder and name.
  const std::wstring path = folder + SafeFileName(name);
  orvaDbgLog(TRACE, 1, L"Saving grf to %s", path.c_str());
  return SaveGraphFile(graph, path);
}

HRESULT SaveGraphFileTempNumbered(IGraphBuilder* graph) {
  // Success here does not mean that a file was written.
  if (!orvaDbgCheckModuleLevel(TRACE, 3)) return 0;
  int number = g_numberedGraphFile.load();
  // A failed exchange reloads the number, so concurrent callers each take their own step.
  // Afterwards it still holds the old value, which is why the next line repeats the sum: 0 gives
  // 1, 18 gives 19, 19 gives 1.
  while (!g_numberedGraphFile.compare_exchange_weak(number, number % kNumberedGraphFiles + 1)) {
  }
  return SaveGraphFileTemp(graph, winbase::FormatW(L"temp_%d.grf", number % kNumberedGraphFiles + 1));
}

}  // namespace engine
