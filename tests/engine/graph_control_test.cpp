// Starting and stopping previews and broadcasts: the locked graph, the
// running-state wait, reconnection armed or not, failures returned, and a
// graph whose stop never ends.
#include "../platform/dshow/test_filters.h"
#include "engine_fixture.h"
#include "engine_test_filters.h"

namespace enginetest {
namespace {

using dshowtest::NumberedSource;
using dshowtest::RecordingRenderer;
using engine::GraphKind;

// Runs whole start and stop cycles on a small graph, an endless source connected to a recording
// renderer, and compares results, engine state, graph state and log order. The fixture's recipe
// builds that graph anew whenever the engine needs one, and some tests replace it to make the
// build fail or to add a filter that misbehaves. Engine state 0 stands for stopped, 1 for a
// running preview and 2 for a running broadcast. Settings that keep a graph alive are switched
// back at the end of the test that made them, so that the teardown can stop it.
class GraphControlTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    UseRecipe([this](engine::CGraphBuilder& engine, GraphKind kind) { return BuildSourceToRenderer(engine, kind); });
  }
  // Some tests end with a broadcast still running, so it is stopped before the base fixture takes
  // the engine down.
  void TearDown() override {
    engine_->StopBroadcast(nullptr, true);
    EngineTest::TearDown();
  }

  // A source that never ends into a renderer; a broadcast also groups the outputs.
  HRESULT BuildSourceToRenderer(engine::CGraphBuilder& engine, GraphKind kind) {
    // The local CComPtrs hold the filters only while the recipe runs; after that the graph's
    // references keep them alive.
    source_ = new NumberedSource(L"Source", -1);
    CComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(source_));
    renderer_ = new RecordingRenderer(L"Renderer", dshowtest::kSubtypeA);
    CComPtr<IBaseFilter> renderer(static_cast<IBaseFilter*>(renderer_));
    // S_OK is 0, so the default leaves the source alone; a failure code must be set before the
    // start that builds the graph.
    if (failRun_) source_->FailRun(failRun_);
    HRESULT hr = engine.AddFilter(source, L"Source");
    if (SUCCEEDED(hr)) hr = engine.AddFilter(renderer, L"Renderer");
    if (SUCCEEDED(hr)) hr = engine.ConnectFilters(source, renderer, false, L"connect %s -> %s", L"Source", L"Renderer");
    if (kind == GraphKind::kBroadcast) {
      std::vector<engine::OutputConfiguration> outputs = engine.Outputs();
      // The grouping callback gives the same answer for every output, as these tests encode
      // nothing.
      engine.SetEncoderGroups(engine::GroupOutputs(outputs, [](const engine::OutputConfiguration&) { return 0; }));
    }
    return hr;
  }

  // Replaces all outputs, including those already configured. Sink types {3, 1} give two outputs
  // with the bitrates 500000 and 500001.
  void UseSinkTypes(std::initializer_list<int> sinkTypes) {
    while (engine_->GetOutputCount() > 0) engine_->RemoveOutputConfiguration(0);
    int bitrate = 500000;
    for (int sinkType : sinkTypes) {
      const int index = engine_->AddOutputConfiguration();
      engine_->UpdateOutput(index, [&](engine::OutputConfiguration& output) {
        output.sinkType = sinkType;
        output.videoBitrate = bitrate++;  // each output its own encoder group
      });
    }
  }

  // The time-out of 0 reads the state without waiting for a transition to finish.
  FILTER_STATE GraphState() {
    OAFilterState state = -1;
    engine_->MediaControl()->GetState(0, &state);
    return static_cast<FILTER_STATE>(state);
  }

  // Neither pointer owns its filter: they are valid only while the graph of the latest build, or
  // another reference, holds it.
  NumberedSource* source_ = nullptr;
  RecordingRenderer* renderer_ = nullptr;
  HRESULT failRun_ = S_OK;
};

// Sink types 3 and 4 on their own leave reconnection off, but one output of type 1 beside them
// turns it on, as the case {3, 1} shows.
TEST_F(GraphControlTest, ABroadcastRunsAndArmsReconnectionUnlessItOnlyWritesOneMp4File) {
  const struct {
    std::initializer_list<int> sinkTypes;
    const char* line;
  } cases[] = {
      {{1}, "Enable Reconnect"},
      {{3}, "Disable Reconnect for MP4 only"},
      {{4}, "Disable Reconnect for MP4 only"},
      {{3, 1}, "Enable Reconnect"},
  };
  for (const auto& c : cases) {
    commontest::LogCapture log(9);
    UseSinkTypes(c.sinkTypes);
    ASSERT_EQ(engine_->StartBroadcast(nullptr, true), S_OK);
    EXPECT_EQ(engine_->EngineState(), 2);
    EXPECT_EQ(GraphState(), State_Running);
    EXPECT_TRUE(InOrder(log.Text(), {"Config Dump:", "MediaControl->Run()", c.line, "Running Broadcast"})) << c.line;
    if (std::string(c.line) == "Enable Reconnect") {
      EXPECT_EQ(log.Text().find("Disable Reconnect"), std::string::npos);
    }
    ASSERT_EQ(engine_->StopBroadcast(nullptr, true), S_OK);
    EXPECT_FALSE(engine_->Graph());
    EXPECT_EQ(engine_->EngineState(), 0);
  }
}

TEST_F(GraphControlTest, ABroadcastStartTearsThePreviewDown) {
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  EXPECT_EQ(engine_->EngineState(), 1);
  // This reference keeps the old graph alive after the engine drops it. Its state can then still
  // be read, and the new graph can't turn up at the same address and pass for the old one.
  CComPtr<IGraphBuilder> preview = engine_->Graph();
  ASSERT_EQ(engine_->StartBroadcast(nullptr, true), S_OK);
  EXPECT_NE(engine_->Graph(), preview);
  OAFilterState state = -1;
  CComQIPtr<IMediaControl>(preview.p)->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphControlTest, TheSettingsResetKeepsTheCaptureGraphBuilderOfALiveGraph) {
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  engine_->InitVariables();
  EXPECT_TRUE(engine_->GraphInterfaces().m_pCaptureGraphBuilder);
  EXPECT_EQ(engine_->StopPreview(), S_OK);
}

TEST_F(GraphControlTest, WhileTheGraphIsLockedStartsAndStopsLeaveItRunning) {
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  CComPtr<IGraphBuilder> graph = engine_->Graph();
  // While the lock is set, starts and stops answer S_OK without doing anything, so the return
  // value alone doesn't tell whether they took effect; the log does.
  engine_->SetConfig(L"LockGraph", L"1");
  EXPECT_EQ(engine_->StartBroadcast(nullptr, true), S_OK);
  EXPECT_EQ(engine_->StopBroadcast(nullptr, true), S_OK);
  EXPECT_EQ(engine_->StartPreview(nullptr), S_OK);
  EXPECT_EQ(engine_->StopPreview(), S_OK);
  EXPECT_EQ(engine_->Graph(), graph);
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_TRUE(
      InOrder(LogText(), {"Graph is locked - prevented StartBroadcast()", "Graph is locked - prevented StopBroadcast()",
                          "Graph is locked - prevented StartPreview()", "Graph is locked - prevented StopPreview()"}));
  // Without this the StopBroadcast in TearDown would be refused as well.
  engine_->SetConfig(L"LockGraph", L"0");
}

TEST_F(GraphControlTest, FailedStartsAreReturnedAndLeaveNoGraph) {
  // The build itself succeeds and only the run fails, so this covers the cleanup after a complete
  // graph; the recipe further down covers a failed build.
  failRun_ = E_ACCESSDENIED;
  EXPECT_EQ(engine_->StartPreview(nullptr), E_ACCESSDENIED);
  EXPECT_FALSE(engine_->Graph());
  EXPECT_EQ(engine_->StartBroadcast(nullptr, true), E_ACCESSDENIED);
  EXPECT_FALSE(engine_->Graph());
  EXPECT_NE(LogText().find("StartBroadcasting: graph running failed! x80070005"), std::string::npos);

  // A build failure: the configuration dump runs all the same.
  UseRecipe([](engine::CGraphBuilder&, GraphKind) { return E_UNEXPECTED; });
  EXPECT_EQ(engine_->StartBroadcast(nullptr, true), E_UNEXPECTED);
  EXPECT_FALSE(engine_->Graph());
  EXPECT_TRUE(InOrder(LogText(), {"Error during filter graph build.", "Config Dump:"}));
}

TEST_F(GraphControlTest, APreviewKeptAcrossStopsReportsAFailedRun) {
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  // Set after the first start: from here on a stop leaves the graph in place and the next start
  // runs it again without the recipe. That is also why `source_` stays valid below.
  engine_->SetConfig(L"StartStopWithoutDestroyingGraph", L"1");
  CComPtr<IGraphBuilder> graph = engine_->Graph();
  EXPECT_EQ(engine_->StopPreview(), S_OK);
  EXPECT_EQ(engine_->Graph(), graph);
  EXPECT_EQ(GraphState(), State_Stopped);
  source_->FailRun(E_ACCESSDENIED);
  EXPECT_EQ(engine_->StartPreview(nullptr), E_ACCESSDENIED);
  source_->FailRun(S_OK);
  EXPECT_EQ(engine_->StartPreview(nullptr), S_OK);
  EXPECT_EQ(engine_->Graph(), graph);
  EXPECT_EQ(engine_->EngineState(), 1);
  // Restores the normal stop, which destroys the graph, for the teardown.
  engine_->SetConfig(L"StartStopWithoutDestroyingGraph", L"0");
}

TEST_F(GraphControlTest, AStartStillOnItsWayKeepsTheGraphAndReportsItsState) {
  CComPtr<IBaseFilter> unsettled(static_cast<IBaseFilter*>(new NeverSettlingFilter()));
  UseRecipe([&](engine::CGraphBuilder& engine, GraphKind kind) {
    const HRESULT hr = BuildSourceToRenderer(engine, kind);
    return SUCCEEDED(hr) ? engine.AddFilter(unsettled, L"Never settling") : hr;
  });
  UseSinkTypes({1});
  // VFW_S_STATE_INTERMEDIATE is a success code, so the start isn't treated as failed: the graph is
  // kept and the code is passed on to the caller.
  EXPECT_EQ(engine_->StartBroadcast(nullptr, true), VFW_S_STATE_INTERMEDIATE);
  ASSERT_TRUE(engine_->Graph());
  OAFilterState state = -1;
  EXPECT_EQ(engine_->MediaControl()->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(engine_->EngineState(), state == State_Running ? 2 : 0);
  EXPECT_EQ(state, State_Running);
  EXPECT_NE(LogText().find("StartBroadcasting: VFW_S_STATE_INTERMEDIATE"), std::string::npos);
}

TEST_F(GraphControlTest, AGraphWhoseStopNeverEndsIsLetGoAfterTheTimeOut) {
  auto* hanging = new HangingStopFilter();
  // The test's own reference keeps the filter usable after the engine has let go of the graph;
  // `entered` and `release` are both needed after that point.
  CComPtr<IBaseFilter> hangingRef(static_cast<IBaseFilter*>(hanging));
  UseRecipe([&](engine::CGraphBuilder& engine, GraphKind) { return engine.AddFilter(hangingRef, L"Hanging"); });
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  engine_->SetGraphStopTimeout(200);
  EXPECT_EQ(engine_->StopPreview(), S_OK);
  // A wait of 0 doesn't block, so the stop must have reached the filter before StopPreview
  // returned.
  EXPECT_TRUE(hanging->entered.Wait(0));
  EXPECT_FALSE(engine_->Graph());
  EXPECT_EQ(engine_->EngineState(), 0);
  EXPECT_TRUE(InOrder(LogText(), {"*** WARNING: GraphBuilder::DestroyGraph: wait timeout, terminateThread",
                                  "graph stopping delay 2!", "Graph Stopped"}));
  hanging->release.Set();  // the abandoned stop ends and lets go of the graph and the engine
}

}  // namespace
}  // namespace enginetest
