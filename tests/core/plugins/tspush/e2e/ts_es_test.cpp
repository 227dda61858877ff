// graphrun in elementary-stream mode (a destination ending in "m2v"): the
// video alone goes to a loopback receiver, one access unit after the other;
// the audio the graph also delivers is dropped without stopping the video.
#include <gtest/gtest.h>

#include "graphrun_process.h"
#include "ts_clips.h"
#include "ts_e2e_support.h"

namespace tse2e {
namespace {

struct EsCase {
  std::string name;
  ClipKind clip;
  std::string rawFormat;  // ffprobe's name of the raw stream
};

void PrintTo(const EsCase& c, std::ostream* out) { *out << c.name; }

class TsElementaryStreamInNamespaceTest : public ::testing::TestWithParam<EsCase> {};

// A port in the URL would drop the path that selects the mode, so the sink
// sends to the filter's default port 1234, which only this namespace's
// receiver can hold.
TEST_P(TsElementaryStreamInNamespaceTest, TheVideoArrivesWithEveryFrameAndNoAudio) {
  if (!InsideNamespace()) GTEST_SKIP() << "runs only inside the namespace TsNetworkNamespaceTest makes";
  const EsCase& c = GetParam();
  const auto clip = Clip(c.clip);
  ASSERT_FALSE(clip.empty());
  DatagramCollector collector("127.0.0.1", 1234);
  const e2e::GraphrunResult run =
      e2e::RunGraphrun("--source " + clip.string() + " --sink " + kTsWriter + " --dest udp://127.0.0.1/video.m2v", 120);
  const auto arrivals = collector.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("EC_ERRORABORT"), std::string::npos) << run.output;
  ASSERT_FALSE(arrivals.empty());
  for (const auto& arrival : arrivals) EXPECT_LE(arrival.bytes.size(), 1316u);

  const auto received = ScratchDir() / ("es-" + c.name);
  WriteFile(received, Concatenated(arrivals));
  auto probe = Probe(received, c.rawFormat);
  EXPECT_EQ(probe["streams.stream.0.codec_type"], "video");
  EXPECT_EQ(probe.count("streams.stream.1.codec_type"), 0u);
  EXPECT_EQ(CountPackets(received, "v", c.rawFormat), CountPackets(clip, "v"));
  EXPECT_EQ(DecodeWarnings(received, c.rawFormat), "");
}

INSTANTIATE_TEST_SUITE_P(Codecs, TsElementaryStreamInNamespaceTest,
                         ::testing::Values(EsCase{"H264", ClipKind::kH264Aac, "h264"},
                                           EsCase{"Mpeg2Video", ClipKind::kMpeg2Mp2, "mpegvideo"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tse2e
