// The adaptive bitrate and the bandwidth check on a real link that narrows:
// inside a network namespace of the test's own, whose loopback a token
// bucket (tc tbf) shapes, castctl broadcasts to nginx. The outer tests make
// the namespace and run this program again inside it with an environment
// flag; the inner tests start nginx and castctl there, change the link's
// rate and read the engine's log and nginx's recording. The phases are
// counted in the writer's statistics events, not in wall-clock time.
//
// Threads: castctl runs in the background (a helper thread waits for it).
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "capture/synthetic_devices.h"
#include "castctl_run.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_connection_settings.h"
#include "engine_fixture.h"
#include "support/network_namespace.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

constexpr const char* kInsideFlag = "ORVA_ADAPTIVE_LINK_NETNS";
constexpr const char* kEventLine = "CGraphBuilder::AdaptiveBitrate: on=";
// Each phase of the link: 80 statistics events, 40 s at the 500 ms interval.
constexpr int kPhaseEvents = 80;
// A decision comes every five events: the narrowing is met within 15 s.
constexpr int kEventsToMeetTheNarrowing = 30;
constexpr int kNarrowRate = 1500000;
constexpr int kMaximumBitrate = 3000000;
constexpr int kMinimumBitrate = 50000;

// The token bucket on the namespace's loopback (its rate in tc's units).
std::string ShapeLink(const char* verb, const std::string& rate) {
  return std::string("tc qdisc ") + verb + " dev lo root tbf rate " + rate + " burst 32kbit latency 400ms";
}

std::string LogFileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Inside() { return std::getenv(kInsideFlag) != nullptr; }

// The link's rates are measured in the release build: an instrumented writer
// and picture chain would not keep a 3 Mbit/s stream going.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

// Makes the namespace's loopback a link of `rate` and runs the inner tests
// of `filter` inside it.
void RunInsideShapedLink(const orvatest::NetworkNamespace& ns, const std::string& rate, const std::string& filter) {
  std::string output;
  // With the loopback's 64 KiB frames a bucket below a frame would pass nothing.
  ASSERT_EQ(ns.Run("ip link set lo mtu 1500", &output), 0) << output;
  ASSERT_EQ(ns.Run("ip link set lo up", &output), 0) << output;
  ASSERT_EQ(ns.Run(ShapeLink("add", rate), &output), 0) << output;
  EXPECT_EQ(ns.RunThisProgram(std::string(kInsideFlag) + "=1", filter, &output), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(AdaptiveLinkTest, TheBitrateFollowsANarrowingLink) {
  if (Inside()) GTEST_SKIP() << "already inside the namespace";
  if (kInstrumented) GTEST_SKIP() << "the shaped link's rates are measured without the sanitizers";
  const orvatest::NetworkNamespace ns("adaptive");
  if (!ns.Created()) GTEST_SKIP() << "no network namespace can be made here (ip netns add failed; needs root)";
  RunInsideShapedLink(ns, "8mbit", "AdaptiveLinkInsideTest.TheBitrateFollowsTheLink");
}

TEST(AdaptiveLinkTest, TheBandwidthCheckMeasuresTheLink) {
  if (Inside()) GTEST_SKIP() << "already inside the namespace";
  if (kInstrumented) GTEST_SKIP() << "the shaped link's rates are measured without the sanitizers";
  const orvatest::NetworkNamespace ns("bandwidth");
  if (!ns.Created()) GTEST_SKIP() << "no network namespace can be made here (ip netns add failed; needs root)";
  RunInsideShapedLink(ns, "2mbit", "AdaptiveLinkInsideTest.TheBandwidthCheckRecommendsTheLinkRate");
}

// One bitrate the adaptation set, at the statistics event it followed.
struct BitrateChange {
  int event = 0;
  int bitrate = 0;
  bool increase = false;
};

std::vector<BitrateChange> BitrateChanges(const std::string& log) {
  std::vector<BitrateChange> changes;
  std::istringstream lines(log);
  int event = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(kEventLine) != std::string::npos) ++event;
    const std::size_t increase = line.find("AdaptiveBitrate: increasing bitrate to ");
    const std::size_t decrease = line.find("AdaptiveBitrate: decreasing bitrate from ");
    if (increase != std::string::npos) {
      changes.push_back({event, std::atoi(line.c_str() + increase + 39), true});
    } else if (decrease != std::string::npos) {
      const std::size_t to = line.find(" to ", decrease);
      changes.push_back({event, std::atoi(line.c_str() + to + 4), false});
    }
  }
  return changes;
}

// The video packets' decode times and sizes.
struct RecordedPacket {
  double time = 0;
  int bytes = 0;
};

std::vector<RecordedPacket> VideoPackets(const std::filesystem::path& file) {
  std::istringstream lines(
      orvatest::RunCommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                 "packet=dts_time,size -of csv=p=0 '" +
                                 file.string() + "'"));
  std::vector<RecordedPacket> packets;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    packets.push_back({std::atof(line.c_str()), std::atoi(line.c_str() + comma + 1)});
  }
  return packets;
}

class AdaptiveLinkInsideTest : public EngineTest {
 protected:
  void SetUp() override {
    if (!Inside()) GTEST_SKIP() << "runs only inside the namespace AdaptiveLinkTest makes";

    EngineTest::SetUp();
    // Noisy pictures: the encoder codes at the bitrate it is given.
    setRegistryDword(capture::kTestDevicesKey, capture::kNoiseValue, 1);
  }
  void TearDown() override {
    if (Inside()) EngineTest::TearDown();
  }
  std::string Source() const {
    return "--put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30 --put VideoBitrate=3000";
  }
  // The check measures the link only while the encoder offers more than the
  // link carries: a small noisy picture keeps 3 Mbit/s coming on a busy
  // machine, where a 720p one can fall below the 2 Mbit/s link.
  std::string LightSource() const {
    return "--put VideoWidth=640 --put VideoHeight=360 --put VideoFrameRate=30 --put VideoBitrate=3000";
  }

  orvatest::TempDir dir_{"orva-adaptive-link"};
};

// 8 Mbit/s, 1.5 Mbit/s, 8 Mbit/s, 40 s each: the bitrate rises from the
// start bitrate, falls below the narrow link within 15 s and stays near what
// it carries, and rises again past the narrow span's highest rate once the
// link is wide again.
TEST_F(AdaptiveLinkInsideTest, TheBitrateFollowsTheLink) {
  setRegistryDword(kRtmpSinkRegistryKey, L"NotifyStatisticsTime", 500);
  orvatest::NginxRtmpServer nginx({.appendRecordings = true});
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const std::filesystem::path log = dir_.path() / "engine.log";
  BackgroundRun run("--put DestinationURL=" + nginx.Url() + "+adaptive " + Source() +
                        " --config AutoApplyAdaptiveBitrate=1 --config StartBitrate=1000000 --call SetLog=" +
                        log.string() + ",3 --broadcast 600",
                    dir_.path() / "castctl.pid");
  const auto events = [&] { return Count(LogFileText(log), kEventLine); };
  ASSERT_TRUE(
      WaitUntil([&] { return LogFileText(log).find("Running Broadcast") != std::string::npos || run.Ended(); }));
  const auto started = std::chrono::steady_clock::now();
  const auto phase = [&](int from) {
    return WaitUntil([&] { return events() >= from + kPhaseEvents || run.Ended(); });
  };
  ASSERT_TRUE(phase(0));
  ASSERT_EQ(orvatest::RunCommand(ShapeLink("change", "1500kbit")), 0);
  const int narrowed = events();
  const double narrowedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(phase(narrowed));
  ASSERT_EQ(orvatest::RunCommand(ShapeLink("change", "8mbit")), 0);
  const int widened = events();
  const double widenedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(phase(widened));
  ASSERT_FALSE(run.Ended()) << "the broadcast ended early";
  const CastctlOutcome outcome = run.Outcome();
  nginx.Stop();
  EXPECT_EQ(outcome.status, 0) << outcome.output;

  const std::vector<BitrateChange> changes = BitrateChanges(LogFileText(log));
  ASSERT_FALSE(changes.empty());
  int wideHighest = 0;
  const BitrateChange* metNarrowing = nullptr;
  int narrowLast = 0;
  int narrowHighest = 0;  // once the narrowing was met: the rates the narrow link held
  std::vector<int> widenedRates;
  for (const BitrateChange& change : changes) {
    EXPECT_GE(change.bitrate, kMinimumBitrate) << "at event " << change.event;
    EXPECT_LE(change.bitrate, kMaximumBitrate) << "at event " << change.event;
    if (change.event <= narrowed) {
      wideHighest = std::max(wideHighest, change.bitrate);
    } else if (change.event <= widened) {
      if (!metNarrowing && change.bitrate < kNarrowRate) metNarrowing = &change;
      if (metNarrowing) narrowHighest = std::max(narrowHighest, change.bitrate);
      narrowLast = change.bitrate;
    } else {
      EXPECT_TRUE(change.increase) << "the wide link lowers nothing, at event " << change.event;
      widenedRates.push_back(change.bitrate);
    }
  }
  EXPECT_GT(wideHighest, 2000000) << "the first wide span rises from the start bitrate";
  ASSERT_TRUE(metNarrowing) << "nothing below the narrow link";
  EXPECT_LE(metNarrowing->event, narrowed + kEventsToMeetTheNarrowing);
  EXPECT_FALSE(metNarrowing->increase);
  // The wide link again: every decision raises the bitrate past where the
  // narrow span left it, and within the span above the highest it held there.
  ASSERT_FALSE(widenedRates.empty());
  EXPECT_GT(widenedRates.front(), narrowLast);
  EXPECT_TRUE(std::is_sorted(widenedRates.begin(), widenedRates.end()));
  EXPECT_GT(widenedRates.back(), narrowHighest);

  // A narrowed link may make the writer reconnect: nginx then appends the
  // new publication to the recording, its times going on from where the
  // first one's queue had reached, not from its last packet (nginx's join).
  // Each publication decodes cleanly with increasing times; only at a join do
  // the times step back (the decoder's complaints about that are no fault of
  // the stream).
  const int joins = std::max(Count(nginx.ErrorLog(), "publish: name='adaptive'") - 1, 0);
  const std::filesystem::path recording = nginx.Recording("adaptive");
  std::istringstream errors(
      orvatest::RunCommandOutput("ffmpeg -v error -i '" + recording.string() + "' -f null - 2>&1"));
  for (std::string line; std::getline(errors, line);) {
    const bool atJoin = line.find("non monotonically increasing dts") != std::string::npos ||
                        line.find("Last message repeated") != std::string::npos;
    if (!atJoin || joins == 0) ADD_FAILURE() << line;
  }
  const std::vector<RecordedPacket> packets = VideoPackets(recording);
  ASSERT_GT(packets.size(), 1000u);
  int stepsBack = 0;
  for (std::size_t i = 1; i < packets.size(); ++i) {
    if (packets[i].time <= packets[i - 1].time) ++stepsBack;
  }
  EXPECT_LE(stepsBack, joins) << "times step back only at a join";
  // The narrow span on the recording's timeline (it starts with the
  // broadcast), in 5 s windows, a second off each end: once a window carries
  // less than 1.2 x the link, every later one does. (How soon the first one
  // does is the decisions' count above: on a loaded machine the statistics
  // come late, and the recording's timeline lags the link's.)
  const double first = packets.front().time;
  bool met = false;
  int windows = 0;
  for (double window = narrowedAt; window + 5 <= widenedAt - 1; window += 5) {
    double bits = 0;
    for (const RecordedPacket& packet : packets) {
      if (packet.time - first >= window && packet.time - first < window + 5) bits += packet.bytes * 8.0;
    }
    const bool within = bits / 5 < 1.2 * kNarrowRate;
    if (met) EXPECT_TRUE(within) << "the window from " << window << " s carries " << bits / 5;
    met = met || within;
    windows += met ? 1 : 0;
  }
  EXPECT_GE(windows, 3) << "the narrow span's recording meets the link";
}

// 15 s of 3000 kbit/s video on a 2 Mbit/s link: the recommendation is the
// rate the server acknowledged, in 1024 bit/s units.
TEST_F(AdaptiveLinkInsideTest, TheBandwidthCheckRecommendsTheLinkRate) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const CastctlOutcome run = RunCastctl("--put DestinationURL=" + nginx.Url() + "+check " + LightSource() +
                                            " --call StartBandwidthChecker --wait 15 --call StopBandwidthChecker",
                                        15);
  nginx.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string prefix = "result StopBandwidthChecker ";
  const std::size_t at = run.output.find(prefix);
  ASSERT_NE(at, std::string::npos) << run.output;
  const int recommended = std::atoi(run.output.c_str() + at + prefix.size());
  EXPECT_GE(recommended, 0.65 * 2000000 / 1024) << run.output;
  EXPECT_LE(recommended, 1.0 * 2000000 / 1024) << run.output;
}

}  // namespace
}  // namespace enginetest
