// A file whose media data passes 4 GiB: written sparsely (a hole of 4 GiB in
// the middle of the media data), then read back by ffprobe, ffmpeg and
// AtomicParsley.
#include <gtest/gtest.h>

#include "tests/core/plugins/isowriter/box/box_reader.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace mp4test {
namespace {

constexpr uint64_t kHole = 1ull << 32;

// Writes the clip with a 4 GiB hole after its first half; the position of
// the movie box.
uint64_t WriteWithHole(const e2e::Clip& clip, WriterOnFile* out) {
  MP4Writer& w = out->writer;
  EXPECT_EQ(MP4Writer_Begin(&w, MP4MUXTYPE_MP4, false), 0);
  std::vector<MP4Track*> tracks;
  for (const BS::TrackFormat& format : clip.formats) {
    MP4TrackDescription desc;
    MP4Track_FromFormat(&desc, format, nullptr, 0);
    tracks.push_back(AddTrack(&w, desc));
  }
  for (size_t i = 0; i < clip.units.size(); ++i) {
    if (i == clip.units.size() / 2) {
      w.pos += kHole;
      out->file.Seek(w.pos);
    }
    EXPECT_EQ(MP4Writer_WriteSample(&w, tracks[clip.units[i].stream], e2e::BlockOf(clip.units[i]), false), 0);
  }
  const uint64_t moovAt = w.pos;
  EXPECT_EQ(MP4Writer_Finish(&w, false, false, false), 0);
  return moovAt;
}

TEST(LargeFile, MediaDataPastFourGibibytesGetsTheLongHeaderAndSixtyFourBitOffsets) {
  WriterOnFile out;
  const std::string source = e2e::MakeClip(out.dir, "source.ts",
                                           "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=48000 "
                                           "-t 1 -c:v libx264 -preset veryfast -bf 2 -g 10 -pix_fmt yuv420p -c:a aac");
  const e2e::Clip clip = e2e::Demux(source);
  ASSERT_EQ(clip.formats.size(), 2u) << "ffmpeg could not make the source clip";
  const uint64_t moovAt = WriteWithHole(clip, &out);
  out.file.Close();
  const std::string path = out.path.string();

  const Bytes head = e2e::ReadBytes(path, 0, 40);
  ASSERT_EQ(Text(head, 24, 8), std::string("\0\0\0\1mdat", 8));
  EXPECT_EQ(Be64(head, 32), moovAt - 24);
  const Bytes moov = e2e::ReadBytes(path, moovAt, 1 << 20);
  EXPECT_EQ(Types(moov), "moov");
  for (const char* trak : {"moov/trak#1", "moov/trak#2"}) {
    EXPECT_EQ(Find(moov, std::string(trak) + "/mdia/minf/stbl/stco").size, 0u) << trak;
    EXPECT_NE(Find(moov, std::string(trak) + "/mdia/minf/stbl/co64").size, 0u) << trak;
  }

  // Readers find every unit, before and after the hole, and decode them.
  for (int stream = 0; stream < 2; ++stream) {
    EXPECT_EQ(e2e::ProbePts(path, stream).size(), clip.UnitCount(stream)) << stream;
  }
  EXPECT_EQ(e2e::DecodeErrors(path), "");
  const std::string tree = orvatest::RunCommandOutput("AtomicParsley '" + path + "' -T 2>&1");
  EXPECT_NE(tree.find("Atom mdat @ 24 of size: " + std::to_string(moovAt - 24)), std::string::npos) << tree;
  EXPECT_NE(tree.find("Atom co64"), std::string::npos) << tree;
}

// 25 hours of 48 kHz audio pass 2^32 units of its time scale: the media
// header takes its 64-bit form. The samples are a hole in a sparse file.
TEST(LargeFile, TwentyFiveHoursOfAudioKeepTheirDuration) {
  constexpr int kSeconds = 25 * 3600;
  constexpr uint32_t kSecondBytes = 48000;  // 8-bit mono
  WriterOnFile out;
  MP4Writer& w = out.writer;
  ASSERT_EQ(MP4Writer_Begin(&w, MP4MUXTYPE_MOV, false), 0);
  MP4Track* audio = AddTrack(&w, AudioDescription(MP4_FOURCC('a', 'r', 'a', 'w'), 48000, 1, 8));
  for (int i = 0; i < kSeconds; ++i) {
    ASSERT_EQ(AddSampleToStream(&w, audio, nullptr, w.pos, kSecondBytes, i * 1000000LL, 1000000, 0), 0);
    w.pos += kSecondBytes;
  }
  out.file.Seek(w.pos);
  const uint64_t moovAt = w.pos;
  ASSERT_EQ(MP4Writer_Finish(&w, false, false, false), 0);
  out.file.Close();
  const std::string path = out.path.string();

  const Bytes moov = e2e::ReadBytes(path, moovAt, 1 << 20);
  const Box mdhd = Find(moov, "moov/trak/mdia/mdhd");
  ASSERT_EQ(moov[mdhd.body], 1) << "64-bit times";
  EXPECT_EQ(Be64(moov, mdhd.body + 24), 48000ull * kSeconds);
  EXPECT_EQ(Be32(moov, Find(moov, "moov/mvhd").body + 16), 1000u * kSeconds);  // milliseconds still fit
  EXPECT_EQ(orvatest::RunCommandOutput("ffprobe -v error -show_entries stream=duration -of csv=p=0 '" + path + "'"),
            "90000.000000\n");
  EXPECT_EQ(e2e::MediaInfo(path, "Audio;%Duration%"), "90000000\n");
}

}  // namespace
}  // namespace mp4test
