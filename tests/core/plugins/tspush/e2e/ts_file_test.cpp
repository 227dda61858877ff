// graphrun: demux source -> tspush.so writing one transport stream file,
// read by ffprobe and ffmpeg, checked packet by packet and reported on by
// tsreport and dvbinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "common/registry_settings.h"
#include "graphrun_process.h"
#include "support/temp_dir.h"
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

// Video presentation times of a file in decode order (s, from the first), as ffprobe reads them.
std::vector<double> VideoPts(const std::filesystem::path& file) {
  const std::string text = orvatest::RunCommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                                      "packet=pts_time -of csv=p=0 '" +
                                                      file.string() + "'");
  std::vector<double> pts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line != "N/A") pts.push_back(std::stod(line));
  }
  for (size_t i = pts.size(); i-- > 0;) pts[i] -= pts.front();
  return pts;
}

// A variable frame rate with B-pyramids: every picture keeps the time it came
// with (the picture order and the nominal rate only fill in missing times),
// read back within half a frame of the source's, none twice.
TEST(TsVariableRateTest, EveryPictureKeepsItsTime) {
  const auto clip = ScratchDir() / "vfr.mp4";
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=160x120:rate=25 -t 4 -vf "
                       "\"settb=1/1000,setpts='(N+0.4*floor(N/3))/25/TB'\" -fps_mode passthrough "
                       "-enc_time_base 1:1000 -video_track_timescale 1000 -c:v libx264 -bf 3 -pix_fmt yuv420p",
                       clip));
  const auto out = ScratchDir() / "vfr.ts";
  const e2e::GraphrunResult run =
      e2e::RunGraphrun("--source " + clip.string() + " --sink " + kTsWriter + " --dest " + out.string(), 120);
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<double> ours = VideoPts(out), source = VideoPts(clip);
  ASSERT_EQ(ours.size(), source.size());
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], source[i], 0.020) << "picture " << i;
  std::vector<double> sorted = ours;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a time given twice";
  EXPECT_EQ(DecodeWarnings(out), "");
}

}  // namespace
}  // namespace tse2e
