// ConnectServer against a real RTMP server (nginx, started by the test) with
// the filter in a graph that collects its events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com/cocreate.h"
#include "renderer_fixture.h"
#include "strmbase/evcode.h"
#include "support/loopback.h"
#include "support/nginx_rtmp.h"
#include "winbase/text.h"

namespace rtmptest {
namespace {

// Calls ConnectServer and compares what the writer reports over two routes: the graph's event
// queue, which TakeEvents drains into SeenEvent records, and the status handler, which appends to
// g_handlerCalls. The filter must be in the graph and have a destination before the call, and the
// events are taken after it. The cases are a server that accepts, a port that refuses and a name
// that is no RTMP address.
struct SeenEvent {
  LONG code;
  LONG value;      // EC_LOADSTATUS's stage, or the status a status event points to
  std::string id;  // the sink id text of the writer's own events
};

struct HandlerCall {
  DWORD value1;
  DWORD value2;
  RTMPConnectionStatus status;
};
// Global because the handler is a bare function pointer; the two DWORDs are all the caller's data
// it receives.
std::vector<HandlerCall> g_handlerCalls;

HRESULT RecordHandlerCall(DWORD value1, DWORD value2, RTMPConnectionStatus status) {
  g_handlerCalls.push_back({value1, value2, status});
  return S_OK;
}

class RendererConnectTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    g_handlerCalls.clear();
    // COM must be up on this thread before the graph is created. S_FALSE, for a thread already
    // initialised, passes too and is likewise balanced by CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(filter_, L"RTMP Writer"), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_)), S_OK);
  }
  void TearDown() override {
    // The graph holds a reference to the filter, so it goes before the base releases its own, and
    // COM is shut down once the interfaces are gone.
    events_.Release();
    graph_.Release();
    RendererTest::TearDown();
    CoUninitialize();
  }

  void SetDestination(const std::string& url) {
    CComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(filter_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    ASSERT_EQ(sink->SetFileName(winbase::ToWide(url).c_str(), nullptr), S_OK);
  }

  // What the graph queued so far.
  std::vector<SeenEvent> TakeEvents() {
    std::vector<SeenEvent> seen;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // A timeout of 0 makes GetEvent return at once, so the loop ends when the queue is empty.
    while (events_->GetEvent(&code, &param1, &param2, 0) == S_OK) {
      SeenEvent event{code, static_cast<LONG>(param1), {}};
      // Here the parameters are pointers, to the status and to a narrow text, so both are copied
      // into the record before the event is freed.
      if (code == EC_ORVA_RTMP_WRITER_STATUS) {
        std::memcpy(&event.value, reinterpret_cast<const void*>(param1), sizeof event.value);
        event.id = reinterpret_cast<const char*>(param2);
      }
      // Other events are left out so that tests can count and index the result.
      if (code == EC_LOADSTATUS || code == EC_ORVA_RTMP_WRITER_STATUS) seen.push_back(event);
      // Skipped events are freed as well, since GetEvent hands out the parameters of each one it
      // returns.
      events_->FreeEventParams(code, param1, param2);
    }
    return seen;
  }

  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaEvent> events_;
};

TEST_F(RendererConnectTest, ConnectsWithoutConnectedPinsAndReportsEachStage) {
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  SetDestination(server.Url() + "/test");
  CComPtr<IRTMPStatusNotify> notify;
  ASSERT_EQ(filter_->QueryInterface(IID_IRTMPStatusNotify, reinterpret_cast<void**>(&notify)), S_OK);
  // Two different numbers, so that swapped or lost values would show in the recorded call.
  ASSERT_EQ(notify->SetStatusNotifyHandler(7, 9, &RecordHandlerCall), S_OK);

  ASSERT_EQ(options_->ConnectServer(), S_OK);
  // The "/test" appended to the server's URL comes back as "+test" in the id.
  const std::string id = "rtmp://127.0.0.1/live+test";
  const std::vector<SeenEvent> events = TakeEvents();
  // An assertion, because the lines below index the three events; their order is part of the
  // check.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].code, EC_LOADSTATUS);
  EXPECT_EQ(events[0].value, AM_LOADSTATUS_CONNECTING);
  EXPECT_EQ(events[1].code, EC_ORVA_RTMP_WRITER_STATUS);
  EXPECT_EQ(events[1].value, RTMPWriterConnected);
  EXPECT_EQ(events[1].id, id);
  EXPECT_EQ(events[2].code, EC_LOADSTATUS);
  EXPECT_EQ(events[2].value, AM_LOADSTATUS_OPENING);
  ASSERT_EQ(g_handlerCalls.size(), 1u);
  EXPECT_EQ(g_handlerCalls[0].value1, 7u);
  EXPECT_EQ(g_handlerCalls[0].value2, 9u);
  EXPECT_EQ(g_handlerCalls[0].status, RTMPWriterConnected);
  EXPECT_FALSE(renderer_->RenderingFailed());

  // A second request while connected keeps the publication.
  EXPECT_EQ(options_->ConnectServer(), S_OK);
  EXPECT_TRUE(renderer_->IsSinkOpen());
  EXPECT_EQ(options_->DisconnectServer(), S_OK);
  EXPECT_FALSE(renderer_->IsSinkOpen());
}

TEST_F(RendererConnectTest, RefusedConnectionFailsAndStopsRendering) {
  // Declared in the test's scope so that the object outlives the connection attempt.
  orvatest::RefusingPort refusing;
  SetDestination("rtmp://127.0.0.1:" + std::to_string(refusing.Port()) + "/live/test");
  EXPECT_EQ(options_->ConnectServer(), E_FAIL);
  EXPECT_TRUE(renderer_->RenderingFailed());
  EXPECT_FALSE(renderer_->IsSinkOpen());
  const std::vector<SeenEvent> events = TakeEvents();
  // Only the first event is pinned; how many follow a refusal is left open.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].code, EC_LOADSTATUS);
  EXPECT_EQ(events[0].value, AM_LOADSTATUS_CONNECTING);
  for (const SeenEvent& event : events) EXPECT_NE(event.value, AM_LOADSTATUS_OPENING) << event.code;
}

TEST_F(RendererConnectTest, UnusableUrlFailsWithoutConnecting) {
  // SetFileName takes this name because of its dot, so the failure comes from ConnectServer,
  // before it reports a connecting stage.
  SetDestination("out.flv");
  EXPECT_EQ(options_->ConnectServer(), E_FAIL);
  EXPECT_TRUE(renderer_->RenderingFailed());
  for (const SeenEvent& event : TakeEvents()) EXPECT_NE(event.code, EC_LOADSTATUS);
}

}  // namespace
}  // namespace rtmptest
