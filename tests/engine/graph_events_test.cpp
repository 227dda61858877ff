// Graph events: a preview graph whose filter raises events bound to the
// control window; each event is drained there once and reaches its handler,
// the host's events and the last error.
#include "../platform/dshow/test_filters.h"
#include "engine/control/control_window.h"
#include "engine/pipeline/engine_events.h"
#include "engine_fixture.h"
#include "winbase/message.h"

namespace enginetest {
namespace {

using dshowtest::EventRaiser;

// Follows graph events from the filter that raises them to the host, the engine's last error and
// the state of the graph. A recipe puts an EventRaiser into the graph, tests raise events through
// it, and a message loop on the control window lets the engine handle them. RecordingHost keeps
// what arrives as plain strings, which the tests compare whole. The preview must be running before
// anything is raised, and data passed by pointer must live until the messages have been served.
struct Raised {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

class RecordingHost : public engine::IHostEvents {
 public:
  // Type and result are joined as "type|result", for example "112|<null>"; the marker keeps a null
  // result apart from an empty one.
  void OnEvent(const std::wstring& type, const wchar_t* result) override {
    events.push_back(type + L"|" + (result ? result : L"<null>"));
  }
  void OnStop(const std::wstring& result) override { stops.push_back(result); }
  void Repaint() override { ++repaints; }

  std::vector<std::wstring> events;
  std::vector<std::wstring> stops;
  int repaints = 0;
};

class GraphEventsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    // Each build makes a fresh raiser, so `raiser_` refers to the one in the latest graph,
    // including a graph built by the reconnect thread.
    UseRecipe([this](engine::CGraphBuilder& engine, engine::GraphKind) {
      raiser_ = new EventRaiser();
      raiserRef_ = static_cast<IBaseFilter*>(raiser_);
      // The writers the graph counts (the raiser stands for each).
      for (int i = 0; i < writers_; ++i) engine.GraphInterfaces().m_sinkFilter[i] = raiserRef_;
      return engine.AddFilter(raiserRef_, L"Event raiser");
    });
    window_ = std::make_unique<engine::ControlWindow>(*engine_, host_);
  }
  // The window holds a reference to the engine, so it must go before the base fixture takes the
  // engine down.
  void TearDown() override {
    window_.reset();
    raiserRef_.Release();
    EngineTest::TearDown();
  }

  // Raises the events into the running preview, then serves every message
  // the control window has. The engine's polling, which runs meanwhile on
  // its worker threads, leaves the events to the bound window.
  void RaiseAndServe(std::initializer_list<Raised> events) {
    ASSERT_EQ(engine_->StartPreview(window_->Handle()), S_OK);
    for (const Raised& event : events) raiser_->Raise(event.code, event.param1, event.param2);
    // Still 1 although a stop event may be waiting: with a window bound, polling the state doesn't
    // consume events. Only the loop below handles them.
    EXPECT_EQ(engine_->GetCurrentGraphState(), 1);
    MSG message;
    while (PeekMessageW(&message, window_->Handle(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  RecordingHost host_;
  // Declared after `host_`, which the window refers to, so that it is also destroyed first.
  std::unique_ptr<engine::ControlWindow> window_;
  // Doesn't own the filter; `raiserRef_` does.
  EventRaiser* raiser_ = nullptr;
  CComPtr<IBaseFilter> raiserRef_;
  // Read while the graph is being built, so a test has to set it before the start.
  int writers_ = 0;
};

TEST_F(GraphEventsTest, EndOfStreamDestroysTheGraphAndStopsOnce) {
  RaiseAndServe({{EC_COMPLETE, 0, 0}});
  EXPECT_EQ(host_.stops, std::vector<std::wstring>{L"0"});
  EXPECT_FALSE(engine_->Graph());
  EXPECT_EQ(engine_->EngineState(), 0);
  EXPECT_GE(host_.repaints, 1);
}

TEST_F(GraphEventsTest, WithInternalReconnectTwoTheGraphIsOnlyStopped) {
  // With the value 2 an abort stops the graph but keeps it, and the host isn't told of a stop.
  engine_->SetConfig(L"UseInternalReconnect", L"2");
  RaiseAndServe({{EC_USERABORT, 0, 0}});
  EXPECT_TRUE(host_.stops.empty());
  ASSERT_TRUE(engine_->Graph());
  // Starts as running, so the stopped state checked below must have come from GetState.
  OAFilterState state = State_Running;
  EXPECT_EQ(engine_->MediaControl()->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
}

TEST_F(GraphEventsTest, StatisticsThenAbortReportTypeTenAndStopWithIt) {
  LONG statistics[16] = {};
  statistics[0] = 65536;  // buffer size
  statistics[1] = 100;    // fillness
  // Slot 2 is reported as outputBitrateFallback (800000) and slot 6 as outputBitrateDefault
  // (790000), while slot 13 supplies videoBitrate. Different numbers in each slot make a mix-up
  // visible in the JSON.
  statistics[2] = 800000;
  statistics[6] = 790000;
  statistics[8] = 12;  // round trip
  statistics[13] = 500000;
  const char sinkId[] = "sink-0";
  engine_->SetConfig(L"CpuLoad", L"");  // no stored answer: the engine's measurement (0)
  RaiseAndServe(
      {{engine::EC_ORVA_RTMP_WRITER_STATS, reinterpret_cast<LONG_PTR>(statistics), reinterpret_cast<LONG_PTR>(sinkId)},
       {EC_USERABORT, 0, 0}});
  ASSERT_EQ(host_.events.size(), 1u);
  EXPECT_EQ(host_.events[0],
            L"10|{\"sinkId\" : \"sink-0\", \"outputBufferSize\" : 65536, \"outputBufferFillness\" : 100, "
            L"\"outputBitrateDefault\" : 790000, \"outputBitrateFallback\" : 800000, \"videoBitrate\" : 500000, "
            L"\"roundTripTime\" : 12, \"cpuLoad\" : 0}");
  // The abort brings no reason of its own (0), so the stop repeats the type of the statistics
  // event before it, 10.
  EXPECT_EQ(host_.stops, std::vector<std::wstring>{L"10"});
}

// The second event parameter is the reason, and it becomes the stop text: 7 gives L"7". The error
// is recorded in every case, even for video source 110, where the audio timeout causes no stop.
// ERROR_DISK_FULL is 112, hence 0x80070070 in the text.
TEST_F(GraphEventsTest, ErrorAbortsRecordTheirErrorAndGiveTheStopReason) {
  const struct {
    HRESULT error;
    LONG_PTR reason;
    int videoSource;
    HRESULT lastError;
    const wchar_t* lastText;
    const wchar_t* stop;  // null: no stop
  } cases[] = {
      {engine::kVideoTimeout, 0, 0, engine::kVideoTimeout, L"Video Timeout", L"0"},
      {engine::kAudioTimeout, 7, 0, engine::kAudioTimeout, L"Audio Timeout", L"7"},
      // A capture card's own filter times its audio out when it has none: ignored.
      {engine::kAudioTimeout, 7, 110, engine::kAudioTimeout, L"Audio Timeout", nullptr},
      // Any other error is why the broadcast stopped.
      {HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0, 0, HRESULT_FROM_WIN32(ERROR_DISK_FULL),
       L"the broadcast stopped on an error of a filter (0x80070070: the disk is full)", L"0"},
      {E_FAIL, 4, 0, E_FAIL, L"the broadcast stopped on an error of a filter (0x80004005)", L"4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.videoSource);
    // Only the stops are cleared between cases. The events pile up, which is why the check below
    // looks at the last one.
    host_.stops.clear();
    engine_->UpdateSettings([&](EngineSettings& s) { s.m_videoSource[0] = c.videoSource; });
    LONG status = 0;  // connected
    const char sinkId[] = "sink-1";
    // The status event is queued behind the abort, so it also shows that draining goes on after a
    // stop. Its type is the reason of that abort: with 7 the host gets "7|{...}".
    RaiseAndServe({{EC_ERRORABORT, c.error, c.reason},
                   {engine::EC_ORVA_RTMP_WRITER_STATUS, reinterpret_cast<LONG_PTR>(&status),
                    reinterpret_cast<LONG_PTR>(sinkId)}});
    EXPECT_EQ(engine_->GetLastError(), c.lastError);
    EXPECT_EQ(engine_->LastErrorMessage(), c.lastText);
    EXPECT_EQ(host_.events.back(),
              std::to_wstring(c.reason) + L"|{\"sinkId\" : \"sink-1\", \"connectionStatus\" : \"connected\"}");
    EXPECT_EQ(host_.stops, c.stop ? std::vector<std::wstring>{c.stop} : std::vector<std::wstring>{});
    // The graph survives exactly when no stop was reported.
    EXPECT_EQ(engine_->Graph() != nullptr, c.stop == nullptr);
  }
}

// A writer whose stream is lost for good (disconnected, then its abort with
// 2) ends its output only while another writer takes data; the last one's
// loss stops the broadcast.
TEST_F(GraphEventsTest, ALostStreamEndsOnlyItsOutputWhileAnotherWrites) {
  // Two writers are counted, so the first loss leaves one that still takes data and the second
  // leaves none.
  writers_ = 2;
  LONG disconnected = 1;
  const char first[] = "rtmp://a/live+one";
  const char second[] = "rtmp://b/live+two";
  RaiseAndServe({{engine::EC_ORVA_RTMP_WRITER_STATUS, reinterpret_cast<LONG_PTR>(&disconnected),
                  reinterpret_cast<LONG_PTR>(first)},
                 {EC_ERRORABORT, E_FAIL, 2}});
  EXPECT_TRUE(host_.stops.empty());
  EXPECT_TRUE(engine_->Graph());
  EXPECT_EQ(engine_->LastErrorMessage(), L"RTMP: disconnected");
  // Raised directly, because RaiseAndServe would start the preview again instead of going on with
  // the one that has already lost a writer.
  raiser_->Raise(engine::EC_ORVA_RTMP_WRITER_STATUS, reinterpret_cast<LONG_PTR>(&disconnected),
                 reinterpret_cast<LONG_PTR>(second));
  raiser_->Raise(EC_ERRORABORT, E_FAIL, 2);
  MSG message;
  while (PeekMessageW(&message, window_->Handle(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(host_.stops, std::vector<std::wstring>{L"2"});
}

// An output that failed at start is told as its status "failed", with the
// destination and the reason as JSON strings.
TEST_F(GraphEventsTest, AnOutputThatFailedAtStartIsToldWithItsReason) {
  engine_->UpdateOutput(0, [](engine::OutputConfiguration& output) {
    output.url = L"rtmp://h/live";
    output.streamName = L"key";
  });
  const wchar_t reason[] = L"RTMP: the server said \"no\"";
  // This event carries a wide string as its second parameter, unlike the writer events, which
  // carry a narrow sink id. The quotes in it must reach the host escaped, or the JSON would break.
  RaiseAndServe({{engine::ENGINE_OUTPUT_FAILED, 0, reinterpret_cast<LONG_PTR>(reason)}});
  EXPECT_EQ(host_.events,
            std::vector<std::wstring>{L"11|{\"sinkId\" : \"rtmp://h/live+key\", \"connectionStatus\" : \"failed\", "
                                      L"\"error\" : \"RTMP: the server said \\\"no\\\"\"}"});
  EXPECT_TRUE(host_.stops.empty());
}

TEST_F(GraphEventsTest, WriterStatusAndMuxFailureRecordTheirErrors) {
  const char sinkId[] = "sink-2";
  LONG reconnecting = 2;
  LONG cannotWrite = 1;
  RaiseAndServe({{engine::EC_ORVA_RTMP_WRITER_STATUS, reinterpret_cast<LONG_PTR>(&reconnecting),
                  reinterpret_cast<LONG_PTR>(sinkId)},
                 {engine::EC_ORVA_MP4_MUX_STATUS, reinterpret_cast<LONG_PTR>(&cannotWrite), 0}});
  EXPECT_EQ(host_.events,
            std::vector<std::wstring>{L"11|{\"sinkId\" : \"sink-2\", \"connectionStatus\" : \"reconnecting\"}"});
  // The mux failure reaches the host as a stop with 90 and not as an event, so the writer's status
  // stays the only event.
  EXPECT_EQ(host_.stops, std::vector<std::wstring>{L"90"});
  EXPECT_EQ(engine_->GetLastError(), engine::kMp4CannotWrite);
  EXPECT_EQ(engine_->LastErrorMessage(), L"MP4: cannot write to file");
  // The later error replaces the earlier one, and the log keeps the replaced code and text.
  EXPECT_TRUE(InOrder(LogText(), {"ERROR: Overwriting m_lastHRError - was hr = 0x80040412",
                                  "ERROR: Overwriting m_lastErrorMessage - was RTMP: reconnecting"}));
}

TEST_F(GraphEventsTest, TheRemoteExitRequestReachesTheHostWithoutAResult) {
  // No events are raised; the call is there to have a running graph bound to the window before the
  // request comes in.
  RaiseAndServe({});
  BOOL handled = FALSE;
  engine_->OnControlWindowMessage(engine::kRemoteExitMessage, 0, 0, &handled);
  MSG message;
  while (PeekMessageW(&message, window_->Handle(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(host_.events, std::vector<std::wstring>{L"112|<null>"});
}

TEST_F(GraphEventsTest, TheRemoteExitRequestWithoutAGraphBuildsThePreviewFirst) {
  // Only the settings are loaded, with the window's handle, and no preview is started. The graph
  // found below was therefore built by the request itself.
  ASSERT_EQ(engine_->LoadRegistrySettings(window_->Handle()), S_OK);
  BOOL handled = FALSE;
  engine_->OnControlWindowMessage(engine::kRemoteExitMessage, 0, 0, &handled);
  EXPECT_TRUE(engine_->Graph());
  MSG message;
  while (PeekMessageW(&message, window_->Handle(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(host_.events, std::vector<std::wstring>{L"112|<null>"});
}

TEST_F(GraphEventsTest, WithoutAWindowThePollingDrainsAndStopEventsDestroyTheGraph) {
  ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
  raiser_->Raise(EC_ERRORABORT, engine::NS_E_BUSY, 0);
  // No window is bound, so this call drains the queue itself, handles the abort and answers 0. The
  // host is reached through the control window and hears nothing.
  EXPECT_EQ(engine_->GetCurrentGraphState(), 0);
  EXPECT_FALSE(engine_->Graph());
  EXPECT_EQ(engine_->GetLastError(), engine::NS_E_BUSY);
  EXPECT_EQ(engine_->LastErrorMessage(), L"Network Error: Requested Resource is in use. (NS_E_BUSY)");
  EXPECT_TRUE(host_.stops.empty());
}

// With "UseInternalReconnect" 0 the engine is in charge of reconnection: the
// window only stops the aborted broadcast, and the reconnect thread builds
// and runs it again.
TEST_F(GraphEventsTest, WithInternalReconnectZeroTheWindowStopsAndTheReconnectThreadRestarts) {
  engine_->SetConfig(L"UseInternalReconnect", L"0");
  // Both keys are set before the broadcast starts; the short period keeps the wait for the restart
  // brief.
  engine_->SetConfig(L"ReconnectPeriod", L"100");
  ASSERT_EQ(engine_->StartBroadcast(window_->Handle(), true), S_OK);
  raiser_->Raise(EC_USERABORT, 0, 0);
  MSG message;
  while (PeekMessageW(&message, window_->Handle(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_TRUE(host_.stops.empty());
  // The restart happens on another thread, so the log is polled. The first start wrote the line
  // once, and the second one comes from the rebuilt broadcast.
  EXPECT_TRUE(WaitUntil([&] { return Count(LogText(), "Running Broadcast") == 2; }));
  // The fixture's own TearDown stops no broadcast, so the restarted one is ended here.
  engine_->StopBroadcast(nullptr, true);
  EXPECT_TRUE(InOrder(LogText(), {"Event: OnStop", "ReconnectThread: Re-StartBroadcast", "Running Broadcast"}));
}

}  // namespace
}  // namespace enginetest
