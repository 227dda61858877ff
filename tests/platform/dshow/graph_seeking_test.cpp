// The graph's position: asked of the renderers that seek, and counted on the
// graph's stream time where they do not tell.
#include <gtest/gtest.h>

#include "graph_fixture.h"
#include "test_filters.h"

namespace dshowtest {
namespace {

// Positions count in units of 100 ns, so ten million make a second.
constexpr LONGLONG kSecond = 10'000'000;

// Builds two separate chains of source and renderer, so that the graph has two renderers whose
// answers it must combine.
class GraphSeekingTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_SUCCEEDED(graph.QueryInterface(&seeking));
    ASSERT_SUCCEEDED(graph.QueryInterface(&position));
    ASSERT_EQ(Add(firstSource.ref, L"First source"), S_OK);
    ASSERT_EQ(Add(secondSource.ref, L"Second source"), S_OK);
    ASSERT_EQ(Add(firstRenderer.ref, L"First renderer"), S_OK);
    ASSERT_EQ(Add(secondRenderer.ref, L"Second renderer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(firstSource->Output(), firstRenderer->Input(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(secondSource->Output(), secondRenderer->Input(), nullptr), S_OK);
  }
  // Both pointers refer to the graph and have to go before the base class leaves COM.
  void TearDown() override {
    seeking.Release();
    position.Release();
    GraphTest::TearDown();
  }

  CComPtr<IMediaSeeking> seeking;
  CComPtr<IMediaPosition> position;
  Owned<NumberedSource> firstSource{new NumberedSource(L"First", 0)};
  Owned<NumberedSource> secondSource{new NumberedSource(L"Second", 0)};
  Owned<RecordingRenderer> firstRenderer{new RecordingRenderer(L"First", kSubtypeA)};
  Owned<RecordingRenderer> secondRenderer{new RecordingRenderer(L"Second", kSubtypeA)};
};

// Neither renderer was made seekable, so each refuses IMediaSeeking and the graph has nobody to
// ask for a duration or to pass a seek to. The position still works because the graph counts it
// itself.
TEST_F(GraphSeekingTest, WithoutSeekingRenderersThereIsNoDurationButAPosition) {
  LONGLONG value = -1;
  EXPECT_EQ(seeking->GetDuration(&value), E_NOTIMPL);
  EXPECT_EQ(seeking->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_NOTIMPL);
  ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 0);
}

TEST_F(GraphSeekingTest, DurationIsTheLongestOfTheRenderers) {
  firstRenderer->MakeSeekable(3 * kSecond);
  secondRenderer->MakeSeekable(7 * kSecond);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  // The result is neither the first renderer's 3 seconds nor the sum of 10.
  EXPECT_EQ(duration, 7 * kSecond);
  REFTIME seconds = 0;
  // IMediaPosition speaks in seconds: 70,000,000 units / 10,000,000 = 7.0.
  ASSERT_EQ(position->get_Duration(&seconds), S_OK);
  EXPECT_DOUBLE_EQ(seconds, 7.0);
  // The renderers can seek to absolute positions but not play backwards. With only part of the
  // request met, the answer is S_FALSE and the missing flag is cleared.
  DWORD capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
  EXPECT_EQ(seeking->CheckCapabilities(&capabilities), S_FALSE);
  EXPECT_EQ(capabilities, AM_SEEKING_CanSeekAbsolute);
}

TEST_F(GraphSeekingTest, ASeekReachesEveryRendererAndMovesTheGraphsPosition) {
  firstRenderer->MakeSeekable(10 * kSecond);
  secondRenderer->MakeSeekable(10 * kSecond);
  LONGLONG target = 4 * kSecond;
  // NoPositioning goes with the null stop pointer: only the current position is set.
  ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(firstRenderer->LastSeek(), 4 * kSecond);
  EXPECT_EQ(secondRenderer->LastSeek(), 4 * kSecond);
  // The renderers do not tell their position: the graph counts from the seek.
  LONGLONG current = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  // The graph is stopped, so no time is added and the match is exact.
  EXPECT_EQ(current, 4 * kSecond);

  ASSERT_SUCCEEDED(control->Run());
  ASSERT_EQ(position->put_CurrentPosition(2.5), S_OK);  // while running
  // 2.5 seconds are 25,000,000 units, written as 25 * kSecond / 10 to stay in whole numbers.
  EXPECT_EQ(firstRenderer->LastSeek(), 25 * kSecond / 10);
  ASSERT_EQ(seeking->GetCurrentPosition(&current), S_OK);
  EXPECT_GE(current, 25 * kSecond / 10);  // the stream starts again from the new position
  OAFilterState state = -1;
  // A seek while running must leave the graph running, not paused or stopped. The -1 is no valid
  // state, so the result has to come from GetState.
  EXPECT_EQ(control->GetState(1000, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  EXPECT_SUCCEEDED(control->Stop());
}

}  // namespace
}  // namespace dshowtest
