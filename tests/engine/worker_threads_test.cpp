// The engine's worker threads: the reconnect thread's restarts, and the
// CPU-load and overlay threads stopping within their time-outs or, when
// held up, abandoned with a warning.
#include <atomic>
#include <regex>

#include "../platform/dshow/test_filters.h"
#include "engine/pipeline/destination_classification.h"
#include "engine_fixture.h"
#include "engine_test_filters.h"
#include "winbase/thread.h"

namespace enginetest {
namespace {

using dshowtest::NumberedSource;
using dshowtest::RecordingRenderer;
using engine::GraphKind;

class WorkerThreadsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    // Every graph streams `samples_` samples and reports the end of its stream.
    UseRecipe([this](engine::CGraphBuilder& engine, GraphKind) {
      ++builds_;
      CComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new NumberedSource(L"Source", samples_)));
      CComPtr<IBaseFilter> renderer(
          static_cast<IBaseFilter*>(new RecordingRenderer(L"Renderer", dshowtest::kSubtypeA)));
      HRESULT hr = engine.AddFilter(source, L"Source");
      if (SUCCEEDED(hr)) hr = engine.AddFilter(renderer, L"Renderer");
      if (SUCCEEDED(hr)) hr = engine.ConnectFilters(source, renderer, false, L"connect Source -> Renderer");
      if (SUCCEEDED(hr) && extra_) hr = engine.AddFilter(extra_, L"Extra");
      std::vector<engine::OutputConfiguration> outputs = engine.Outputs();
      engine.SetEncoderGroups(engine::GroupOutputs(outputs, [](const engine::OutputConfiguration&) { return 0; }));
      return hr;
    });
  }
  void TearDown() override {
    engine_->StopBroadcast(nullptr, true);
    EngineTest::TearDown();
  }

  LONG samples_ = 1;
  std::atomic<int> builds_{0};
  CComPtr<IBaseFilter> extra_;
};

TEST_F(WorkerThreadsTest, ReconnectAttemptsNGiveNRestartsThenTheBroadcastStops) {
  engine_->SetConfig(L"UseInternalReconnect", L"0");
  engine_->SetConfig(L"ReconnectAttempts", L"2");
  engine_->SetConfig(L"ReconnectPeriod", L"100");
  ASSERT_EQ(engine_->StartBroadcast(nullptr, true), S_OK);
  ASSERT_TRUE(WaitForLog("ReconnectThread: DO NOT Re-StartBroadcast"));
  engine_->StopBroadcast(nullptr, true);
  const std::string log = LogText();
  const std::string beforeGivingUp = log.substr(0, log.find("ReconnectThread: DO NOT Re-StartBroadcast"));
  EXPECT_EQ(Count(beforeGivingUp, "ReconnectThread: Re-StartBroadcast"), 2);
  EXPECT_EQ(Count(beforeGivingUp, "Build Broadcast graph"), 3);  // the start and two restarts
  EXPECT_NE(log.find("ReconnectThread started. 100/2, internal=0"), std::string::npos);
  EXPECT_NE(log.find("Closed ReconnectThread"), std::string::npos);
  EXPECT_EQ(log.find("terminated."), std::string::npos);
}

TEST_F(WorkerThreadsTest, WithTheWritersOwnReconnectTheThreadEndsWithoutARestart) {
  engine_->SetConfig(L"ReconnectPeriod", L"100");
  ASSERT_EQ(engine_->StartBroadcast(nullptr, true), S_OK);
  ASSERT_TRUE(WaitForLog("ReconnectThread end"));
  EXPECT_TRUE(InOrder(LogText(), {"Reconnect: internalBreak.", "ReconnectThread end"}));
  EXPECT_EQ(LogText().find("Re-StartBroadcast"), std::string::npos);
  EXPECT_EQ(builds_.load(), 1);
}

TEST_F(WorkerThreadsTest, ThreadsStopWithinTheirTimeOuts) {
  samples_ = -1;  // the graph runs on
  engine_->SetConfig(L"CPULoadInterval", L"500");
  engine_->SetConfig(L"RefreshOverlaysInterval", L"500");
  ASSERT_EQ(engine_->StartBroadcast(nullptr, true), S_OK);
  ASSERT_EQ(engine_->StopBroadcast(nullptr, true), S_OK);
  EXPECT_NE(LogText().find("Closed ReconnectThread"), std::string::npos);
  EXPECT_EQ(LogText().find("terminated."), std::string::npos);
  EXPECT_EQ(engine_->GetConfig(L"CpuLoad"), L"0");  // a new start clears it; no measurement once stopped
}

// The CPU-load thread's polling finds the end of the stream and destroys the
// graph, whose stop hangs: the thread misses its stop time-out and is let go.
TEST_F(WorkerThreadsTest, AThreadHeldUpPastItsTimeOutIsAbandonedAndLogged) {
  auto* hanging = new HangingStopFilter();
  extra_ = static_cast<IBaseFilter*>(hanging);
  engine_->SetConfig(L"CPULoadInterval", L"500");
  engine_->UpdateOutput(0, [](engine::OutputConfiguration& output) { output.sinkType = engine::kSinkMp4; });
  ASSERT_EQ(engine_->StartBroadcast(nullptr, true), S_OK);
  ASSERT_TRUE(hanging->entered.Wait(kFailingTestBound));
  engine_->StopCpuLoadThread();
  EXPECT_NE(LogText().find("*** WARNING: CpuLoadThread terminated."), std::string::npos);
  hanging->release.Set();
  EXPECT_TRUE(InOrder(LogText(), {"GetCurrentGraphState: STOP", "*** WARNING: CpuLoadThread terminated."}));
}

// Intervals below 500 ms start no overlay refresh and keep the interval as it
// was; 500 is stored and refreshes the overlays of a running graph.
TEST_F(WorkerThreadsTest, TheOverlayRefreshStartsFromAnIntervalOf500) {
  samples_ = -1;  // the graph runs on
  ASSERT_EQ(engine_->StartBroadcast(nullptr, false), S_OK);
  engine_->SetConfig(L"RefreshOverlaysInterval", L"499");
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_refreshOverlaysInterval), 0);
  engine_->SetConfig(L"RefreshOverlaysInterval", L"500");
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_refreshOverlaysInterval), 500);
  ASSERT_TRUE(WaitForLog("SetConfig: RefreshOverlayItem: -1"));
  // A shorter interval stops the running refresh: no round follows its stop.
  engine_->SetConfig(L"RefreshOverlaysInterval", L"499");
  const int rounds = Count(LogText(), "SetConfig: RefreshOverlayItem: -1");
  engine_->StopBroadcast(nullptr, false);
  EXPECT_EQ(Count(LogText(), "SetConfig: RefreshOverlayItem: -1"), rounds);
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_refreshOverlaysInterval), 500);
}

}  // namespace
}  // namespace enginetest
