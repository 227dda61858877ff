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
