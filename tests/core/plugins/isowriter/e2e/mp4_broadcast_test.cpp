// graphrun with the QuickTime broadcast writer: MPEG-2 video (interlaced and
// progressive) with 16- and 24-bit PCM in the XDCAM HD422, IMX D-10 and
// generic modes, the movie box reserved in advance; ffprobe and mediainfo
// read them, and the GOP analysis logs its lines. A recording killed with
// SIGKILL stays readable up to its last written frame.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "mp4_graphrun_support.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace mp4e2e {
namespace {

struct BroadcastCase {
  const char* name;
  int muxType;
  std::string video;  // ffmpeg's source and encoder options
  const char* pcm;
  const char* entryText;  // mediainfo's video format
  const char* scanType;   // mediainfo's
};

void PrintTo(const BroadcastCase& c, std::ostream* out) { *out << c.name; }

class Mp4BroadcastTest : public ::testing::TestWithParam<BroadcastCase> {
 protected:
  // The module's debug log at level 1 shows the GOP analysis.
  void SetUp() override { SetRegistryNumber(L"SOFTWARE\\DebugOrva\\isowriter.so", L"TRACE", 1); }
};

TEST_P(Mp4BroadcastTest, ReservedMovieIsReadByFfprobeAndMediainfo) {
  const BroadcastCase& c = GetParam();
  const std::string source = (ScratchDir() / (std::string(c.name) + ".mov")).string();
  const size_t encoder = c.video.find(" -c:v");
  ASSERT_TRUE(MakeClip(c.video.substr(0, encoder) + " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2" +
                           c.video.substr(encoder) + " -c:a " + c.pcm + " -ac 2",
                       source));
  const std::string out = (ScratchDir() / (std::string(c.name) + "-out.mov")).string();
  const e2e::GraphrunResult run = Record(source, kBroadcastWriter, out,
                                         "--prop PROPID_orvaMP4MuxerMuxType=" + std::to_string(c.muxType) +
                                             " --prop PROPID_orvaMP4MuxerAdvanceDuration=4");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("mp4 MP4MUXTYPE_MP4_MOOV_ADVANCE"), std::string::npos);
  EXPECT_NE(run.output.find("MOOV in advance GOP structure size "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("MOOV in advance GOP structure I"), std::string::npos);
  EXPECT_NE(run.output.find("MOOV in advance MaxVideoFrameSize automatically set to "), std::string::npos);

  EXPECT_EQ(MajorBrand(out), "qt  ");
  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_GE(streams.size(), 2u);
  EXPECT_EQ(streams[0].codecName, "mpeg2video");
  EXPECT_EQ(streams[1].codecName, std::string(c.pcm));
  EXPECT_GE(streams[0].frames, 50);  // the 2 s written, in the 4 s reserved
  EXPECT_NE(e2e::MediaInfo(out, "Video;%Format%").find(c.entryText), std::string::npos);
  EXPECT_EQ(e2e::MediaInfo(out, "Video;%ScanType%"), std::string(c.scanType) + "\n");
  EXPECT_NE(e2e::MediaInfo(out, "Audio;%Format%").find("PCM"), std::string::npos);
  if (c.muxType != 0x207) EXPECT_EQ(e2e::DecodeErrors(out), "");  // IMX frames are KLV-wrapped
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Mp4BroadcastTest,
    ::testing::Values(
        BroadcastCase{"XdcamInterlaced", 0x206,
                      "-f lavfi -i testsrc2=size=1920x1080:rate=25 -c:v mpeg2video -pix_fmt yuv422p -b:v 20M -g 12 "
                      "-bf 2 -flags +ilme+ildct+cgop -sc_threshold 1000000000 -top 1",
                      "pcm_s16le", "MPEG Video", "Interlaced"},
        BroadcastCase{"Imx", 0x207,
                      "-f lavfi -i testsrc2=size=720x608:rate=25 -c:v mpeg2video -pix_fmt yuv422p -g 1 -intra_vlc 1 "
                      "-non_linear_quant 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -b:v 50M -minrate 50M -maxrate 50M "
                      "-bufsize 2000000 -rc_init_occupancy 2000000 -rc_max_vbv_use 1 -rc_min_vbv_use 1",
                      "pcm_s24le", "MPEG Video", "Progressive"},
        BroadcastCase{"GenericInterlaced", 0x208,
                      "-f lavfi -i testsrc2=size=720x576:rate=25 -c:v mpeg2video -b:v 5M -g 12 -bf 2 "
                      "-flags +ilme+ildct+cgop -sc_threshold 1000000000 -top 1",
                      "pcm_s16le", "MPEG Video", "Interlaced"},
        BroadcastCase{"GenericProgressive", 0x208,
                      "-f lavfi -i testsrc2=size=720x576:rate=25 -c:v mpeg2video -b:v 5M -g 12 -bf 2 -flags +cgop "
                      "-sc_threshold 1000000000",
                      "pcm_s24le", "MPEG Video", "Progressive"}),
    [](const ::testing::TestParamInfo<BroadcastCase>& info) { return std::string(info.param.name); });

// A recording in MOOV-in-advance mode killed with SIGKILL: its movie box was
// whole from the start, so ffprobe reads it and it decodes cleanly.
TEST(Mp4CrashTest, KilledRecordingWithReservedMovieStaysReadable) {
  const std::string source = (ScratchDir() / "crash-source.mov").string();
  ASSERT_TRUE(
      MakeClip("-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 6 "
               "-c:v mpeg2video -b:v 5M -g 12 -bf 2 -flags +cgop -sc_threshold 1000000000 -c:a pcm_s16le",
               source));
  const std::string out = (ScratchDir() / "crash.mov").string();
  // The live source delivers in real time; SIGKILL comes once about half the clip is written.
  const e2e::GraphrunResult run =
      RecordUntilSignal("--live --source '" + source + "' --sink " + kBroadcastWriter + " --dest '" + out +
                            "' --prop PROPID_orvaMP4MuxerMuxType=0x208 "
                            "--prop PROPID_orvaMP4MuxerAdvanceDuration=10",
                        75, SIGKILL);
  ASSERT_EQ(run.status, 128 + SIGKILL) << "graphrun ended before it was killed\n" << run.output;
  ASSERT_TRUE(std::filesystem::exists(out));
  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_GE(streams.size(), 2u);
  EXPECT_EQ(streams[0].codecName, "mpeg2video");
  EXPECT_GT(streams[0].frames, 0);
  EXPECT_EQ(e2e::DecodeErrors(out), "");
}

}  // namespace
}  // namespace mp4e2e
