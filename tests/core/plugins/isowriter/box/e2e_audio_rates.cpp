// End to end: audio at 96000 Hz, beyond the 16-bit rate field of the older
// sound descriptions, reaches the reader at its true rate.
#include <gtest/gtest.h>

#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using namespace e2e;

TEST(HighRateAudioEndToEnd, Pcm24InMovAndAacInMp4KeepTheirRate) {
  const struct {
    const char* name;
    const char* source;  // file name and ffmpeg's audio encoder options
    const char* encoder;
    uint32_t muxMode;
    const char* codec;
  } cases[] = {
      {"out.mov", "source.mkv", "-c:a pcm_s24le", MP4MUXTYPE_MOV, "pcm_s24le"},
      {"out.mp4", "source.ts", "-c:a aac -b:a 192k", MP4MUXTYPE_MP4, "aac"},
  };
  for (const auto& c : cases) {
    orvatest::TempDir dir("mp4rate");
    const std::string source =
        MakeClip(dir, c.source, std::string("-f lavfi -i sine=frequency=1000:sample_rate=96000 -t 1 -ac 2 ") + c.encoder);
    const Clip clip = Demux(source);
    ASSERT_EQ(clip.formats.size(), 1u) << c.name;
    const std::string path = (dir / c.name).string();
    ASSERT_TRUE(WriteClip(clip, path, {c.muxMode, false, nullptr})) << c.name;

    const std::vector<ProbedStream> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 1u) << c.name;
    EXPECT_EQ(streams[0].codecName, c.codec) << c.name;
    EXPECT_EQ(streams[0].sampleRate, 96000) << c.name;
    EXPECT_NEAR(streams[0].duration, 1.0, 0.03) << c.name;
    EXPECT_EQ(DecodeErrors(path), "") << c.name;
    const std::string digest = "-f md5 - 2>&1";
    EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + path + "' " + digest),
              orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + source + "' " + digest))
        << c.name;
  }
}

}  // namespace
