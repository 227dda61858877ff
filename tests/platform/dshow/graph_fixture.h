// A filter graph manager created the way the system creates it, with the
// host-side helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "strmbase/interfaces.h"

namespace dshowtest {

// HRESULT checks that print the code when they fail.
::testing::AssertionResult Succeeded(HRESULT hr);
::testing::AssertionResult Failed(HRESULT hr);
#define ASSERT_SUCCEEDED(expr) ASSERT_TRUE(::dshowtest::Succeeded(expr))
#define EXPECT_SUCCEEDED(expr) EXPECT_TRUE(::dshowtest::Succeeded(expr))
#define EXPECT_FAILED(expr) EXPECT_TRUE(::dshowtest::Failed(expr))

// Forgets every filter registered in the categories the tests use (in the
// test process's own registry store), so each test starts from none.
void ClearFilterRegistrations();

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HRESULT Add(IBaseFilter* filter, const wchar_t* name) { return graph->AddFilter(filter, name); }
  // The names of the filters in the graph, in enumeration order.
  std::vector<std::wstring> FilterNames();
  // The next event's code (its parameters freed), or 0 when none came within the time-out.
  LONG NextEventCode(LONG milliseconds);

  CComPtr<IGraphBuilder> graph;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEventEx> events;
};

}  // namespace dshowtest
