// The graph's filter list: names made unique, lookups, removal.
#include <gtest/gtest.h>

#include "dshow/filter_graph.h"
#include "graph_fixture.h"
#include "test_filters.h"

namespace dshowtest {
namespace {

using GraphFiltersTest = GraphTest;

// The order of the rows matters, since each name is tried against those already in the graph. The
// third "Source" finds both "Source" and "Source 0001" taken and becomes "Source 0002". In the
// fourth row the whole requested name "Source 0001" is the base, which gives "Source 0001 0001". A
// null name falls back to "Filter".
TEST_F(GraphFiltersTest, DuplicateNamesGetTheNextFreeSuffix) {
  struct Case {
    const wchar_t* requested;
    HRESULT expectedResult;
    const wchar_t* expectedName;
  };
  const Case cases[] = {
      {L"Source", S_OK, L"Source"},
      {L"Source", VFW_S_DUPLICATE_NAME, L"Source 0001"},
      {L"Source", VFW_S_DUPLICATE_NAME, L"Source 0002"},
      {L"Source 0001", VFW_S_DUPLICATE_NAME, L"Source 0001 0001"},
      {nullptr, S_OK, L"Filter"},
  };
  std::vector<Owned<NumberedSource>> sources;
  for (const Case& c : cases) {
    sources.emplace_back(new NumberedSource(L"Source", 0));
    // Every source is constructed with the same name, so only the name passed to Add can make the
    // difference.
    EXPECT_EQ(Add(sources.back().ref, c.requested), c.expectedResult);
    FILTER_INFO info{};
    ASSERT_SUCCEEDED(sources.back().ref->QueryFilterInfo(&info));
    EXPECT_STREQ(info.achName, c.expectedName);
    EXPECT_NE(info.pGraph, nullptr);  // the filter joined this graph
    // QueryFilterInfo hands out a counted reference to the graph. Kept, it would hold the graph
    // alive past TearDown.
    if (info.pGraph) info.pGraph->Release();
  }
  EXPECT_EQ(FilterNames().size(), std::size(cases));
}

TEST_F(GraphFiltersTest, LongNamesAreCutToFitTheirSuffix) {
  const std::wstring longName(200, L'x');
  Owned<NumberedSource> first(new NumberedSource(L"First", 0));
  Owned<NumberedSource> second(new NumberedSource(L"Second", 0));
  EXPECT_EQ(Add(first.ref, longName.c_str()), S_OK);
  // The stored first name is already cut, so the clash shows only if the 200 characters are cut
  // before they are compared.
  EXPECT_EQ(Add(second.ref, longName.c_str()), VFW_S_DUPLICATE_NAME);
  const std::vector<std::wstring> names = FilterNames();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], std::wstring(MAX_FILTER_NAME - 1, L'x'));
  // MAX_FILTER_NAME is 128 with the terminator, so a name holds 127 characters. The suffix " 0001"
  // takes 5 of them and leaves 128 - 6 = 122 for the x's.
  EXPECT_EQ(names[1], std::wstring(MAX_FILTER_NAME - 6, L'x') + L" 0001");
}

TEST_F(GraphFiltersTest, FindsFiltersByTheirExactName) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0));
  ASSERT_EQ(Add(source.ref, L"Clip Source"), S_OK);
  CComPtr<IBaseFilter> found;
  ASSERT_EQ(graph->FindFilterByName(L"Clip Source", &found), S_OK);
  EXPECT_EQ(found.p, source.ref.p);
  // Emptied before it is used as an out-parameter again, since a pointer written over would lose
  // its reference.
  found.Release();
  // Case counts in the comparison. A null name is simply not found, whereas a null out-parameter
  // is an error.
  EXPECT_EQ(graph->FindFilterByName(L"clip source", &found), VFW_E_NOT_FOUND);
  EXPECT_EQ(graph->FindFilterByName(nullptr, &found), VFW_E_NOT_FOUND);
  EXPECT_EQ(graph->FindFilterByName(L"Clip Source", nullptr), E_POINTER);
}

TEST_F(GraphFiltersTest, RefusesTheSameFilterTwiceAndNullFilters) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  // The new name does not help: the filter itself is recognised, whatever it is called.
  EXPECT_EQ(Add(source.ref, L"Again"), E_INVALIDARG);
  EXPECT_EQ(Add(nullptr, L"Nothing"), E_POINTER);
  // Neither refused call may leave an entry behind.
  EXPECT_EQ(FilterNames(), std::vector<std::wstring>{L"Source"});
}

TEST_F(GraphFiltersTest, RemovingAFilterDisconnectsItAndLeavesTheGraph) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);

  // Removal has to break the connection from both sides. If only the renderer's pin let go, the
  // source would still point to a pin outside the graph.
  ASSERT_EQ(graph->RemoveFilter(renderer.ref), S_OK);
  CComPtr<IPin> peer;
  EXPECT_EQ(source->Output()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(renderer->Input()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  FILTER_INFO info{};
  ASSERT_SUCCEEDED(renderer.ref->QueryFilterInfo(&info));
  EXPECT_EQ(info.pGraph, nullptr);
  EXPECT_EQ(FilterNames(), std::vector<std::wstring>{L"Source"});
  // The filter is already out, so a second removal finds nothing.
  EXPECT_EQ(graph->RemoveFilter(renderer.ref), VFW_E_NOT_FOUND);
}

TEST_F(GraphFiltersTest, EnumeratorsShowTheGraphAsItWasWhenMade) {
  Owned<NumberedSource> first(new NumberedSource(L"First", 0));
  Owned<NumberedSource> second(new NumberedSource(L"Second", 0));
  ASSERT_EQ(Add(first.ref, L"First"), S_OK);
  CComPtr<IEnumFilters> enumerator;
  ASSERT_EQ(graph->EnumFilters(&enumerator), S_OK);
  ASSERT_EQ(Add(second.ref, L"Second"), S_OK);

  IBaseFilter* filters[3] = {};
  ULONG fetched = 0;
  // Asked for three, the enumerator returns one filter and S_FALSE, because Second joined after it
  // was made.
  EXPECT_EQ(enumerator->Next(3, filters, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(filters[0], first.ref.p);
  // Next returns counted references, which the caller has to release.
  filters[0]->Release();

  ASSERT_EQ(enumerator->Reset(), S_OK);
  CComPtr<IEnumFilters> clone;
  ASSERT_EQ(enumerator->Clone(&clone), S_OK);
  // The clone starts at the position of the reset enumerator. One skip uses up the single filter
  // and the next runs past the end, so Reset did not bring in Second either.
  EXPECT_EQ(clone->Skip(1), S_OK);
  EXPECT_EQ(clone->Skip(1), S_FALSE);
}

TEST_F(GraphFiltersTest, ConnectionsNeedFiltersOfThisGraphAndPinsOfTheRightDirection) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  // The renderer is not in the graph yet, so this fails although both pins would fit.
  EXPECT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), VFW_E_NOT_IN_GRAPH);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  // The output pin comes first. Swapped pins are refused, not put in order.
  EXPECT_EQ(graph->ConnectDirect(renderer->Input(), source->Output(), nullptr), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(graph->Connect(nullptr, renderer->Input()), E_POINTER);
  // Render starts from an output pin, so an input pin is the wrong direction here as well.
  EXPECT_EQ(graph->Render(renderer->Input()), VFW_E_INVALID_DIRECTION);
}

}  // namespace
}  // namespace dshowtest
