/*
 * Gives the graph tests their HRESULT checks and a fresh filter graph for each test. SetUp enters
 * COM, creates the graph and queries it for the control and event interfaces; TearDown undoes this
 * in reverse order. The helpers read the graph through these pointers and release what they are
 * handed, so tests get plain values back.
 */
#include "graph_fixture.h"

#include "winbase/registry.h"

namespace dshowtest {

::testing::AssertionResult Succeeded(HRESULT hr) {
  if (SUCCEEDED(hr)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with 0x" << std::hex << static_cast<unsigned>(hr);
}

::testing::AssertionResult Failed(HRESULT hr) {
  if (FAILED(hr)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "succeeded with 0x" << std::hex << static_cast<unsigned>(hr);
}

void ClearFilterRegistrations() {
  for (const CLSID& category : {CLSID_LegacyAmFilterCategory, CLSID_VideoCompressorCategory}) {
    const std::wstring path = L"CLSID\\" + winbase::GuidToString(category);
    // The result is ignored, because a category without a key has nothing to forget.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
  }
}

void GraphTest::SetUp() {
  ASSERT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  ASSERT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                            reinterpret_cast<void**>(&graph)));
  ASSERT_SUCCEEDED(graph.QueryInterface(&control));
  ASSERT_SUCCEEDED(graph.QueryInterface(&events));
}

void GraphTest::TearDown() {
  // All three pointers must be released before CoUninitialize, as no COM object may be used after
  // it.
  events.Release();
  control.Release();
  graph.Release();
  CoUninitialize();
}

std::vector<std::wstring> GraphTest::FilterNames() {
  std::vector<std::wstring> names;
  CComPtr<IEnumFilters> enumerator;
  EXPECT_SUCCEEDED(graph->EnumFilters(&enumerator));
  IBaseFilter* filter = nullptr;
  while (enumerator->Next(1, &filter, nullptr) == S_OK) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    names.emplace_back(info.achName);
    if (info.pGraph) info.pGraph->Release();
    filter->Release();
  }
  return names;
}

LONG GraphTest::NextEventCode(LONG milliseconds) {
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // A time-out and any other failure both give 0.
  if (events->GetEvent(&code, &param1, &param2, milliseconds) != S_OK) return 0;
  events->FreeEventParams(code, param1, param2);
  return code;
}

}  // namespace dshowtest
