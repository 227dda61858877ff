// avcunpack against ffmpeg on ffmpeg-made x264 clips with the encoder's
// defaults (3 B-frames, B-pyramid): through the demux source (byte stream)
// and as the file's length-prefixed packets with its avcC, every decoded
// I420 frame equals ffmpeg's decode (cropped to the output alignment), the
// frame count and start times equal ffprobe's; a byte stream cut into
// chunks of any size gives the same frames.
#include <gtest/gtest.h>

#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "h264_clips.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

namespace avctest {
namespace {

// Width and height are those of the encoded picture and need not be multiples of 4; the tests pass
// them through Aligned before they ask for an output type. At 25 frames/s a length of 4 tenths
// makes 10 frames.
struct Clip {
  const char* name;
  int width;
  int height;
  const char* x264;  // encoder arguments
  int seconds10;     // length in tenths of a second
};

// Output alignment 4 (the default) crops 1366 to 1364.
int Aligned(int side) { return side - side % 4; }

CMediaType I420(int width, int height) { return videotest::VideoType(MEDIASUBTYPE_I420, width, height); }

class DecodeFfmpegTest : public ::testing::TestWithParam<Clip> {
 protected:
  // Encodes the clip into the test's own directory. A failure is reported with EXPECT because
  // ASSERT cannot return from a function with a result; the checks on packets or reference frames
  // then stop the test.
  std::filesystem::path Make(const Clip& clip) {
    const auto path = dir_ / (std::string(clip.name) + ".mp4");
    const std::string size = std::to_string(clip.width) + "x" + std::to_string(clip.height);
    EXPECT_TRUE(MakeClip("-f lavfi -i testsrc2=size=" + size + ":rate=25 -t " + std::to_string(clip.seconds10 / 10.0) +
                             " -c:v libx264 " + clip.x264,
                         path));
    return path;
  }

  // Compares pictures first and times second. The MD5 lists are compared whole, so a missing,
  // additional or reordered frame fails as well as a wrong pixel.
  void ExpectFfmpegsFrames(const Decoded& decoded, const std::filesystem::path& clip, int width, int height) {
    ASSERT_EQ(decoded.run, S_OK);
    const std::vector<std::string> reference = ReferenceMd5s(clip, Aligned(width), Aligned(height));
    // Two empty lists would compare equal, so a failed reference decode has to stop here.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(Md5sOf(decoded.samples, Aligned(width), Aligned(height), dir_.path()), reference);
    const std::vector<double> times = ProbeFrameTimes(clip);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(decoded.samples.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
      // Start times are in units of 100 ns, so dividing by 1e7 gives seconds; the tolerance is one
      // unit of ffprobe's sixth decimal.
      EXPECT_NEAR(decoded.samples[i].start / 1e7, times[i], 1e-6) << "frame " << i;
    }
  }

  orvatest::TempDir dir_{"orva-avcunpack"};
};

TEST_P(DecodeFfmpegTest, ByteStreamThroughTheDemuxSourceEqualsFfmpeg) {
  const Clip& clip = GetParam();
  const auto path = Make(clip);
  // The connection asks for the cropped size, 1364x768 for the 1366 clip, while the helper gets
  // the encoded size and crops the reference by the same rule.
  ExpectFfmpegsFrames(DecodeFile(path, I420(Aligned(clip.width), Aligned(clip.height))), path, clip.width, clip.height);
}

TEST_P(DecodeFfmpegTest, LengthPrefixedPacketsWithTheAvcCEqualFfmpeg) {
  const Clip& clip = GetParam();
  const auto path = Make(clip);
  Packets packets = ReadPackets(path);
  ASSERT_FALSE(packets.frames.empty());
  // The media type carries the avcC, so the decoder has the parameter sets and the NAL length size
  // before the first packet arrives.
  const CMediaType type = Avc1Type(packets);
  ExpectFfmpegsFrames(DecodeFrames(type, packets.frames, I420(Aligned(clip.width), Aligned(clip.height))), path,
                      clip.width, clip.height);
}

// Each clip runs through both tests above, ten runs in all. The name becomes the suffix of the
// test name, so it must be unique and hold only letters, digits and underscores. The interlaced
// clip expects the frames as ffmpeg decodes them, without deinterlacing; wide1366 is the one whose
// width is cropped.
INSTANTIATE_TEST_SUITE_P(
    Clips, DecodeFfmpegTest,
    ::testing::Values(Clip{"baseline", 320, 240, "-profile:v baseline", 20},
                      Clip{"main", 320, 240, "-profile:v main", 30},
                      Clip{"high_slices", 320, 240, "-profile:v high -bf 3 -x264-params slices=4", 20},
                      Clip{"interlaced", 320, 240, "-profile:v high -flags +ildct+ilme -x264-params tff=1", 20},
                      Clip{"wide1366", 1366, 768, "-profile:v high -preset ultrafast", 4}),
    [](const ::testing::TestParamInfo<Clip>& info) { return std::string(info.param.name); });

class DecodeStreamTest : public ::testing::Test {
 protected:
  // A byte stream of the clip's packets (start codes, parameter sets before the IDR pictures).
  std::vector<BYTE> AnnexB(const std::filesystem::path& clip) {
    const auto stream = dir_ / "clip.h264";
    // The stream is copied, not encoded again, so the pictures are those of the MP4 file and its
    // MD5s remain the reference.
    EXPECT_TRUE(MakeClip("-i '" + clip.string() + "' -c copy -bsf:v h264_mp4toannexb -f h264", stream));
    return orvatest::ReadBytes(stream);
  }

  orvatest::TempDir dir_{"orva-avcunpack"};
};

TEST_F(DecodeStreamTest, ChunksOfAnySizeGiveTheSameFrames) {
  const auto clip = dir_ / "main.mp4";
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=176x144:rate=25 -t 1 -c:v libx264 -profile:v main", clip));
  const std::vector<BYTE> stream = AnnexB(clip);
  const std::vector<std::string> reference = ReferenceMd5s(clip);
  // One byte per sample spreads every start code over several samples, 7 bytes lets the cuts drift
  // through the NAL units, and the large sizes can put several pictures into one sample.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{65536}}) {
    SCOPED_TRACE(chunk);
    std::vector<videotest::Frame> frames;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      videotest::Frame frame;
      // The last chunk is cut at the end of the stream: 10 bytes in chunks of 7 would give samples
      // of 7 and 3.
      frame.bytes.assign(stream.begin() + at, stream.begin() + std::min(stream.size(), at + chunk));
      // A chunk does not begin at a picture, so it has no time to give; the test compares pictures
      // and leaves times out.
      frame.timed = false;
      frames.push_back(std::move(frame));
    }
    // 400000 units of 100 ns are 1/25 s, the clip's frame duration.
    const Decoded decoded = DecodeFrames(H264Type(176, 144, 400000), std::move(frames), I420(176, 144));
    ASSERT_EQ(decoded.run, S_OK);
    EXPECT_EQ(Md5sOf(decoded.samples, 176, 144, dir_.path()), reference);
  }
}

TEST_F(DecodeStreamTest, AnOddFormatWidthLeavesDirectOutputAndCropsTo1364) {
  // The format says 1365 columns: direct output is off and the picture is copied, cropped to 1364.
  const auto clip = dir_ / "wide.mp4";
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=1366x768:rate=25 -t 0.4 -c:v libx264 -preset ultrafast", clip));
  // The whole stream goes in as one sample, so all the pictures have to come out of a single input
  // buffer and the drain at the end.
  std::vector<videotest::Frame> frames{videotest::Frame{AnnexB(clip)}};
  frames[0].timed = false;
  const Decoded decoded = DecodeFrames(H264Type(1365, 768, 400000), std::move(frames), I420(1364, 768));
  ASSERT_EQ(decoded.run, S_OK);
  EXPECT_EQ(Md5sOf(decoded.samples, 1364, 768, dir_.path()), ReferenceMd5s(clip, 1364, 768));
}

// The step from 10 to 8 bits may round differently from ffmpeg's, so the frames are compared by
// their signal-to-noise ratio and not by MD5.
TEST_F(DecodeStreamTest, High10DecodesToEightBitsWithin45Decibels) {
  const auto clip = dir_ / "high10.mp4";
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p10le", clip));
  Packets packets = ReadPackets(clip);
  const Decoded decoded = DecodeFrames(Avc1Type(packets), packets.frames, I420(320, 240));
  ASSERT_EQ(decoded.run, S_OK);
  const auto reference = dir_ / "reference.yuv";
  ASSERT_TRUE(
      orvatest::RunFfmpeg("-i '" + clip.string() + "' -pix_fmt yuv420p -f rawvideo '" + reference.string() + "'"));
  const std::vector<std::uint8_t> expected = orvatest::ReadBytes(reference);
  // I420 has a full luma plane and two quarter-size chroma planes: 320 * 240 * 3 / 2 = 115200
  // bytes.
  const size_t frameBytes = 320 * 240 * 3 / 2;
  // Checks the frame count and also keeps the offsets into `expected` below inside the buffer.
  ASSERT_EQ(decoded.samples.size() * frameBytes, expected.size());
  for (size_t i = 0; i < decoded.samples.size(); ++i) {
    const orvatest::RawImage ours{orvatest::RawFormat::kI420, 320, 240, decoded.samples[i].bytes.data()};
    const orvatest::RawImage theirs{orvatest::RawFormat::kI420, 320, 240, expected.data() + i * frameBytes};
    const orvatest::ImagePsnr psnr = orvatest::Compare(ours, theirs);
    // The worst of the three planes decides, so a good luma plane cannot hide a chroma error.
    EXPECT_GE(std::min({psnr.luma, psnr.chroma1, psnr.chroma2}), 45.0) << "frame " << i;
  }
}

}  // namespace
}  // namespace avctest
