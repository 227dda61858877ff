// The adaptive bitrate from scripted writer statistics: the decisions on
// output 0's bitrate, the fallback to the socket's bitrate, the adaptation
// switched off, a new broadcast's fresh state, and the bandwidth check's
// samples.
#include "../platform/dshow/test_filters.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using engine::GraphKind;

constexpr LONG kBufferSize = 100000;

// One statistics record: the send buffer's fill ratio, the acknowledged
// payload's bitrate (bit/s), the socket's and the round-trip time (ms).
RTMPWriterStatistics StatisticsRecord(double fill, LONGLONG acknowledged, LONG rtt = 10, LONGLONG socket = 700000) {
  RTMPWriterStatistics record{};
  record.output_buffer_size = kBufferSize;
  record.output_buffer_fillness = static_cast<LONG>(fill * kBufferSize);
  record.output_bitrate = socket;
  record.output_bitrate3 = acknowledged;
  record.packetsRtt = rtt;
  record.video_bitrate = INT32_MAX;  // the writer's "not measured yet"
  return record;
}

class AdaptiveBitrateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);  // one output, the adaptive defaults
    engine_->UpdateSettings([](EngineSettings& s) { s.m_autoApplyAdaptiveBitrate = 1; });
  }
  void TearDown() override {
    engine_->StopBroadcast(nullptr, true);
    EngineTest::TearDown();
  }

  // Output 0 codes `current` bit/s with no audio; the configured maximum is `maximum`.
  void UseBitrates(int current, int maximum) {
    engine_->UpdateOutput(0, [&](engine::OutputConfiguration& o) {
      o.videoBitrate = current;
      o.audioBitrate = 0;
    });
    engine_->UpdateSettings([&](EngineSettings& s) { s.m_videoBitrate = maximum; });
  }
  void Feed(int events, const RTMPWriterStatistics& record) {
    for (int i = 0; i < events; ++i) {
      RTMPWriterStatistics copy = record;
      engine_->AdaptiveBitrate(copy);
      EXPECT_EQ(copy.video_bitrate, 0) << "INT32_MAX is no bitrate";
    }
  }
  // How often `line` was logged since `from` (a length of the log).
  int LinesSince(std::size_t from, const std::string& line) const { return Count(LogText().substr(from), line); }
  int Recommended() {
    int recommended = -1;
    EXPECT_EQ(engine_->StopBandwidthChecker(nullptr, &recommended), S_OK);
    return recommended;
  }
};

TEST_F(AdaptiveBitrateTest, DecisionsOnOutputZero) {
  struct Case {
    const char* what;
    int current;
    int maximum;
    int events;
    double fill;
    LONGLONG acknowledged;
    int expected;
    bool restart;
  };
  const Case cases[] = {
      // step = (0.075 - 0.0097418) x 800000; (0.8)^10 < 1 keeps it
      {"a nearly empty buffer raises by the step", 800000, 1000000, 5, 0.02, 1000000, 852206, false},
      {"a raise stops at the maximum", 980000, 1000000, 5, 0.02, 1000000, 1000000, false},
      // one event of fill 0.9: smoothed 0.1125, output 8000000 / 8
      {"a jump above 0.2 decides at the first event", 1000000, 1000000, 1, 0.9, 8000000, 962500, false},
      // the same fill, output 975000: one cut of 0.0375 from it, not from the lower 950000
      {"a cut goes no lower than the output rate less the excess", 950000, 1000000, 1, 0.9, 7800000, 938437, false},
      {"an encoder below that is left as it is", 800000, 1000000, 1, 0.9, 8000000, 800000, false},
      // smoothed 0.3: 775000, above the output rate 400000: (775000 + 400000) / 2, 58 percent
      {"a cut above the output rate meets it halfway", 1000000, 1000000, 1, 2.4, 3200000, 587500, false},
      {"a cut to 43 percent restarts the stream", 1000000, 1000000, 1, 2.4, 800000, 437500, true},
      // 77500 halfway to 0 is 38750: the floor, which restarts nothing
      {"no cut goes below the minimum", 100000, 1000000, 1, 2.4, 0, 50000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine_ = engine::CGraphBuilder::Create();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    engine_->UpdateSettings([](EngineSettings& s) { s.m_autoApplyAdaptiveBitrate = 1; });
    UseBitrates(c.current, c.maximum);
    const std::size_t from = LogText().size();
    Feed(c.events, StatisticsRecord(c.fill, c.acknowledged, 10, c.acknowledged));
    EXPECT_EQ(engine_->GetVideoBitrate(0), c.expected);
    EXPECT_EQ(LinesSince(from, "AdaptiveBitrate: increasing bitrate to " + std::to_string(c.expected)),
              c.expected > c.current);
    EXPECT_EQ(LinesSince(from, "AdaptiveBitrate: decreasing bitrate from " + std::to_string(c.current) + " to " +
                                   std::to_string(c.expected)),
              c.expected < c.current);
    EXPECT_EQ(LinesSince(from, "bitrate from"), c.expected < c.current) << "one decision at most";
    EXPECT_EQ(LinesSince(from, "AdaptiveBitrate: bitrateChangeTooHigh, RestartStream diff 43 50"), c.restart);
  }
}

TEST_F(AdaptiveBitrateTest, NoOutputOrNoBitrateDecidesNothing) {
  for (const bool withOutput : {false, true}) {
    SCOPED_TRACE(withOutput ? "an output coding 0 bit/s" : "no output");
    engine_ = engine::CGraphBuilder::Create();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    engine_->UpdateSettings([](EngineSettings& s) { s.m_autoApplyAdaptiveBitrate = 1; });
    UseBitrates(0, 1000000);
    if (!withOutput) engine_->RemoveOutputConfiguration(0);
    const std::size_t from = LogText().size();
    Feed(5, StatisticsRecord(0.9, 1000000));
    EXPECT_EQ(LinesSince(from, "bitrate from"), 0);
    EXPECT_EQ(LinesSince(from, "percent_filled"), 0);
    EXPECT_EQ(engine_->GetVideoBitrate(0), withOutput ? 0 : -1);
  }
}

// Five events without the acknowledged payload's bitrate switch to the
// socket's; as many with it switch back. The bandwidth check takes only
// the acknowledged payload's samples.
TEST_F(AdaptiveBitrateTest, TheSocketBitrateStandsInWhileNoPayloadIsAcknowledged) {
  UseBitrates(800000, 1000000);
  engine_->UpdateSettings([](EngineSettings& s) { s.m_autoApplyAdaptiveBitrate = 0; });
  Feed(4, StatisticsRecord(0.02, 0));
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_sniffingFallback), 0);
  Feed(1, StatisticsRecord(0.02, 0));
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_sniffingFallback), 1);
  Feed(4, StatisticsRecord(0.02, 900000));
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_sniffingFallback), 1) << "the count goes down one an event";
  Feed(1, StatisticsRecord(0.02, 900000));
  EXPECT_EQ(engine_->Setting(&EngineSettings::m_sniffingFallback), 0);
  // Sampled: four socket rates before the switch, and the last event: (4 x 700000 + 900000) / 5 / 1024.
  EXPECT_EQ(Recommended(), 722);
}

// Switched off, the statistics are still smoothed and the counters still
// restart at each decision point: the first decision after switching on
// comes five events later and sees the fill of all ten.
TEST_F(AdaptiveBitrateTest, SwitchedOffTheStatisticsGoOn) {
  UseBitrates(800000, 1000000);
  engine_->UpdateSettings([](EngineSettings& s) { s.m_autoApplyAdaptiveBitrate = 0; });
  const std::size_t from = LogText().size();
  Feed(5, StatisticsRecord(0.19, 1000000));
  engine_->UpdateSettings([](EngineSettings& s) { s.m_autoApplyAdaptiveBitrate = 1; });
  Feed(4, StatisticsRecord(0.19, 1000000));
  EXPECT_EQ(LinesSince(from, "decreasing bitrate"), 0);
  EXPECT_EQ(engine_->GetVideoBitrate(0), 800000);
  Feed(1, StatisticsRecord(0.19, 1000000));  // smoothed 0.14 over ten events (0.0925 over five)
  EXPECT_EQ(LinesSince(from, "decreasing bitrate from 800000"), 1);
  EXPECT_LT(engine_->GetVideoBitrate(0), 800000);
  EXPECT_EQ(Recommended(), 976) << "ten samples of 1000000 bit/s";
}

// A short round trip met on one broadcast holds back no raise on the next:
// each broadcast starts from a fresh state, output 0 at "StartBitrate".
TEST_F(AdaptiveBitrateTest, EveryBroadcastAdaptsAfresh) {
  UseRecipe([](engine::CGraphBuilder& engine, GraphKind) {
    CComPtr<IBaseFilter> source(static_cast<IBaseFilter*>(new dshowtest::NumberedSource(L"Source", -1)));
    CComPtr<IBaseFilter> renderer(
        static_cast<IBaseFilter*>(new dshowtest::RecordingRenderer(L"Renderer", dshowtest::kSubtypeA)));
    engine.AddFilter(source, L"Source");
    engine.AddFilter(renderer, L"Renderer");
    return engine.ConnectFilters(source, renderer, false, L"connect");
  });
  UseBitrates(1000000, 1000000);
  engine_->UpdateSettings([](EngineSettings& s) { s.m_startBitrate = 800000; });
  for (int broadcast = 1; broadcast <= 2; ++broadcast) {
    SCOPED_TRACE("broadcast " + std::to_string(broadcast));
    ASSERT_EQ(engine_->StartBroadcast(nullptr), S_OK) << LogText();
    EXPECT_EQ(engine_->GetVideoBitrate(0), 800000);
    EXPECT_EQ(engine_->Setting(&EngineSettings::m_videoBitrate), 1000000) << "the configured maximum stays";
    const std::size_t from = LogText().size();
    if (broadcast == 1) {
      Feed(5, StatisticsRecord(0.02, 1000000, 30));  // the lowest round trip: 30 ms
      EXPECT_EQ(LinesSince(from, "increasing bitrate"), 1);
      Feed(5, StatisticsRecord(0.02, 1000000, 100));  // beyond 30 + 30 / 3
      EXPECT_EQ(LinesSince(from, "increasing bitrate"), 1);
    } else {
      Feed(5, StatisticsRecord(0.02, 1000000, 100));
      EXPECT_EQ(LinesSince(from, "increasing bitrate to 852206"), 1);
    }
    engine_->StopBroadcast(nullptr, true);
    engine_->UpdateSettings([](EngineSettings& s) { s.m_videoBitrate = 1000000; });
  }
}

}  // namespace
}  // namespace enginetest
