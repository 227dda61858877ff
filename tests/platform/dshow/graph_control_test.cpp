// Running, pausing and stopping a graph: delivery, end of stream and
// EC_COMPLETE, state queries with time-outs, the order of state changes, the
// clock and stream time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "graph_fixture.h"
#include "support/wait_until.h"
#include "test_filters.h"
#include "winbase/thread.h"

namespace dshowtest {
namespace {

class GraphControlTest : public GraphTest {
 protected:
  ActionLog log;  // outlives the graph, whose release stops the filters once more
};

// Two sources of five samples, each straight into its own renderer.
class TwoStreamsTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_EQ(Add(firstSource.ref, L"First source"), S_OK);
    ASSERT_EQ(Add(secondSource.ref, L"Second source"), S_OK);
    ASSERT_EQ(Add(firstRenderer.ref, L"First renderer"), S_OK);
    ASSERT_EQ(Add(secondRenderer.ref, L"Second renderer"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(firstSource->Output(), firstRenderer->Input(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(secondSource->Output(), secondRenderer->Input(), nullptr), S_OK);
  }

  Owned<NumberedSource> firstSource{new NumberedSource(L"First", 5)};
  Owned<NumberedSource> secondSource{new NumberedSource(L"Second", 5)};
  Owned<RecordingRenderer> firstRenderer{new RecordingRenderer(L"First", kSubtypeA)};
  Owned<RecordingRenderer> secondRenderer{new RecordingRenderer(L"Second", kSubtypeA)};
};

TEST_F(TwoStreamsTest, EcCompleteComesOnceWhenEveryRendererHasFinished) {
  secondRenderer->HoldEndOfStream(true);
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_TRUE(firstRenderer->WaitForEndOfStream());
  ASSERT_TRUE(secondRenderer->WaitForEndOfStream());
  EXPECT_EQ(firstRenderer->Received(), (std::vector<LONG>{0, 1, 2, 3, 4}));
  EXPECT_EQ(NextEventCode(100), 0);  // the second renderer has not finished yet

  secondRenderer->ReportEndOfStream();
  LONG code = 0;
  LONG_PTR result = -1;
  LONG_PTR sender = -1;
  ASSERT_EQ(events->GetEvent(&code, &result, &sender, 5000), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(sender, 0);
  events->FreeEventParams(code, result, sender);

  secondRenderer->ReportEndOfStream();  // a renderer that reports again counts once
  EXPECT_EQ(NextEventCode(100), 0);

  // Each run is counted afresh.
  ASSERT_SUCCEEDED(control->Stop());
  secondRenderer->HoldEndOfStream(false);
  ASSERT_SUCCEEDED(control->Run());
  EXPECT_EQ(NextEventCode(5000), EC_COMPLETE);
  EXPECT_EQ(NextEventCode(100), 0);
  EXPECT_SUCCEEDED(control->Stop());
}

// A host's wait for the end of the streams: it ends once every renderer has
// finished (at once when they had), on an abort raised while it waits, or at
// its time-out; the events stay queued for the host's own reading.
TEST_F(TwoStreamsTest, WaitForCompletionEndsWithTheStreamsAndLeavesTheEvents) {
  LONG code = -1;
  EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
  CComQIPtr<IMediaEventSink> sink(graph.p);
  secondRenderer->HoldEndOfStream(true);
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_TRUE(secondRenderer->WaitForEndOfStream());
  ASSERT_EQ(sink->Notify(EC_ERRORABORT, E_FAIL, 0), S_OK);  // before the wait: it does not end it
  EXPECT_EQ(events->WaitForCompletion(50, &code), E_ABORT);
  EXPECT_EQ(code, 0);
  secondRenderer->ReportEndOfStream();
  EXPECT_EQ(events->WaitForCompletion(5000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(NextEventCode(0), EC_ERRORABORT);
  EXPECT_EQ(NextEventCode(0), EC_COMPLETE);

  ASSERT_SUCCEEDED(control->Stop());
  ASSERT_SUCCEEDED(control->Run());
  ASSERT_TRUE(secondRenderer->WaitForEndOfStream());
  auto waited = std::async(std::launch::async, [&] {
    LONG ended = 0;
    const HRESULT hr = events->WaitForCompletion(INFINITE, &ended);
    return std::make_pair(hr, ended);
  });
  // Aborts until the wait has seen one (it may not have begun at the first).
  EXPECT_TRUE(orvatest::WaitUntil([&] {
    sink->Notify(EC_ERRORABORT, E_FAIL, 0);
    return waited.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready;
  }));
  EXPECT_EQ(waited.get(), std::make_pair(S_OK, EC_ERRORABORT));
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(TwoStreamsTest, WithoutDefaultHandlingEveryRendererReportsItself) {
  ASSERT_EQ(events->CancelDefaultHandling(EC_COMPLETE), S_OK);
  EXPECT_EQ(events->CancelDefaultHandling(EC_USERABORT), E_INVALIDARG);
  ASSERT_SUCCEEDED(control->Run());
  std::vector<LONG_PTR> senders;
  for (int i = 0; i < 2; ++i) {
    LONG code = 0;
    LONG_PTR result = 0;
    LONG_PTR sender = 0;
    ASSERT_EQ(events->GetEvent(&code, &result, &sender, 5000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    senders.push_back(sender);
    events->FreeEventParams(code, result, sender);
  }
  EXPECT_THAT(senders, ::testing::UnorderedElementsAre(reinterpret_cast<LONG_PTR>(firstRenderer.ref.p),
                                                       reinterpret_cast<LONG_PTR>(secondRenderer.ref.p)));
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(GraphControlTest, RunPauseRunStopKeepsDeliveringInOrder) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", -1));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);

  ASSERT_SUCCEEDED(control->Run());
  ASSERT_TRUE(renderer->WaitForSamples(10));
  ASSERT_SUCCEEDED(control->Pause());
  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(1000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  ASSERT_SUCCEEDED(control->Run());
  const std::size_t beforeSecondRun = renderer->Received().size();
  ASSERT_TRUE(renderer->WaitForSamples(beforeSecondRun + 10));
  ASSERT_SUCCEEDED(control->Stop());
  EXPECT_EQ(control->GetState(1000, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);

  const std::vector<LONG> received = renderer->Received();
  for (std::size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i], static_cast<LONG>(i));
  Sleep(20);
  EXPECT_EQ(renderer->Received().size(), received.size());  // nothing flows once stopped
}

TEST_F(GraphControlTest, GetStateAnswersIntermediateWhileAFilterIsStillPausing) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 1));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);
  renderer->HoldPause(true);

  EXPECT_EQ(control->Pause(), S_FALSE);
  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(50, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(control->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);

  // The graph waits for a filter that finishes within the time-out.
  std::thread release([&] {
    Sleep(20);
    renderer->HoldPause(false);
  });
  EXPECT_EQ(control->GetState(10000, &state), S_OK);
  release.join();
  EXPECT_EQ(control->GetState(-1, &state), S_OK);  // no limit
  EXPECT_EQ(control->GetState(0, nullptr), E_POINTER);
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(GraphControlTest, StateChangesReachTheRenderersFirstAndTheSourcesLast) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0, &log));
  Owned<PassTransform> transform(new PassTransform(nullptr, GUID_NULL, &log));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeB, &log));
  // Added upstream first, so the graph has to order them itself.
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(transform.ref, L"Transform"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), transform->Input(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(transform->Output(), renderer->Input(), nullptr), S_OK);

  ASSERT_SUCCEEDED(control->Run());
  ASSERT_SUCCEEDED(control->Stop());
  const std::vector<std::wstring> downstreamFirst{L"Renderer", L"Transform", L"Source"};
  EXPECT_EQ(log.NamesFor(L"Pause"), downstreamFirst);
  EXPECT_EQ(log.NamesFor(L"Run"), downstreamFirst);
  EXPECT_EQ(log.NamesFor(L"Stop"), downstreamFirst);
}

TEST_F(GraphControlTest, AFilterThatCannotPauseLeavesTheWholeGraphStopped) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", -1, &log));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA, &log));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);
  renderer->FailPause(E_OUTOFMEMORY);

  EXPECT_EQ(control->Run(), E_OUTOFMEMORY);
  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_EQ(log.NamesFor(L"Stop"), (std::vector<std::wstring>{L"Renderer", L"Source"}));
  EXPECT_TRUE(renderer->Received().empty());
}

// The source is told last, so the renderer is already running when the source fails.
TEST_F(GraphControlTest, AFilterThatCannotRunAfterPausingLeavesTheWholeGraphStopped) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", -1, &log));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA, &log));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);
  source->FailRun(E_OUTOFMEMORY);

  EXPECT_EQ(control->Run(), E_OUTOFMEMORY);
  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  const std::vector<std::wstring> both{L"Renderer", L"Source"};
  EXPECT_EQ(log.NamesFor(L"Run"), both);
  EXPECT_EQ(log.NamesFor(L"Stop"), both);
  FILTER_STATE rendererState = State_Running;
  EXPECT_EQ(renderer.ref->GetState(0, &rendererState), S_OK);
  EXPECT_EQ(rendererState, State_Stopped);

  // Once the source can run, so can the graph.
  source->FailRun(S_OK);
  ASSERT_SUCCEEDED(control->Run());
  EXPECT_TRUE(renderer->WaitForSamples(10));
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(GraphControlTest, StopWhenReadyWaitsUntilEveryFilterHasPausedThenStops) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", -1, &log));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA, &log));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);
  renderer->HoldPause(true);

  std::atomic<bool> released{false};
  std::thread release([&] {
    // Released once the graph asks for its state (bounded, in case it never does).
    orvatest::WaitUntil([&] { return !log.NamesFor(L"GetState").empty(); });
    released = true;
    renderer->HoldPause(false);
  });
  EXPECT_EQ(control->StopWhenReady(), S_OK);
  EXPECT_TRUE(released) << "it did not wait for the renderer to finish pausing";
  release.join();
  EXPECT_EQ(log.Entries(), (std::vector<std::wstring>{L"Renderer Pause", L"Source Pause", L"Renderer GetState",
                                                      L"Renderer Stop", L"Source Stop"}));

  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);

  // A filter that cannot pause: the error, and the graph stays stopped.
  renderer->FailPause(E_OUTOFMEMORY);
  EXPECT_EQ(control->StopWhenReady(), E_OUTOFMEMORY);
  EXPECT_EQ(control->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphControlTest, RunWithAStartTimeGivesThatTimeToEveryFilter) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);
  CComPtr<IMediaFilter> graphFilter;
  CComPtr<IMediaSeeking> seeking;
  ASSERT_SUCCEEDED(graph.QueryInterface(&graphFilter));
  ASSERT_SUCCEEDED(graph.QueryInterface(&seeking));
  ASSERT_SUCCEEDED(control->Pause());  // chooses the clock
  CComPtr<IReferenceClock> clock;
  ASSERT_EQ(graphFilter->GetSyncSource(&clock), S_OK);
  ASSERT_NE(clock, nullptr);
  constexpr REFERENCE_TIME kSecond = 10'000'000;

  // Stream time zero ten seconds ago: the graph is ten seconds into the stream.
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  const REFERENCE_TIME start = now - 10 * kSecond;
  ASSERT_SUCCEEDED(graphFilter->Run(start));
  EXPECT_EQ(renderer->LastRunStart(), start);
  LONGLONG position = 0;
  ASSERT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  EXPECT_GE(position, 10 * kSecond);
  // A running graph keeps its start.
  EXPECT_EQ(graphFilter->Run(now), S_OK);
  EXPECT_EQ(renderer->LastRunStart(), start);

  // From pause the given start is taken as it is, not moved by the time spent paused.
  ASSERT_SUCCEEDED(control->Pause());
  const REFERENCE_TIME later = now + 3600 * kSecond;
  ASSERT_SUCCEEDED(graphFilter->Run(later));
  EXPECT_EQ(renderer->LastRunStart(), later);
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(GraphControlTest, ARendererConnectedWhileTheGraphRunsCountsForEcComplete) {
  Owned<NumberedSource> firstSource(new NumberedSource(L"First", 5));
  Owned<RecordingRenderer> firstRenderer(new RecordingRenderer(L"First", kSubtypeA));
  ASSERT_EQ(Add(firstSource.ref, L"First source"), S_OK);
  ASSERT_EQ(Add(firstRenderer.ref, L"First renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(firstSource->Output(), firstRenderer->Input(), nullptr), S_OK);
  firstRenderer->HoldEndOfStream(true);  // each renderer reports when the test says
  ASSERT_SUCCEEDED(control->Run());
  // A branch joined while the graph runs, as the engine joins one.
  Owned<NumberedSource> secondSource(new NumberedSource(L"Second", 5));
  Owned<RecordingRenderer> secondRenderer(new RecordingRenderer(L"Second", kSubtypeA));
  ASSERT_EQ(Add(secondSource.ref, L"Second source"), S_OK);
  ASSERT_EQ(Add(secondRenderer.ref, L"Second renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(secondSource->Output(), secondRenderer->Input(), nullptr), S_OK);

  firstRenderer->ReportEndOfStream();  // the graph is told on this thread, at once
  EXPECT_EQ(NextEventCode(0), 0);
  secondRenderer->ReportEndOfStream();
  EXPECT_EQ(NextEventCode(0), EC_COMPLETE);
  EXPECT_SUCCEEDED(control->Stop());
}

// The start time is taken once every filter has paused, so a filter slow to
// pause (an encoder opening) leaves the others their whole margin.
TEST_F(GraphControlTest, AFilterSlowToPauseDoesNotEatTheStartMargin) {
  constexpr REFERENCE_TIME kStartDelay = 10 * 10'000;
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);
  renderer->SlowPause(5 * kStartDelay / 10'000);

  ASSERT_SUCCEEDED(control->Run());
  EXPECT_GE(renderer->LastRunStart(), renderer->PauseEnd() + kStartDelay);
  EXPECT_SUCCEEDED(control->Stop());
}

TEST_F(GraphControlTest, StreamTimeStartsJustAheadOfRunAndGoesOnAfterAPause) {
  Owned<NumberedSource> source(new NumberedSource(L"Source", 0));
  Owned<RecordingRenderer> renderer(new RecordingRenderer(L"Renderer", kSubtypeA));
  ASSERT_EQ(Add(source.ref, L"Source"), S_OK);
  ASSERT_EQ(Add(renderer.ref, L"Renderer"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(source->Output(), renderer->Input(), nullptr), S_OK);
  constexpr REFERENCE_TIME kStartDelay = 10 * 10'000;

  CComPtr<IReferenceClock> clock;
  REFERENCE_TIME before = 0;
  REFERENCE_TIME after = 0;
  const auto runBetweenClockReadings = [&] {
    clock->GetTime(&before);
    ASSERT_SUCCEEDED(control->Run());
    clock->GetTime(&after);
  };
  CComPtr<IMediaFilter> graphFilter;
  ASSERT_SUCCEEDED(graph.QueryInterface(&graphFilter));
  ASSERT_SUCCEEDED(control->Pause());  // chooses the clock
  ASSERT_EQ(graphFilter->GetSyncSource(&clock), S_OK);
  ASSERT_NE(clock, nullptr);
  CComPtr<IReferenceClock> renderersClock;
  ASSERT_EQ(renderer.ref->GetSyncSource(&renderersClock), S_OK);
  EXPECT_EQ(renderersClock.p, clock.p);

  runBetweenClockReadings();
  const REFERENCE_TIME firstStart = renderer->LastRunStart();
  EXPECT_GE(firstStart, before + kStartDelay);
  EXPECT_LE(firstStart, after + kStartDelay);

  REFERENCE_TIME pausing = 0;
  REFERENCE_TIME paused = 0;
  clock->GetTime(&pausing);
  ASSERT_SUCCEEDED(control->Pause());
  clock->GetTime(&paused);
  Sleep(30);
  runBetweenClockReadings();
  // Stream time goes on from where it paused: the start moves by the time spent paused.
  const REFERENCE_TIME shift = renderer->LastRunStart() - firstStart;
  EXPECT_GE(shift, before - paused + kStartDelay);
  EXPECT_LE(shift, after - pausing + kStartDelay);
  EXPECT_SUCCEEDED(control->Stop());

  // A graph without a clock runs its filters without one.
  ASSERT_EQ(graphFilter->SetSyncSource(nullptr), S_OK);
  ASSERT_SUCCEEDED(control->Run());
  renderersClock.Release();
  EXPECT_EQ(renderer.ref->GetSyncSource(&renderersClock), S_OK);
  EXPECT_EQ(renderersClock, nullptr);
  EXPECT_EQ(graphFilter->SetSyncSource(clock), VFW_E_NOT_STOPPED);
  EXPECT_SUCCEEDED(control->Stop());
}

}  // namespace
}  // namespace dshowtest
