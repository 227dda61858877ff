// graphrun: demux source -> tspush.so writing one transport stream file,
// read by ffprobe and ffmpeg, checked packet by packet and reported on by
// tsreport and dvbinfo.
#include <gtest/gtest.h>

#include "common/registry_settings.h"
#include "graphrun_process.h"
#include "ts_clips.h"
#include "ts_e2e_support.h"
#include "ts_peer_reports.h"

namespace tse2e {
namespace {

struct FileCase {
  std::string name;
  ClipKind clip;
  std::string videoCodec;
  std::string audioCodec;
  std::string streams;  // PID:stream_type the PMT lists
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class TsFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(TsFileTest, EveryFrameIsWrittenAndReadBack) {
  const FileCase& c = GetParam();
  const auto clip = Clip(c.clip);
  ASSERT_FALSE(clip.empty());
  const auto out = ScratchDir() / (c.name + ".ts");
  const e2e::GraphrunResult run =
      e2e::RunGraphrun("--source " + clip.string() + " --sink " + kTsWriter + " --dest " + out.string(), 120);
  ASSERT_EQ(run.status, 0) << run.output;

  auto probe = Probe(out);
  EXPECT_EQ(probe["programs.program.0.program_num"], "1");
  EXPECT_EQ(probe["programs.program.0.pmt_pid"], "768");
  EXPECT_EQ(probe["programs.program.0.pcr_pid"], "769");
  const std::string video = "programs.program.0.streams.stream.0.";
  const std::string audio = "programs.program.0.streams.stream.1.";
  EXPECT_EQ(probe[video + "id"], "0x301");
  EXPECT_EQ(probe[audio + "id"], "0x302");
  EXPECT_EQ(probe[video + "codec_name"], c.videoCodec);
  EXPECT_EQ(probe[audio + "codec_name"], c.audioCodec);
  EXPECT_EQ(CountPackets(out, "v"), CountPackets(clip, "v"));
  EXPECT_EQ(CountPackets(out, "a"), CountPackets(clip, "a"));
  EXPECT_EQ(DecodeWarnings(out), "");

  const CheckResult check = CheckStream(out, "--max-pcr-gap-ms 100 --pcr-pid 769 --streams " + c.streams);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.Count("SDT"), 0) << check.output;  // variable rate: no SDT

  const tstest::TsReport report = tstest::ReadTsReport(out);
  EXPECT_EQ(report.badGaps, 0);
  EXPECT_GE(report.minTimestampLead, 0);  // every unit arrives before it is due
  EXPECT_EQ(tstest::DvbinfoCounterJumps(out), 0);
}

INSTANTIATE_TEST_SUITE_P(Clips, TsFileTest,
                         ::testing::Values(FileCase{"H264Aac", ClipKind::kH264Aac, "h264", "aac", "769:0x1b,770:0x0f"},
                                           FileCase{"Mpeg2VideoMp2", ClipKind::kMpeg2Mp2, "mpeg2video", "mp2",
                                                    "769:0x02,770:0x04"}),
                         [](const auto& info) { return info.param.name; });

// At a constant mux rate the PCRs advance with the packets at that rate;
// null packets fill the room the content leaves and the SDT names the service.
TEST(TsConstantRateTest, ThePcrsMeasureTheMuxRate) {
  const auto clip = Clip(ClipKind::kH264Aac);
  ASSERT_FALSE(clip.empty());
  setRegistryDword(L"SOFTWARE\\orvantis\\TsWriter", L"MUX_RATE", 3000000);
  const auto out = ScratchDir() / "cbr.ts";
  const e2e::GraphrunResult run =
      e2e::RunGraphrun("--source " + clip.string() + " --sink " + kTsWriter + " --dest " + out.string(), 120);
  setRegistryDword(L"SOFTWARE\\orvantis\\TsWriter", L"MUX_RATE", 0);
  ASSERT_EQ(run.status, 0) << run.output;

  const double rate = RateFromPcrs(ReadPackets(ReadFile(out)));
  EXPECT_NEAR(rate, 3000000.0, 30000.0);
  const CheckResult check = CheckStream(out, "--max-pcr-gap-ms 100 --pcr-pid 769");
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_GT(check.Count("null"), 0) << check.output;
  EXPECT_GT(check.Count("SDT"), 0) << check.output;
  auto probe = Probe(out);
  EXPECT_EQ(probe["programs.program.0.tags.service_provider"], "Undefined");
  EXPECT_EQ(CountPackets(out, "v"), CountPackets(clip, "v"));
  EXPECT_EQ(DecodeWarnings(out), "");
}

}  // namespace
}  // namespace tse2e
