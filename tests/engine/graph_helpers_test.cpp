// The engine's helpers around a built graph: the audio volume filter and its
// levels, the graph's latency, the writers' stream restart, connecting the
// writers without running the graph, and the host's callbacks.
#include <algorithm>

#include "../platform/dshow/test_filters.h"
#include "common/event_callback.h"
#include "engine/pipeline/graph_utils.h"
#include "engine_fixture.h"
#include "engine_test_filters.h"
#include "strmbase/uuids.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

using engine::CGraphBuilder;
using engine::GraphKind;

constexpr GUID kRestartStreamProperty = com::GuidLiteral("{15CCA17F-BFD5-4B25-A726-B5F9A20B8900}");

class GraphHelpersTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  }
  void TearDown() override {
    engine_->StopBroadcast(nullptr, true);
    EngineTest::TearDown();
  }
  // Runs `body` as the build of a preview graph.
  void Build(const std::function<void(CGraphBuilder&)>& body) {
    UseRecipe([&](CGraphBuilder& engine, GraphKind) {
      body(engine);
      return S_OK;
    });
    ASSERT_EQ(engine_->BuildGraph(GraphKind::kPreview, nullptr), S_OK);
  }
};

// The tone device through the audio volume filter into a null renderer: the
// filter's peaks reach the engine; without the filter the capture volume answers.
TEST_F(GraphHelpersTest, TheAudioVolumeFilterReportsItsPeaks) {
  engine_->SetConfig(L"LoadLibraryPath", winbase::ToWide(ORVA_BUILD_LIB_DIR).c_str());
  const std::vector<std::wstring> names = engine_->AudioDeviceNames();
  const int tone = static_cast<int>(std::find(names.begin(), names.end(), L"Test Tone") - names.begin());
  const int volume = engine_->Setting(&EngineSettings::m_audioVolume);
  EXPECT_EQ(engine_->GetAudioLevel(0), volume);
  UseRecipe([&](CGraphBuilder& engine, GraphKind) {
    CComPtr<IBaseFilter> device, renderer;
    HRESULT hr = engine.GetCaptureDevice(false, tone, &device);
    if (SUCCEEDED(hr)) hr = engine.AddFilter(device, L"Audio Capture Source");
    if (SUCCEEDED(hr)) hr = engine.AddAudioVolume();
    if (SUCCEEDED(hr)) hr = engine.CreateFilter(&renderer, CLSID_NullRenderer, L"no renderer", nullptr);
    if (SUCCEEDED(hr)) hr = engine.AddFilter(renderer, L"Null Renderer");
    CComPtr<IBaseFilter> gain = engine.GraphInterfaces().m_pAudioVol;
    if (SUCCEEDED(hr)) hr = engine.ConnectFilters(device, gain, false, L"connect tone -> volume");
    if (SUCCEEDED(hr)) hr = engine.ConnectFilters(gain, renderer, false, L"connect volume -> renderer");
    return hr;
  });
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  EXPECT_TRUE(engine_->KnownFilterNames().count(L"orvantis Audio Volume"));
  // The tone peaks at a quarter of full scale (8192) on both channels.
  EXPECT_TRUE(WaitUntil([&] { return engine_->GetAudioLevel(0) > 4096 && engine_->GetAudioLevel(1) > 4096; }));
  EXPECT_EQ(engine_->GetAudioLevel(2), volume);
  engine_->StopPreview();
  EXPECT_EQ(engine_->GetAudioLevel(0), volume);
}

TEST_F(GraphHelpersTest, AnAudioVolumeFilterThatCannotBeCreatedIsReported) {
  Build([](CGraphBuilder& engine) { EXPECT_TRUE(FAILED(engine.AddAudioVolume())); });  // no load folder, not registered
  EXPECT_NE(LogText().find("***ERROR: Can't create audio volume filter"), std::string::npos);
  EXPECT_FALSE(engine_->GraphInterfaces().m_pAudioVol);
}

TEST_F(GraphHelpersTest, TheGraphLatencyIsSetAndFailuresAreLogged) {
  CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(engine_->CreateInstanceOfGraphBuilder(&graph), S_OK);
  CComQIPtr<IAMGraphStreams> streams(graph.p);
  ASSERT_TRUE(streams);
  EXPECT_EQ(engine::SetMaxGraphLatency(streams, true, 5000000), S_OK);
  EXPECT_NE(LogText().find("SetMaxGraphLatency 5000000"), std::string::npos);

  RefusingGraphStreams refusingSync(E_FAIL, S_OK);
  EXPECT_EQ(engine::SetMaxGraphLatency(&refusingSync, true, 1000), S_OK);  // the sync failure is only logged
  EXPECT_TRUE(InOrder(LogText(), {"Attempt to sync sources FAILED!", "SetMaxGraphLatency 1000"}));
  RefusingGraphStreams refusingLatency(S_OK, E_UNEXPECTED);
  EXPECT_EQ(engine::SetMaxGraphLatency(&refusingLatency, true, 2000), E_UNEXPECTED);
  EXPECT_NE(LogText().find("Attempt to set max latency in graph FAILED! 8000ffff"), std::string::npos);
  EXPECT_EQ(LogText().find("SetMaxGraphLatency 2000"), std::string::npos);
}

// Every writer with ICodecAPI is asked, whatever another one answered;
// writers without it are skipped.
TEST_F(GraphHelpersTest, EveryWriterIsAskedToRestartItsStream) {
  auto* failing = new PropertyWriter(E_FAIL);
  auto* restarting = new PropertyWriter(S_OK);
  CComPtr<IBaseFilter> writers[] = {static_cast<IBaseFilter*>(failing),
                                    static_cast<IBaseFilter*>(new dshowtest::EventRaiser()),
                                    static_cast<IBaseFilter*>(restarting)};
  Build([&](CGraphBuilder& engine) {
    for (int i = 0; i < 3; ++i) engine.GraphInterfaces().m_sinkFilter[i * 2] = writers[i];
  });
  engine_->RestartStream();
  for (PropertyWriter* writer : {failing, restarting}) {
    ASSERT_EQ(writer->set.size(), 1u);
    EXPECT_EQ(writer->set[0].property, kRestartStreamProperty);
    EXPECT_EQ(writer->set[0].type, VT_INT);
    EXPECT_EQ(writer->set[0].value, 0);
  }
  EXPECT_TRUE(InOrder(LogText(), {"CGraphBuilder::RestartStream: RestartStream failed",
                                  "CGraphBuilder::RestartStream: RestartStream succeeded"}));
}

// The broadcast graph is built and left stopped; every output is reported,
// its stream name and query masked, and one not connected fails the call.
TEST_F(GraphHelpersTest, ConnectingTheWritersReportsEachOutput) {
  engine_->UpdateOutput(0, [](engine::OutputConfiguration& output) {
    output.url = L"rtmp://127.0.0.1/live?token=abcdef";
    output.streamName = L"streamkey1";
  });
  engine_->AddOutputConfiguration();
  std::vector<int> connected;
  UseRecipe([&](CGraphBuilder& engine, GraphKind kind) {
    EXPECT_EQ(kind, GraphKind::kBroadcast);
    for (std::size_t i = 0; i < connected.size(); ++i) engine.GraphInterfaces().m_sinkConnected[i] = connected[i];
    std::vector<engine::OutputConfiguration> outputs = engine.Outputs();
    engine.SetEncoderGroups(engine::GroupOutputs(outputs, [](const engine::OutputConfiguration&) { return 0; }));
    return S_OK;
  });
  connected = {1, 1};
  EXPECT_EQ(engine_->StartConnectSinks(), S_OK);
  ASSERT_TRUE(engine_->MediaControl());
  OAFilterState state = State_Running;
  EXPECT_EQ(engine_->MediaControl()->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_NE(LogText().find("StartConnect to server (rtmp://127.0.0.1/live?toke****+stre****)"), std::string::npos);

  connected = {1, 0};
  EXPECT_EQ(engine_->StartConnectSinks(), E_FAIL);
  EXPECT_EQ(Count(LogText(), "Error: not connected ("), 1);
  EXPECT_EQ(LogText().find("abcdef"), std::string::npos);
  EXPECT_EQ(LogText().find("streamkey1"), std::string::npos);
}

TEST_F(EngineTest, TheRemoteStateReachesTheHostsCallback) {
  engine_->NotifyRemoteState(0);  // no callback yet: nothing to call
  std::vector<int> states;
  engine_->SetRemoteStateCallback(
      &states, [](void* context, int state) { static_cast<std::vector<int>*>(context)->push_back(state); });
  engine_->NotifyRemoteState(0);
  engine_->NotifyRemoteState(1);
  EXPECT_EQ(states, (std::vector<int>{0, 1}));
}

// Removing the host's pair leaves every other host's pair in the table.
TEST_F(EngineTest, RemovingAnEventCallbackTakesOnlyThatPair) {
  const EventCallback callback = [](LONG_PTR, BSTR, const wchar_t*) -> LONG { return 0; };
  const int before = GetEventCallbackCount();
  RegisterEventCallback(1, callback);
  RegisterEventCallback(2, callback);
  engine_->RemoveEventCallback(1, callback);
  EXPECT_EQ(GetEventCallbackCount(), before + 1);
  LONG_PTR context = 0;
  EventCallback found = nullptr;
  bool otherStays = false, removedGone = true;
  for (int index = 0; index < GetEventCallbackCount(); ++index) {
    GetEventCallback(index, &context, &found);
    if (found != callback) continue;
    otherStays = otherStays || context == 2;
    removedGone = removedGone && context != 1;
  }
  EXPECT_TRUE(otherStays);
  EXPECT_TRUE(removedGone);
  UnregisterEventCallback(2, callback);
}

}  // namespace
}  // namespace enginetest
