// The movie box reserved in advance, with MPEG-2 video and PCM from ffmpeg:
// the slots are filled as the units arrive, and readers decode exactly what
// the source holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/core/plugins/isowriter/box/box_reader.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace mp4test {
namespace {

constexpr double kFrameSeconds = 0.04;
// 48000 * 4 / 25 = 7680 bytes, or 1920 samples of two channels.
constexpr uint32_t kPcmFrameBytes = 48000 * 4 / 25;  // 16-bit stereo PCM of one video frame

// One time serves as pts and dts because the clip is encoded without B frames. The length is 40000
// microseconds.
SampleBlock* BlockOf(const uint8_t* data, size_t size, int64_t time, uint32_t flags) {
  SampleBlock* block = block_New(size);
  std::memcpy(block->data, data, size);
  block->pts = block->dts = time;
  block->length = static_cast<int64_t>(kFrameSeconds * 1000000);
  block->flags = flags;
  return block;
}

TEST(ReservedMovieProbe, SlotsFilledInOrderDecodeLikeTheSource) {
  WriterOnFile out;
  const std::string source =
      e2e::MakeClip(out.dir, "source.mkv",
                    "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
                    "-c:v mpeg2video -bf 0 -g 12 -c:a pcm_s16le -ac 2");
  const e2e::Clip clip = e2e::Demux(source);
  ASSERT_EQ(clip.formats.size(), 2u) << "ffmpeg could not make the source clip";

  MP4Writer& w = out.writer;
  w.moovInAdvance = true;
  w.advanceDuration = 2;
  w.frameDuration = kFrameSeconds;
  w.audioFrameBytes = kPcmFrameBytes;
  std::vector<uint8_t> pcm;
  for (const e2e::Unit& unit : clip.units) {
    // The slot size is fixed in Begin, so the largest frame has to be found before it.
    if (unit.stream == 0) w.maxVideoFrameSize = std::max<uint32_t>(w.maxVideoFrameSize, unit.data.size());
    // The demuxer's audio packets need not end where a video frame does, so the PCM is joined here
    // and cut again by frame below.
    if (unit.stream == 1) pcm.insert(pcm.end(), unit.data.begin(), unit.data.end());
  }
  std::vector<MP4Track*> tracks;
  for (const BS::TrackFormat& format : clip.formats) {
    MP4TrackDescription desc;
    MP4Track_FromFormat(&desc, format, nullptr, 0);
    // Tracks are added in the order of the clip's formats: tracks[0] takes the video units of
    // stream 0, tracks[1] the PCM.
    tracks.push_back(AddTrack(&w, desc));
  }
  ASSERT_EQ(MP4Writer_Begin(&w, MP4MUXTYPE_MPEG2_MOV, false), 0);
  // 2 s / 0.04 s = 50 slots, which the clip fills completely.
  ASSERT_EQ(tracks[0]->reservedCount, 50u);
  ASSERT_EQ(tracks[1]->reservedCount, 50u);
  // Video frames, each followed by the PCM of one frame, as the sink sends them.
  int frame = 0;
  for (const e2e::Unit& unit : clip.units) {
    if (unit.stream != 0) continue;
    ASSERT_EQ(MP4Writer_WriteSample(&w, tracks[0], BlockOf(unit.data.data(), unit.data.size(), unit.pts, unit.flags),
                                    false),
              0);
    const size_t at = size_t(frame) * kPcmFrameBytes;
    // Frame 49 ends at 50 * 7680 = 384000 bytes, the full two seconds; a shorter clip stops here
    // instead of reading past the buffer.
    ASSERT_LE(at + kPcmFrameBytes, pcm.size());
    ASSERT_EQ(MP4Writer_WriteSample(&w, tracks[1], BlockOf(pcm.data() + at, kPcmFrameBytes, unit.pts, 0), false), 0);
    ++frame;
  }
  ASSERT_EQ(frame, 50);
  ASSERT_EQ(MP4Writer_Finish(&w, false, false, false), 0);
  out.file.Close();
  const std::string path = out.path.string();

  const Bytes file = ReadAll(out.path);
  EXPECT_EQ(Types(file), "ftyp wide moov mdat");
  EXPECT_EQ(e2e::ProbePts(path, 0).size(), 50u);
  EXPECT_EQ(e2e::DecodeErrors(path), "");
  // The digests cover the decoded output of each stream, so the zero fill behind smaller video
  // frames must not change a picture. Error text is captured with them and would make the strings
  // differ.
  for (const char* stream : {"0:v", "0:a"}) {
    const std::string digest = std::string(" -map ") + stream + " -f md5 - 2>&1";
    EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + path + "'" + digest),
              orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i '" + source + "'" + digest))
        << stream;
  }
}

}  // namespace
}  // namespace mp4test
