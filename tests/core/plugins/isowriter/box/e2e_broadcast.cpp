// End to end: MPEG-2 video with 16-bit PCM, made by ffmpeg, written in the
// broadcast MOV modes (XDCAM HD422, IMX D-10, generic MPEG-2) and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using namespace e2e;

struct BroadcastCase {
  const char* name;
  uint32_t muxMode;
  const char* picture;  // test source size and rate
  std::string encoder;  // ffmpeg's video encoder options
  const char* entryType;
  bool timecode;  // with the timecode track
};

void PrintTo(const BroadcastCase& c, std::ostream* out) { *out << c.name; }

class BroadcastEndToEnd : public ::testing::TestWithParam<BroadcastCase> {};

// The first track's sample entry type, from the movie box.
std::string SampleEntryType(const std::string& path) {
  for (const TopBox& box : TopLevelBoxes(path)) {
    if (box.type != "moov") continue;
    const std::vector<uint8_t> moov = ReadBytes(path, box.offset, box.size);
    const std::string text(moov.begin(), moov.end());
    const size_t stsd = text.find("stsd");
    return stsd == std::string::npos ? "" : text.substr(stsd + 16, 4);
  }
  return "";
}

// Every stored IMX sample is a picture element holding the source frame (its
// trailing stuffing cut to a multiple of 4 bytes), filled up to the D-10 size.
void ExpectWrappedFrames(const Clip& ours, const Clip& source) {
  const std::vector<uint8_t> pictureKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                           0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00, 0x83};
  std::vector<const Unit*> frames;
  for (const Unit& unit : source.units) {
    if (unit.stream == 0) frames.push_back(&unit);
  }
  size_t index = 0;
  for (const Unit& unit : ours.units) {
    if (unit.stream != 0) continue;
    ASSERT_LT(index, frames.size());
    const std::vector<uint8_t>& data = unit.data;
    ASSERT_EQ(data.size(), 250368u) << index;
    ASSERT_TRUE(std::equal(pictureKey.begin(), pictureKey.end(), data.begin())) << index;
    const size_t length = (size_t{data[17]} << 16) | (data[18] << 8) | data[19];
    const std::vector<uint8_t>& frame = frames[index]->data;
    size_t content = frame.size();
    while (content > 0 && frame[content - 1] == 0) --content;
    ASSERT_GE(length, content) << index;
    ASSERT_LT(length, content + 4) << index;
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + static_cast<long>(content), data.begin() + 20)) << index;
    EXPECT_TRUE(std::all_of(data.begin() + 20 + static_cast<long>(content), data.begin() + 20 + static_cast<long>(length),
                            [](uint8_t b) { return b == 0; }))
        << index;
    ++index;
  }
  EXPECT_EQ(index, frames.size());
}

TEST_P(BroadcastEndToEnd, Mpeg2AndPcmAreReadBackWhole) {
  const BroadcastCase& c = GetParam();
  orvatest::TempDir dir("mp4bcast");
  const std::string source =
      MakeClip(dir, "source.mkv",
               std::string("-f lavfi -i testsrc2=") + c.picture +
                   " -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 " + c.encoder + " -c:a pcm_s16le -ac 2");
  const Clip clip = Demux(source);
  ASSERT_EQ(clip.formats.size(), 2u) << "ffmpeg could not make the source clip";

  const std::string path = (dir / "out.mov").string();
  WriteOptions options{.muxMode = c.muxMode, .configure = [&c](MP4Writer* writer) {
                         writer->writeTimecodeTrack = c.timecode ? 1 : 0;
                         writer->firstTimecode = 25 * 3600;  // 01:00:00:00 at 25 fps
                       }};
  ASSERT_TRUE(WriteClip(clip, path, options));

  EXPECT_EQ(SampleEntryType(path), c.entryType);
  const std::vector<ProbedStream> streams = ProbeStreams(path);
  ASSERT_GE(streams.size(), 2u);
  EXPECT_EQ(streams[0].codecName, "mpeg2video");
  EXPECT_EQ(streams[0].frames, static_cast<long>(clip.UnitCount(0)));
  EXPECT_NEAR(streams[0].duration, 2.0, 0.001);  // whole frames at a time scale of 25
  EXPECT_EQ(streams[1].codecName, "pcm_s16le");
  EXPECT_NEAR(streams[1].duration, 2.0, 0.01);
  EXPECT_EQ(streams[0].timecode, c.timecode ? "01:00:00:00" : "");
  // Presentation order survives the composition offsets in whole frames.
  std::vector<int64_t> sourcePts = clip.Pts(0);
  std::vector<int64_t> ourPts = ProbePts(path, 0);
  ASSERT_EQ(ourPts.size(), sourcePts.size());
  for (size_t i = 0; i < ourPts.size(); ++i) {
    EXPECT_NEAR(ourPts[i] - ourPts[0], sourcePts[i] - sourcePts[0], 1000) << "picture " << i;
  }
  if (c.muxMode == MP4MUXTYPE_IMX) {
    // ffmpeg reads the KLV items as picture data (the fill item behind the
    // last slice disturbs its last row), so the frames are checked unwrapped.
    ExpectWrappedFrames(Demux(path), clip);
  } else {
    EXPECT_EQ(DecodeErrors(path), "");
  }
  // The decoded sound is the source's: PCM regrouped into seconds loses nothing.
  const std::string audioDigest = "-map 0:a -f md5 - 2>&1";
  EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + path + "' " + audioDigest),
            orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + source + "' " + audioDigest));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BroadcastEndToEnd,
    ::testing::Values(
        BroadcastCase{"Xdcam", MP4MUXTYPE_XDCAM,
                      "size=1920x1080:rate=25", "-c:v mpeg2video -pix_fmt yuv422p -b:v 20M -g 12 -bf 2 "
                      "-flags +ilme+ildct -top 1",
                      "xd5c", true},
        BroadcastCase{"Imx", MP4MUXTYPE_IMX,
                      "size=720x608:rate=25",
                      // Constant-size D-10 frames of 250000 bytes, as IMX 50 encoders make them.
                      "-c:v mpeg2video -pix_fmt yuv422p -g 1 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 12 "
                      "-dc 10 -ps 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 "
                      "-rc_max_vbv_use 1 -rc_min_vbv_use 1",
                      "mx5p", false},
        BroadcastCase{"Mpeg2Mov", MP4MUXTYPE_MPEG2_MOV,
                      "size=720x576:rate=25", "-c:v mpeg2video -b:v 5M -g 12 -bf 2", "mpgv", false}),
    [](const ::testing::TestParamInfo<BroadcastCase>& info) { return std::string(info.param.name); });

}  // namespace
