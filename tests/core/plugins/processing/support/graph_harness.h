// What the processing filters' tests share for running filters in a real
// filter graph: COM for the test's thread, a graph manager, HRESULT checks,
// pins by position, and waits for graph events.
#pragma once

#include <gtest/gtest.h>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "strmbase/interfaces.h"

namespace processingtest {

::testing::AssertionResult Ok(HRESULT hr);
#define ASSERT_SUCCEEDED(expr) ASSERT_TRUE(::processingtest::Ok(expr))
#define EXPECT_SUCCEEDED(expr) EXPECT_TRUE(::processingtest::Ok(expr))

// The filter's pin at that position in its enumeration, or null.
CComPtr<IPin> PinAt(IBaseFilter* filter, int position);
int PinCount(IBaseFilter* filter);

// A filter object with the reference that keeps it alive.
template <class T>
struct Held {
  T* object;
  CComPtr<IBaseFilter> ref;
  explicit Held(T* created) : object(created), ref(static_cast<IBaseFilter*>(created)) {}
  T* operator->() const { return object; }
};

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HRESULT Add(IBaseFilter* filter, const wchar_t* name) { return graph->AddFilter(filter, name); }
  HRESULT Connect(IPin* output, IPin* input) { return graph->ConnectDirect(output, input, nullptr); }
  // The first parameter of the next event of that code within `milliseconds`
  // (events of other codes are passed over); false when none came.
  bool WaitForEvent(LONG code, LONG milliseconds, LONG_PTR* param1 = nullptr);

  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;
};

}  // namespace processingtest
