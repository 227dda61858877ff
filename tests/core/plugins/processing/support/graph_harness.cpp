/*
 * Gives each test COM and a filter graph, and takes them down again in reverse. SetUp creates the
 * graph manager and asks it for the control and event interfaces, which must happen after
 * CoInitializeEx. The pin helpers start a new enumeration on each call, and PinCount counts up
 * until PinAt returns null.
 */
#include "graph_harness.h"

#include <chrono>

namespace processingtest {

::testing::AssertionResult Ok(HRESULT hr) {
  if (SUCCEEDED(hr)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "failed with 0x" << std::hex << static_cast<unsigned>(hr);
}

CComPtr<IPin> PinAt(IBaseFilter* filter, int position) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  if (position > 0 && pins->Skip(static_cast<ULONG>(position)) != S_OK) return nullptr;
  CComPtr<IPin> pin;
  if (pins->Next(1, &pin, nullptr) != S_OK) return nullptr;
  return pin;
}

int PinCount(IBaseFilter* filter) {
  int count = 0;
  while (PinAt(filter, count)) ++count;
  return count;
}

void GraphTest::SetUp() {
  ASSERT_SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  ASSERT_SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&graph)));
  ASSERT_SUCCEEDED(graph.QueryInterface(&control));
  ASSERT_SUCCEEDED(graph.QueryInterface(&events));
}

void GraphTest::TearDown() {
  if (control) control->Stop();
  // The members would otherwise release their interfaces only after CoUninitialize.
  events.Release();
  control.Release();
  graph.Release();
  CoUninitialize();
}

bool GraphTest::WaitForEvent(LONG code, LONG milliseconds, LONG_PTR* param1) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    LONG got = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    // Each wait gets only the time left, so events of other codes cannot extend the deadline.
    if (left < 0 || events->GetEvent(&got, &first, &second, static_cast<LONG>(left)) != S_OK) return false;
    // Frees what the event's parameters may hold, so a caller should use `param1` only as a plain
    // value.
    events->FreeEventParams(got, first, second);
    if (got != code) continue;
    if (param1) *param1 = first;
    return true;
  }
}

}  // namespace processingtest
