/*
 * Checks the movie box field by field against bytes written out by hand, and also the PSP profile
 * box and the track descriptions that feed the writer. The fixture registers samples by position,
 * size and time alone, builds the box in memory and looks up its parts by path, so no media file
 * is needed. Begin comes first where the mode matters, since it decides time scales, handler names
 * and extra tracks. The TrackDescription tests stand apart: they turn a track format and a first
 * unit into a description, and some then offer it to a writer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/core/plugins/isowriter/box/box_reader.h"
#include "writer/track_format.h"

namespace mp4test {
namespace {

class MoovTest : public ::testing::Test {
 protected:
  void SetUp() override { MP4Writer_Reset(&writer); }
  void TearDown() override { MP4Writer_Reset(&writer); }

  // One second of 25 fps video (sync frames) and 47 AAC frames at 48 kHz.
  void AddOneSecond(uint32_t videoCode, uint32_t audioCode) {
    video = AddTrack(&writer, VideoDescription(videoCode, 25, 1));
    audio = AddTrack(&writer, AudioDescription(audioCode, 48000, 2, 16));
    // The positions are made up but consistent: video fills 48 to 25048 and audio follows with 47
    // * 300 bytes. The chunk offset checks rely on this layout.
    uint64_t pos = 48;
    for (int i = 0; i < 25; ++i, pos += 1000) {
      ASSERT_EQ(AddSampleToStream(&writer, video, nullptr, pos, 1000, i * 40000, 40000, MP4_SAMPLE_SYNC), 0);
    }
    // 1024 samples at 48 kHz last 21333.3 microseconds; the stamps drop the fraction.
    for (int i = 0; i < 47; ++i, pos += 300) {
      ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, pos, 300, i * 21333, 21333, 0), 0);
    }
    video->duration = 960000;  // the last frame's presentation time
    audio->duration = 47 * 21333;
    writer.pos = pos;
  }

  Bytes Moov() { return Take(MP4Writer_BuildMoov(&writer, 0, false)); }

  MP4Writer writer;
  MP4Track* video = nullptr;
  MP4Track* audio = nullptr;
};

// Leaves out the box header, so the offsets in the tests count from the version and flags field.
Bytes Body(const Bytes& b, const Box& box) {
  return Bytes(b.begin() + long(box.body), b.begin() + long(box.offset + box.size));
}

void Put32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(uint8_t(v >> shift));
}

// The identity matrix: the first two ones are 16.16 fixed point, the last one is 2.30, hence
// 0x40000000.
Bytes Matrix() {
  Bytes m;
  for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) Put32(&m, v);
  return m;
}

TEST_F(MoovTest, Mp4MovieAndTrackHeaders) {
  ASSERT_EQ(MP4Writer_Begin(&writer, MP4MUXTYPE_MP4, false), 0);
  AddOneSecond(kH264, kMp4a);
  const Bytes moov = Moov();
  EXPECT_EQ(Types(moov, 8), "mvhd trak trak udta");

  // mvhd: time scale 1000; the longest track: 47 AAC frames of 1024 samples.
  Bytes mvhd = {0, 0, 0, 0};
  // Creation and modification time, time scale, duration, and rate 1.0 in 16.16. 47 * 1024 / 48000
  // s is 1002.67 ms, rounded to 1003.
  for (uint32_t v : {0u, 0u, 1000u, 1003u, 0x00010000u}) Put32(&mvhd, v);
  // Volume 1.0 as 8.8 fixed point, then ten reserved bytes.
  mvhd.insert(mvhd.end(), {0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Bytes matrix = Matrix();
  mvhd.insert(mvhd.end(), matrix.begin(), matrix.end());
  mvhd.insert(mvhd.end(), 24, 0);
  // The next free track id, after tracks 1 and 2.
  Put32(&mvhd, 3);
  EXPECT_EQ(Body(moov, Find(moov, "moov/mvhd")), mvhd);

  Bytes tkhd = {0, 0, 0, 1};
  // 25 frames of 40 ms.
  for (uint32_t v : {0u, 0u, 1u, 0u, 1000u, 0u, 0u, 0u, 0u}) Put32(&tkhd, v);  // ..., layer, group, volume 0
  tkhd.insert(tkhd.end(), matrix.begin(), matrix.end());
  // Width and height are 16.16 fixed point.
  Put32(&tkhd, 320 << 16);
  Put32(&tkhd, 240 << 16);
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak/tkhd")), tkhd);
  const Bytes audioTkhd = Body(moov, Find(moov, "moov/trak#2/tkhd"));
  EXPECT_EQ(Be32(audioTkhd, 12), 2u);       // track id
  EXPECT_EQ(Be16(audioTkhd, 36), 0x0100u);  // volume
  EXPECT_EQ(Be32(audioTkhd, 76), 0u);       // 0 x 0
  EXPECT_EQ(Be32(audioTkhd, 80), 0u);

  // One edit: 1000 ms (0x03E8) from media time 0 at rate 1.0.
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak/edts/elst")),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0x03, 0xE8, 0, 0, 0, 0, 0, 1, 0, 0}));

  // mdhd: 25 fps video counts in 25000; audio in its sample rate; language
  // undetermined ("und").
  Bytes mdhd = {0, 0, 0, 0};
  // "und" packs to 21 << 10 | 14 << 5 | 4 = 0x55C4, in the upper half of the last word.
  for (uint32_t v : {0u, 0u, 25000u, 25000u, 0x55C40000u}) Put32(&mdhd, v);
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak/mdia/mdhd")), mdhd);
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/trak#2/mdia/mdhd")), 12), 48000u);

  Bytes hdlr = {0, 0, 0, 0, 0, 0, 0, 0, 'v', 'i', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  hdlr.insert(hdlr.end(), {'V', 'i', 'd', 'e', 'o', 0});
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak/mdia/hdlr")), hdlr);
  EXPECT_EQ(TypesIn(moov, Find(moov, "moov/trak/mdia/minf")), "vmhd dinf stbl");
  EXPECT_EQ(TypesIn(moov, Find(moov, "moov/trak#2/mdia/minf")), "smhd dinf stbl");
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak/mdia/minf/dinf/dref")),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 12, 'u', 'r', 'l', ' ', 0, 0, 0, 1}));

  const Box udta = Find(moov, "moov/udta");
  // The literal is split because a hex escape takes every hex digit that follows, and the e of
  // "enc" would be read as part of it.
  EXPECT_EQ(Text(moov, udta.body + 4, 4),
            "\xA9"
            "enc");
  // The text lies behind the inner box's 8-byte header and 4 bytes of length and language.
  EXPECT_EQ(Text(moov, udta.body + 12, 32), "orvantis MP4 Multiplexer 2.4.0.0");
  // Each track's chunk offsets, where fast start will shift them.
  EXPECT_EQ(Be32(moov, video->stcoPos), 48u);
  // The audio's first chunk comes right after the 25 video frames.
  EXPECT_EQ(Be32(moov, audio->stcoPos), 48u + 25 * 1000);
}

// A track's edits: (duration in the movie's milliseconds, media time in the
// track's units), -1 for an empty edit.
std::vector<std::pair<uint32_t, int32_t>> Edits(const Bytes& moov, const std::string& trak) {
  const Bytes elst = Body(moov, Find(moov, "moov/" + trak + "/edts/elst"));
  std::vector<std::pair<uint32_t, int32_t>> edits;
  // After version, flags and count, each entry takes 12 bytes: duration, media time, rate. The
  // signed cast turns 0xFFFFFFFF into the -1 of an empty edit.
  for (uint32_t i = 0; i < Be32(elst, 4); ++i) {
    edits.emplace_back(Be32(elst, 8 + 12 * i), static_cast<int32_t>(Be32(elst, 12 + 12 * i)));
  }
  return edits;
}

// 25 frames of video and 47 AAC frames, each track from its own start: what
// lies before 0 (an encoder's priming) is skipped by the track's media time,
// to the sample also from the sink's whole-millisecond stamps; a track that
// starts after the movie waits in an empty edit; a movie whose tracks all
// start after 0 starts with the earliest.
TEST_F(MoovTest, EditsSkipWhatLiesBeforeZeroAndDelayWhatStartsLater) {
  using Edit = std::pair<uint32_t, int32_t>;
  // First row: 21333 microseconds before 0 are 1024 samples, leaving 46 * 1024 / 48000 s = 981 ms
  // to show. Second row: the rounded stamp of -23 ms would be only about 1014 samples at 44.1 kHz,
  // yet the full 1024 must be skipped. Third row: 48128 - 1105 samples are 980 ms. Last row: the
  // audio is earliest and sets the start, so the video waits 1000000 - 978667 microseconds, or 21
  // ms.
  const struct {
    const char* name;
    int64_t videoStart, audioStart;  // microseconds
    uint32_t rate;
    bool wholeMilliseconds;  // the audio stamps rounded as the sink rounds them
    std::vector<Edit> video, audio;
  } cases[] = {
      {"the AAC priming before 0", 0, -21333, 48000, false, {{1000, 0}}, {{981, 1024}}},
      {"the priming at 44.1 kHz, millisecond stamps", 0, -23220, 44100, true, {{1000, 0}}, {{1068, 1024}}},
      {"1105 samples before 0, video from 1 s", 1000000, -23021, 48000, false, {{1000, -1}, {1000, 0}}, {{980, 1105}}},
      {"audio from 0.5 s", 0, 500000, 48000, false, {{1000, 0}}, {{500, -1}, {1003, 0}}},
      {"every track after 0", 1000000, 978667, 48000, false, {{21, -1}, {1000, 0}}, {{1003, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a writer without the tracks of the case before, and new track pointers with
    // it.
    MP4Writer_Reset(&writer);
    ASSERT_EQ(MP4Writer_Begin(&writer, MP4MUXTYPE_MP4, false), 0);
    video = AddTrack(&writer, VideoDescription(kH264, 25, 1));
    audio = AddTrack(&writer, AudioDescription(kMp4a, c.rate, 2, 16));
    uint64_t pos = 48;
    for (int i = 0; i < 25; ++i, pos += 1000) {
      ASSERT_EQ(AddSampleToStream(&writer, video, nullptr, pos, 1000, c.videoStart + i * 40000, 40000, MP4_SAMPLE_SYNC),
                0);
    }
    const double frameUs = 1024e6 / c.rate;
    for (int i = 0; i < 47; ++i, pos += 300) {
      const double time = double(c.audioStart) + i * frameUs;
      // Each stamp is rounded from the exact time, not summed from rounded steps, so the error
      // stays within half a millisecond instead of growing.
      const int64_t stamp = c.wholeMilliseconds ? std::llround(time / 1000) * 1000 : std::llround(time);
      ASSERT_EQ(AddSampleToStream(&writer, audio, nullptr, pos, 300, stamp, std::llround(frameUs), 0), 0);
    }
    writer.pos = pos;
    const Bytes moov = Moov();
    EXPECT_EQ(Edits(moov, "trak"), c.video);
    EXPECT_EQ(Edits(moov, "trak#2"), c.audio);
  }
}

TEST_F(MoovTest, MovFilesCountTheirNamesAndFlagTheirTracks) {
  ASSERT_EQ(MP4Writer_Begin(&writer, MP4MUXTYPE_MOV, false), 0);
  AddOneSecond(kH264, kMp4a);
  const Bytes moov = Moov();
  // All four low flag bits are set: enabled, in movie, in preview and in poster. The MP4 header
  // sets only the first.
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/trak/tkhd")), 0), 15u);
  const Bytes hdlr = Body(moov, Find(moov, "moov/trak/mdia/hdlr"));
  EXPECT_EQ(Text(hdlr, 4, 8), "mhlrvide");
  // QuickTime names start with a length byte and have no terminator, so the body is 24 + 1 + 5 =
  // 30 bytes.
  EXPECT_EQ(Text(hdlr, 24, 6), "\x05Video");
  EXPECT_EQ(hdlr.size(), 30u);
  // 0x19 is 25, the length of the name. It stands in its own literal because the A of "Apple" is a
  // hex digit and would join the escape.
  EXPECT_EQ(Text(moov, Find(moov, "moov/trak#2/mdia/hdlr").body + 24, 26),
            "\x19"
            "Apple Sound Media Handler");
  // In this mode minf carries a second hdlr, for the data handler, which the MP4 form lacks.
  EXPECT_EQ(TypesIn(moov, Find(moov, "moov/trak/mdia/minf")), "vmhd hdlr dinf stbl");
  // Flags 1, then graphics mode 0x40 and 0x8000 for red, green and blue.
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak/mdia/minf/vmhd")),
            (Bytes{0, 0, 0, 1, 0, 0x40, 0x80, 0, 0x80, 0, 0x80, 0}));
  const Bytes dataHandler = Body(moov, Find(moov, "moov/trak/mdia/minf/hdlr"));
  EXPECT_EQ(Text(dataHandler, 4, 12), "dhlralisappl");
  EXPECT_EQ(Text(dataHandler, 24, 25),
            "\x18"
            "Apple Alias Data Handler");
  // 12 bytes of version, flags, entry count and entry size come before the first reference's type.
  EXPECT_EQ(Text(moov, Find(moov, "moov/trak/mdia/minf/dinf/dref").body + 12, 4), "alis");
  EXPECT_EQ(Be16(Body(moov, Find(moov, "moov/trak/mdia/mdhd")), 20), 0u);  // QuickTime's language code
  EXPECT_EQ(Text(moov, Find(moov, "moov/udta").body + 12, 33), "orvantis QuickTime Writer 2.4.0.0");
}

TEST_F(MoovTest, BroadcastTimeScalesCountFramesAndTheTimecodeTrackIsReferenced) {
  writer.writeTimecodeTrack = 1;
  ASSERT_EQ(MP4Writer_Begin(&writer, MP4MUXTYPE_XDCAM, false), 0);
  AddOneSecond(MP4_FOURCC('m', 'p', 'g', 'v'), MP4_FOURCC('a', 'r', 'a', 'w'));
  const Bytes moov = Moov();
  // Two tracks were added; the third trak is the timecode track that the writer builds itself.
  EXPECT_EQ(Types(moov, 8), "mvhd trak trak trak udta");
  const Bytes mvhd = Body(moov, Find(moov, "moov/mvhd"));
  EXPECT_EQ(Be32(mvhd, 12), 25u);  // movie time scale: the video's frame rate
  EXPECT_EQ(Be32(mvhd, 16), 25u);  // one second: exactly its 25 frames
  EXPECT_EQ(Be32(mvhd, 96), 4u);   // next track id after the timecode track
  const Bytes mdhd = Body(moov, Find(moov, "moov/trak/mdia/mdhd"));
  EXPECT_EQ(Be32(mdhd, 12), 25u);
  EXPECT_EQ(Be32(mdhd, 16), 25u);
  const Bytes hdlr = Body(moov, Find(moov, "moov/trak/mdia/hdlr"));
  EXPECT_EQ(Text(hdlr, 12, 4), "appl");
  EXPECT_EQ(Be32(hdlr, 16), 0x10000000u);
  EXPECT_EQ(Be32(hdlr, 20), 0x000101D9u);
  // Every media track refers to the timecode track, which is track 3.
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/trak/tref/tmcd")), 0), 3u);
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/trak#2/tref/tmcd")), 0), 3u);
  // Find reports a box that isn't there with size 0. The timecode track must not refer to itself.
  EXPECT_EQ(Find(moov, "moov/trak#3/tref").size, 0u);
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/trak#3/tkhd")), 12), 3u);
  EXPECT_EQ(Text(moov, Find(moov, "moov/trak#3/mdia/hdlr").body + 8, 4), "tmcd");
  // The kgtt box holds text length 8, language 0 and the 8 characters, 20 bytes with its header.
  // Four zero bytes then end the user data.
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak#3/udta")),
            (Bytes{0, 0, 0, 20, 'k', 'g', 't', 't', 0, 8, 0, 0, 's', 'o', 'u', 'r', 'c', 'e', 'T', 'C', 0, 0, 0, 0}));
  EXPECT_EQ(Find(moov, "moov/trak/udta").size, 8u);  // empty for a media track
}

TEST_F(MoovTest, BroadcastPrerollIsSkippedByTheEditListInTheSameUnitsAsTheDuration) {
  ASSERT_EQ(MP4Writer_Begin(&writer, MP4MUXTYPE_XDCAM, false), 0);
  video = AddTrack(&writer, VideoDescription(MP4_FOURCC('m', 'p', 'g', 'v'), 25, 1));
  // Two preroll frames, then ten frames from time 0.
  for (int i = 0; i < 12; ++i) {
    // The first two frames lie at -80000 and -40000 and carry the preroll flag; the third is at 0.
    const uint32_t flags = MP4_SAMPLE_SYNC | (i < 2 ? MP4_SAMPLE_PREROLL : 0);
    ASSERT_EQ(AddSampleToStream(&writer, video, nullptr, 48 + i * 100, 100, (i - 2) * 40000LL, 40000, flags), 0);
  }
  // The start of the last shown frame, as in AddOneSecond. Its own length makes the total ten
  // frames.
  video->duration = 9 * 40000;
  const Bytes moov = Moov();
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/mvhd")), 16), 10u);
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/trak/tkhd")), 20), 10u);
  EXPECT_EQ(Be32(Body(moov, Find(moov, "moov/trak/mdia/mdhd")), 16), 10u);
  // Ten frames shown, starting two frames into the media.
  EXPECT_EQ(Body(moov, Find(moov, "moov/trak/edts/elst")),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 2, 0, 1, 0, 0}));
}

TEST_F(MoovTest, ResyncGivesEveryAudioFrameItsNominalLengthAndMovesTheVideoAlong) {
  ASSERT_EQ(MP4Writer_Begin(&writer, MP4MUXTYPE_MP4, false), 0);
  AddOneSecond(kH264, kMp4a);
  // A missing track gives -1 and a sample rate of 0 gives -2. The rate is put back afterwards,
  // because the real call needs it.
  EXPECT_EQ(MP4Writer_ResyncVideo(&writer, nullptr, audio), -1);
  audio->desc.sampleRate = 0;
  EXPECT_EQ(MP4Writer_ResyncVideo(&writer, video, audio), -2);
  audio->desc.sampleRate = 48000;

  // The totals below add up the entries' durations in each track's own units, so these must be
  // built before the first measurement and before the resync.
  MP4Writer_BuildSampleTimes(&writer, video);
  MP4Writer_BuildSampleTimes(&writer, audio);
  auto total = [](const MP4Track* t) {
    int64_t sum = 0;
    for (uint32_t i = 0; i < t->entryCount; ++i) sum += t->entries[i].duration;
    return sum;
  };
  const int64_t audioBefore = total(audio), videoBefore = total(video);
  ASSERT_EQ(MP4Writer_ResyncVideo(&writer, video, audio), 0);
  // An AAC frame holds 1024 samples, and the audio time scale is the sample rate.
  for (uint32_t i = 0; i < audio->entryCount; ++i) ASSERT_EQ(audio->entries[i].duration, 1024) << i;
  // The video keeps pace with the audio it was recorded with (25000 units per
  // second against 48000).
  const int64_t audioGain = total(audio) - audioBefore;
  // The gain is converted from audio to video units, multiplying before the integer division. The
  // tolerance of 2 allows for rounding.
  EXPECT_NEAR(total(video) - videoBefore, audioGain * 25000 / 48000, 2);
}

TEST_F(MoovTest, PspProfileCarriesTheLastVideoAndTheAudioDefaults) {
  MP4TrackDescription d = VideoDescription(kH264, 25, 1);
  d.bitrate = 500000;
  // With no audio track added, the APRF part can only show the defaults.
  AddTrack(&writer, d);
  const Bytes box = Take(MP4Writer_ProfileBox(&writer));
  // 148 is 32 bytes up to and including the part count of 3, plus FPRF 20, APRF 44 and VPRF 52.
  Bytes expected = {0,    0,    0,    148,  'u',  'u',  'i',  'd',  0x50, 0x52, 0x4F, 0x46, 0x21, 0xD2, 0x4F,
                    0xCE, 0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40, 0,    0,    0,    0,    0,    0,
                    0,    3,    0,    0,    0,    20,   'F',  'P',  'R',  'F',  0,    0,    0,    0,    0,
                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    44,   'A',  'P',  'R',  'F'};
  for (uint32_t v : {0u, 2u, kMp4a, 0x20Fu, 0u, 128u, 128u, 48000u, 2u}) Put32(&expected, v);
  expected.insert(expected.end(), {0, 0, 0, 52, 'V', 'P', 'R', 'F'});
  // The bit rate is in kbit/s, 500000 / 1000 = 500, and the frame rate is 16.16 fixed point.
  for (uint32_t v : {0u, 1u, MP4_FOURCC('a', 'v', 'c', '1'), 0x014D0015u, 0u, 500u, 500u, 25u << 16, 25u << 16}) {
    Put32(&expected, v);
  }
  // 0x0140 x 0x00F0 is 320 x 240, followed by a 1:1 ratio.
  expected.insert(expected.end(), {0x01, 0x40, 0, 0xF0, 0, 1, 0, 1});
  EXPECT_EQ(box, expected);
}

TEST(TrackDescription, FrameRatesFromTheTrackFormat) {
  // A numerator of 0 leaves only the floating-point rate, so 24.9996 becomes 25/1. For 12.5 the
  // base is 10000000 / 12.5 = 800000. 30000/1001 is about 29.97 and is stored as 2997/100, while
  // 48000/1001 keeps its own terms.
  const struct {
    double fps;
    ULONG num;
    LONG den;
    uint32_t rateNum, rateBase;
  } cases[] = {
      {25.0, 25, 1, 25, 1},
      {24.9996, 0, 1, 25, 1},           // rounds to a common rate
      {12.5, 25, 2, 10000000, 800000},  // 10 MHz over the frame period
      {29.97, 30000, 1001, 2997, 100},  // NTSC rates in hundredths
      {23.976, 24000, 1001, 2398, 100},
      {59.94, 60000, 1001, 5994, 100},
      {47.952, 48000, 1001, 48000, 1001},  // other 1001 rates stay
  };
  for (const auto& c : cases) {
    BS::TrackFormat format;
    format.kind = BS::kTrackVideo;
    format.codec_id = BS::kCodecH264;
    format.video.frame_rate = c.fps;
    format.video.frame_rate_num = c.num;
    format.video.frame_rate_den = c.den;
    MP4TrackDescription d;
    ASSERT_EQ(MP4Track_FromFormat(&d, format, nullptr, 0), 0);
    EXPECT_EQ(d.kind, MP4TRACK_VIDEO);
    EXPECT_EQ(d.frameRateNum, c.rateNum) << c.fps;
    EXPECT_EQ(d.frameRateBase, c.rateBase) << c.fps;
  }
}

TEST(TrackDescription, CodesByCodecAndTheCodesATrackMayHave) {
  // Having a code isn't enough to be added: h263, dvsd and fl32 get one, but MP4Writer_AddTrack
  // refuses them. Formats without a code, such as AAC with 0 channels or PCM marked as video, are
  // refused as well.
  const struct {
    LONG kind, codec, channels;
    const char* code;  // "" for none
    HRESULT added;
  } cases[] = {
      {BS::kTrackVideo, BS::kCodecH264, 0, "h264", 0},
      {BS::kTrackVideo, BS::kCodecAvc1, 0, "h264", 0},
      {BS::kTrackVideo, BS::kCodecMpeg2VideoVariant2, 0, "mpgv", 0},
      {BS::kTrackVideo, BS::kCodecXvid, 0, "mp4v", 0},
      {BS::kTrackVideo, BS::kCodecMjpg, 0, "MJPG", 0},
      {BS::kTrackAudio, BS::kCodecAac, 2, "mp4a", 0},
      {BS::kTrackAudio, BS::kCodecMp3, 2, "mpga", 0},
      {BS::kTrackAudio, BS::kCodecAmrNb, 1, "samr", 0},
      {BS::kTrackAudio, BS::kCodecPcm, 2, "araw", 0},
      {BS::kTrackVideo, BS::kCodecH263, 0, "h263", E_UNEXPECTED},
      {BS::kTrackVideo, BS::kCodecDvsd, 0, "dvsd", E_UNEXPECTED},
      {BS::kTrackAudio, BS::kCodecIeeeFloat, 2, "fl32", E_UNEXPECTED},
      {BS::kTrackAudio, BS::kCodecAac, 0, "", E_UNEXPECTED},  // audio needs channels
      {BS::kTrackVideo, BS::kCodecPcm, 0, "", E_UNEXPECTED},
  };
  for (const auto& c : cases) {
    BS::TrackFormat format;
    format.kind = c.kind;
    format.codec_id = c.codec;
    format.audio.channels = c.channels;
    const uint32_t code = MP4Writer_CodecTag(format);
    EXPECT_EQ(code, *c.code ? MP4_FOURCC(c.code[0], c.code[1], c.code[2], c.code[3]) : 0u) << c.code;
    MP4TrackDescription d;
    MP4Track_FromFormat(&d, format, nullptr, 0);
    MP4Writer writer;
    EXPECT_EQ(MP4Writer_AddTrack(&writer, &d), c.added) << c.code;
    // A refused description must leave the track list empty.
    EXPECT_EQ(writer.tracks.size(), c.added == 0 ? 1u : 0u) << c.code;
    MP4Writer_Reset(&writer);
  }
}

TEST(TrackDescription, ParameterSetsAndVisualHeadersFromTheFirstUnit) {
  BS::TrackFormat format;
  format.kind = BS::kTrackVideo;
  format.codec_id = BS::kCodecH264;
  // An access unit delimiter, SPS, PPS and IDR slice. The later start codes have three or four
  // bytes, and the expected SPS and PPS contain neither the start codes nor the zeros before them.
  const Bytes annexB = {0,    0, 0, 1, 0x09, 0xF0, 0,    0, 0, 1, 0x67, 0x64, 0x00, 0x1F,
                        0xAC, 0, 0, 1, 0x68, 0xEE, 0x3C, 0, 0, 1, 0x65, 0x88, 0x84};
  MP4TrackDescription d;
  MP4Track_FromFormat(&d, format, annexB.data(), annexB.size());
  EXPECT_EQ(d.sps, (Bytes{0x67, 0x64, 0x00, 0x1F, 0xAC}));
  EXPECT_EQ(d.pps, (Bytes{0x68, 0xEE, 0x3C}));
  // Profile, compatibility and level are bytes 1 to 3 of the SPS.
  EXPECT_EQ(d.avcProfile, 0x64);
  EXPECT_EQ(d.avcCompatibility, 0x00);
  EXPECT_EQ(d.avcLevel, 0x1F);

  // Only a unit that opens with a 4-byte start code is read.
  MP4TrackDescription shortStart;
  // Skipping the first zero leaves a 3-byte start code at the front, so the parameter sets behind
  // it aren't picked up.
  MP4Track_FromFormat(&shortStart, format, annexB.data() + 1, annexB.size() - 1);
  EXPECT_TRUE(shortStart.sps.empty());

  format.codec_id = BS::kCodecMp4v;
  const Bytes visual = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0xB6, 0x10, 0x20};
  MP4TrackDescription mp4v;
  MP4Track_FromFormat(&mp4v, format, visual.data(), visual.size());
  // The headers end where the first picture begins, at the start code 00 00 01 B6 after ten bytes.
  EXPECT_EQ(mp4v.extra, Bytes(visual.begin(), visual.begin() + 10));
}

}  // namespace
}  // namespace mp4test
