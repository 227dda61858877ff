// The engine's road for an encoder output that becomes an elementary-stream
// file: H.264 -> infinite pin tee -> dump filter, run by graphrun with the
// modules loaded by file name. The dump is a raw Annex B stream that ffprobe
// reads with every frame and ffmpeg decodes without an error.
#include <gtest/gtest.h>

#include "graphrun_process.h"
#include "media_probe.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFrames = 50;  // two seconds at 25 frames/s
const std::string kFanout = "fanout.so:{D3A24133-5686-4B7F-8710-782E8A079697}";
const std::string kDump = "bytesinkx.so:{DA67A541-8FEA-11D4-A908-00105A6758CF}";

// The stage that delivers H.264 as the encoder will: until the avcpack encoder
// module is in the tree, the demux source reading an ffmpeg-made clip, which
// hands out Annex B samples with parameter sets before every IDR picture.
// With avcpack this becomes a raw video source and "--filter avcpack.so:{...}".
std::string H264EncoderStage(const std::filesystem::path& clip) { return "--source '" + clip.string() + "'"; }

class H264DumpEndToEnd : public ::testing::Test {
 protected:
  orvatest::TempDir dir{"h264dump"};
};

TEST_F(H264DumpEndToEnd, TheDumpIsARawStreamWithEveryFrame) {
  const std::filesystem::path clip = dir / "clip.mp4";
  ASSERT_TRUE(e2e::MakeClip("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v " + std::to_string(kFrames) +
                                " -c:v libx264 -pix_fmt yuv420p -bf 2 -g 25",
                            clip));
  const std::filesystem::path dump = dir / "video.h264";
  const e2e::GraphrunResult run = e2e::RunGraphrun(
      H264EncoderStage(clip) + " --filter " + kFanout + " --sink " + kDump + " --dest '" + dump.string() + "'", 120);
  ASSERT_EQ(run.status, 0) << run.output;

  const auto probe = e2e::ProbeMedia(dump);
  ASSERT_EQ(probe.count("video"), 1u) << "ffprobe finds no video stream in the dump";
  EXPECT_EQ(probe.at("video").codec, "h264");
  EXPECT_EQ(probe.at("video").frames, kFrames);
  EXPECT_EQ(e2e::DecodeErrors(dump), "");
}

}  // namespace
