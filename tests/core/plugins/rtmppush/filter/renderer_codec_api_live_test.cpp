// The ICodecAPI actions on a live publication to nginx: connect, the
// acknowledgement observer filling the statistics, peer bandwidth, a forced
// reconnection, a stream restart and the disconnect, seen through the
// writer's status and statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "../sink/sink_test_support.h"
#include "com/cocreate.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"
#include "renderer_fixture.h"
#include "support/nginx_rtmp.h"
#include "winbase/text.h"

namespace rtmptest {
namespace {

using sinktest::WaitUntil;

std::mutex g_statusLock;
std::vector<RTMPConnectionStatus> g_statuses;

HRESULT RecordStatus(DWORD, DWORD, RTMPConnectionStatus status) {
  std::lock_guard lock(g_statusLock);
  g_statuses.push_back(status);
  return S_OK;
}

int CountStatus(RTMPConnectionStatus wanted) {
  std::lock_guard lock(g_statusLock);
  return static_cast<int>(std::count(g_statuses.begin(), g_statuses.end(), wanted));
}

class RendererCodecApiLiveTest : public RendererTest {
 protected:
  void SetUp() override {
    setRegistryDword(kRtmpSinkRegistryKey, L"NotifyStatisticsTime", 200);
    {
      std::lock_guard lock(g_statusLock);
      g_statuses.clear();
    }
    RendererTest::SetUp();
    // In a graph, as a host has it: the status reaches the host only through the graph's events.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    ASSERT_EQ(graph_->AddFilter(filter_, L"RTMP Writer"), S_OK);
    ASSERT_EQ(filter_->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api_)), S_OK);
    ASSERT_TRUE(nginx_.Started()) << nginx_.ErrorLog();
    CComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(filter_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    ASSERT_EQ(sink->SetFileName(winbase::ToWide(nginx_.Url() + "/test").c_str(), nullptr), S_OK);
  }
  void TearDown() override {
    api_.Release();
    graph_.Release();
    RendererTest::TearDown();
    CoUninitialize();
  }
  HRESULT Act(std::wstring_view name) {
    CComVariant nothing;
    return api_->SetValue(&FindProperty(kRTMPWriterProperties, name)->id, &nothing);
  }
  bool Connected() {
    CComVariant value;
    EXPECT_EQ(api_->GetValue(&FindProperty(kRTMPWriterProperties, L"PROPID_orvaRTMPWConnected")->id, &value), S_OK);
    return value.boolVal == VARIANT_TRUE;
  }
  RTMPWriterStatistics Statistics() {
    RTMPWriterStatistics statistics{};
    renderer_->TestSink()->GetStatistics(&statistics);
    return statistics;
  }

  orvatest::NginxRtmpServer nginx_;
  CComPtr<IGraphBuilder> graph_;
  CComPtr<ICodecAPI> api_;
};

TEST_F(RendererCodecApiLiveTest, ActionsWorkOnALivePublication) {
  EXPECT_FALSE(Connected());
  CComPtr<IRTMPStatusNotify> notify;
  ASSERT_EQ(filter_->QueryInterface(IID_IRTMPStatusNotify, reinterpret_cast<void**>(&notify)), S_OK);
  ASSERT_EQ(notify->SetStatusNotifyHandler(0, 0, &RecordStatus), S_OK);
  ASSERT_EQ(Act(L"PROPID_orvaRTMPWConnect"), S_OK);
  EXPECT_EQ(CountStatus(RTMPWriterConnected), 1);
  EXPECT_TRUE(Connected());
  CRTMPSink* sink = renderer_->TestSink();
  sink->AddTrack(sinktest::VideoFormat(), BS::kTrackVideo, nullptr);
  sink->AddTrack(sinktest::AudioFormat(), BS::kTrackAudio, nullptr);
  sinktest::Feeder feeder(*sink, sinktest::TestClip(4), 1, true);

  // Slots 4 to 8 (the acknowledged bit rates and the round-trip time) are
  // filled by the observer only.
  ASSERT_EQ(Act(L"PROPID_orvaRTMPWSniffingOn"), S_OK);
  EXPECT_TRUE(WaitUntil([&] {
    const RTMPWriterStatistics statistics = Statistics();
    return statistics.output_bitrate2 > 0 && statistics.output_bitrate3 > 0 && statistics.packetsRtt > 0;
  }));
  EXPECT_EQ(Act(L"PROPID_orvaRTMPWSetPeerBandwidth"), S_OK);
  EXPECT_EQ(Act(L"PROPID_orvaRTMPWSniffingOff"), S_OK);

  // A forced reconnection: the publication goes on after it.
  EXPECT_EQ(Act(L"PROPID_orvaRTMPWReconnect"), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return CountStatus(RTMPWriterConnected) == 2; }));
  EXPECT_GE(CountStatus(RTMPWriterReconnecting), 1);
  EXPECT_EQ(Act(L"PROPID_orvaRTMPWRestartStream"), S_OK);
  feeder.Join();
  EXPECT_TRUE(WaitUntil([&] { return sink->GetQueuedCount(0) == 0 && sink->GetQueuedCount(1) == 0; }));
  // The restart keeps the connection.
  EXPECT_TRUE(Connected());
  EXPECT_EQ(CountStatus(RTMPWriterDisconnected), 0);
  EXPECT_EQ(Act(L"PROPID_orvaRTMPWDisconnect"), S_OK);
  EXPECT_FALSE(Connected());
  EXPECT_EQ(CountStatus(RTMPWriterDisconnected), 1);
  notify->ClearStatusNotifyHandler();
}

}  // namespace
}  // namespace rtmptest
