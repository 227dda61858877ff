// End to end: audio at 96000 Hz, beyond the 16-bit rate field of the older
// sound descriptions, reaches the reader at its true rate: through QuickTime's
// version 2 description in MOV files, through the decoder configuration in ISO
// files.
#include <gtest/gtest.h>

#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using namespace e2e;

TEST(HighRateAudioEndToEnd, Pcm24InMovAndAacInIsoFilesKeepTheirRate) {
  const struct {
    const char* name;
    const char* source;  // file name and ffmpeg's audio encoder options
    const char* encoder;
    uint32_t muxMode;
    const char* codec;
    const char* mediaInfo;  // format and rate
  } cases[] = {
      {"out.mov", "source.mkv", "-c:a pcm_s24le", MP4MUXTYPE_MOV, "pcm_s24le", "PCM 96000"},
      {"out.mp4", "source.ts", "-c:a aac -b:a 192k", MP4MUXTYPE_MP4, "aac", "AAC 96000"},
      {"out.m4v", "source.ts", "-c:a aac -b:a 192k", MP4MUXTYPE_M4V, "aac", "AAC 96000"},
  };
  for (const auto& c : cases) {
    orvatest::TempDir dir("mp4rate");
    const std::string source =
        MakeClip(dir, c.source, std::string("-f lavfi -i sine=frequency=1000:sample_rate=96000 -t 1 -ac 2 ") + c.encoder);
    const Clip clip = Demux(source);
    ASSERT_EQ(clip.formats.size(), 1u) << c.name;
    const std::string path = (dir / c.name).string();
    ASSERT_TRUE(WriteClip(clip, path, {.muxMode = c.muxMode})) << c.name;

    const std::vector<ProbedStream> streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 1u) << c.name;
    EXPECT_EQ(streams[0].codecName, c.codec) << c.name;
    EXPECT_EQ(streams[0].sampleRate, 96000) << c.name;
    EXPECT_NEAR(streams[0].duration, 1.0, 0.03) << c.name;
    EXPECT_EQ(DecodeErrors(path), "") << c.name;
    EXPECT_EQ(MediaInfo(path, "Audio;%Format% %SamplingRate%"), std::string(c.mediaInfo) + "\n") << c.name;
    const std::string digest = "-f md5 - 2>&1";
    EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + path + "' " + digest),
              orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + source + "' " + digest))
        << c.name;
    if (c.muxMode != MP4MUXTYPE_MOV) {
      const std::string tracks = AtomicParsleyTracks(path);
      EXPECT_NE(tracks.find("MPEG-4 AAC Low Complexity"), std::string::npos) << tracks;
    }
  }
}

}  // namespace
