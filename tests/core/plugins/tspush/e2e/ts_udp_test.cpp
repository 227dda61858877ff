// graphrun sending the transport stream over UDP: to a loopback receiver
// with the datagram size the mux rate asks for, paced by the stream's own
// clock, and to a multicast group inside a network namespace the test makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "common/registry_settings.h"
#include "graphrun_process.h"
#include "support/temp_dir.h"
#include "ts_clips.h"
#include "ts_e2e_support.h"

namespace tse2e {
namespace {

constexpr const char* kGroup = "239.255.42.2";

struct UdpCase {
  std::string name;
  LONG muxRate;
  size_t datagram;
};

void PrintTo(const UdpCase& c, std::ostream* out) { *out << c.name; }

// Sends the clip to `host` and answers what arrived; the run must succeed.
std::vector<DatagramCollector::Arrival> SendClip(const std::string& host, LONG muxRate,
                                                 const std::filesystem::path& clip = Clip(ClipKind::kH264Aac)) {
  setRegistryDword(L"SOFTWARE\\orvantis\\TsWriter", L"MUX_RATE", static_cast<DWORD>(muxRate));
  DatagramCollector collector(host);
  const e2e::GraphrunResult run =
      e2e::RunGraphrun("--source " + clip.string() + " --sink " + kTsWriter + " --dest udp://" + host + ":" +
                           std::to_string(collector.Port()),
                       120);
  EXPECT_EQ(run.status, 0) << run.output;
  return collector.Stop();
}

// The stream goes out at its own pace: no datagram arrives much earlier than
// its first PCR says (relative to the first datagram's), and the whole
// stream takes about as long as the clip lasts. A paced sender is never
// early, only late when the machine is busy, so lateness is left unbounded;
// the 1.5 s allowance covers a first datagram that was itself held up. A
// sender that is not paced sends the 4 s clip in a fraction of a second.
constexpr double kEarlyAllowance = 1.5;

void ExpectPacedByThePcrs(const std::vector<DatagramCollector::Arrival>& arrivals) {
  std::optional<double> firstPcr;
  const auto start = arrivals.front().time;
  double lastOffset = 0;
  for (const auto& arrival : arrivals) {
    const double arrived = std::chrono::duration<double>(arrival.time - start).count();
    for (const TsPacket& packet : ReadPackets(arrival.bytes)) {
      if (packet.pcr < 0) continue;
      if (!firstPcr) firstPcr = packet.pcr - arrived;
      EXPECT_GE(arrived, packet.pcr - *firstPcr - kEarlyAllowance) << "a datagram left early";
      break;
    }
    lastOffset = arrived;
  }
  ASSERT_TRUE(firstPcr);
  EXPECT_GE(lastOffset, kClipSeconds - kEarlyAllowance);
}

class TsUdpTest : public ::testing::TestWithParam<UdpCase> {};

TEST_P(TsUdpTest, DatagramsHaveTheRateSizeAndArePaced) {
  ASSERT_FALSE(Clip(ClipKind::kH264Aac).empty());
  const UdpCase& c = GetParam();
  const auto arrivals = SendClip("127.0.0.1", c.muxRate);
  ASSERT_GT(arrivals.size(), 10u);
  for (size_t i = 0; i + 1 < arrivals.size(); ++i) ASSERT_EQ(arrivals[i].bytes.size(), c.datagram) << i;
  EXPECT_LE(arrivals.back().bytes.size(), c.datagram);  // the last, partial buffer
  ExpectPacedByThePcrs(arrivals);

  const auto received = ScratchDir() / ("udp-" + c.name + ".ts");
  WriteFile(received, Concatenated(arrivals));
  EXPECT_EQ(CountPackets(received, "v"), CountPackets(Clip(ClipKind::kH264Aac), "v"));
  EXPECT_EQ(CountPackets(received, "a"), CountPackets(Clip(ClipKind::kH264Aac), "a"));
  EXPECT_EQ(DecodeWarnings(received), "");
}

INSTANTIATE_TEST_SUITE_P(Rates, TsUdpTest,
                         ::testing::Values(UdpCase{"VariableRate", 0, 1316}, UdpCase{"At2500kbit", 2500000, 9400},
                                           UdpCase{"At5Mbit", 5000000, 18800}),
                         [](const auto& info) { return info.param.name; });

// How the datagrams of a run arrive against their PCRs: the share of 10 ms
// windows (first to last arrival) without a datagram, and of each datagram
// that carries a PCR, its arrival minus that PCR (s, counted from the
// smallest such difference, so a sender that is on time gives about 0 and
// one that holds datagrams back gives their delay).
struct Arrivals {
  double emptyWindows = 0;
  std::vector<double> lateness;  // sorted
  double Percentile(double p) const { return lateness[static_cast<size_t>(p * double(lateness.size() - 1))]; }
};

Arrivals Measure(const std::vector<DatagramCollector::Arrival>& arrivals) {
  Arrivals result;
  const auto start = arrivals.front().time;
  const double span = std::chrono::duration<double>(arrivals.back().time - start).count();
  std::vector<bool> filled(static_cast<size_t>(span / 0.010) + 1, false);
  for (const auto& arrival : arrivals) {
    const double at = std::chrono::duration<double>(arrival.time - start).count();
    filled[static_cast<size_t>(at / 0.010)] = true;
    for (const TsPacket& packet : ReadPackets(arrival.bytes)) {
      if (packet.pcr < 0) continue;
      result.lateness.push_back(at - packet.pcr);
      break;
    }
  }
  result.emptyWindows = double(std::count(filled.begin(), filled.end(), false)) / double(filled.size());
  std::sort(result.lateness.begin(), result.lateness.end());
  const double earliest = result.lateness.front();
  for (double& late : result.lateness) late -= earliest;
  return result;
}

// Receivers that recover their clock from the PCRs need datagrams that come
// as the PCRs say: at a constant rate spread evenly by the mux rate (one
// 1316-byte datagram every 5.3 ms at 2 Mbit/s), at a variable rate none held
// back past its PCR (at 5 frames/s half the PCRs are PCR-only packets between
// frames, which used to wait for the next frame).
// The bounds leave room for a busy machine, which delays some datagrams; a
// sender that sends each frame in one burst leaves most windows empty and
// its PCR datagrams up to a frame or more late.
TEST(TsUdpPacingTest, DatagramsLeaveWhenTheirPcrsSay) {
  ASSERT_FALSE(Clip(ClipKind::kH264Aac).empty());
  {
    SCOPED_TRACE("2 Mbit/s");
    const Arrivals measured = Measure(SendClip("127.0.0.1", 2000000));
    ASSERT_GT(measured.lateness.size(), 10u);
    EXPECT_LT(measured.emptyWindows, 0.25);
    EXPECT_LT(measured.Percentile(0.9), 0.015) << "arrival minus PCR, 90th percentile";
  }
  {
    SCOPED_TRACE("variable rate, 5 frames/s");
    const auto clip = ScratchDir() / "five-fps.mp4";
    ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=160x120:rate=5 -t 4 -c:v libx264 -bf 3 -pix_fmt yuv420p", clip));
    const Arrivals measured = Measure(SendClip("127.0.0.1", 0, clip));
    ASSERT_GT(measured.lateness.size(), 10u);
    EXPECT_LT(measured.Percentile(0.9), 0.015) << "arrival minus PCR, 90th percentile";
  }
}

TEST(TsMulticastInNamespaceTest, TheGroupReceivesTheStream) {
  if (!InsideNamespace()) GTEST_SKIP() << "runs only inside the namespace TsNetworkNamespaceTest makes";
  ASSERT_EQ(orvatest::RunCommandOutput("ip -o -4 addr show | grep -vc ' lo '"), "0\n") << "only the loopback may exist";
  ASSERT_FALSE(Clip(ClipKind::kH264Aac).empty());
  const auto arrivals = SendClip(kGroup, 0);
  ASSERT_FALSE(arrivals.empty());
  const auto received = ScratchDir() / "multicast.ts";
  WriteFile(received, Concatenated(arrivals));
  EXPECT_EQ(CountPackets(received, "v"), CountPackets(Clip(ClipKind::kH264Aac), "v"));
  EXPECT_EQ(DecodeWarnings(received), "");
}

// The multicast run and the elementary-stream runs (ts_es_test.cpp) inside one namespace.
TEST(TsNetworkNamespaceTest, RunsTheNamespaceTestsInsideOne) {
  if (InsideNamespace()) GTEST_SKIP() << "already inside the namespace";
  RunInsideNamespace("*InNamespaceTest*");
}

}  // namespace
}  // namespace tse2e
