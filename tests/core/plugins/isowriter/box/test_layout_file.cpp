/*
 * Writes whole files through MP4Writer_Begin, MP4Writer_WriteSample and MP4Writer_Finish, then
 * parses the bytes back to check box order, box sizes, chunk offsets and payloads. Payloads carry
 * their index, so a wrong offset shows up as wrong content. The streamed cases add their tracks
 * after Begin; the cases with the movie reserved in advance add them before, since Begin already
 * lays out the slots. Other cases cover files that refuse writes or reads, the separate timecode
 * sample and the limit on reserved tracks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/core/plugins/isowriter/box/box_reader.h"

namespace mp4test {
namespace {

constexpr uint64_t k4GiB = 1ull << 32;

// A length-prefixed H.264 slice of `size` bytes whose content names it.
Bytes VideoPayload(int index, size_t size = 600) {
  // The fill byte wraps, so contents repeat every 256 samples. Size must be at least 5: four bytes
  // of big-endian length, which leaves itself out (600 gives 596), and 0x65, the NAL header of an
  // IDR slice.
  Bytes b(size, uint8_t(index));
  const uint32_t nal = static_cast<uint32_t>(size - 4);
  b[0] = uint8_t(nal >> 24), b[1] = uint8_t(nal >> 16), b[2] = uint8_t(nal >> 8), b[3] = uint8_t(nal);
  b[4] = 0x65;
  return b;
}

// A raw AAC frame (never mistaken for an ADTS header) whose content names it.
Bytes AudioPayload(int index, size_t size = 200) {
  Bytes b(size, uint8_t(index));
  b[0] = 0x21;
  return b;
}

// Copies the payload into a fresh block, so the caller's bytes stay as they were for the later
// comparison. Times are in microseconds: 40000 is one frame at 25 fps.
HRESULT Write(MP4Writer* writer, MP4Track* track, const Bytes& payload, int64_t pts, int64_t dts, int64_t length,
              uint32_t flags) {
  SampleBlock* block = block_New(payload.size());
  std::memcpy(block->data, payload.data(), payload.size());
  block->pts = pts;
  block->dts = dts;
  block->length = length;
  block->flags = flags;
  return MP4Writer_WriteSample(writer, track, block, false);
}

class LayoutTest : public ::testing::Test {
 protected:
  // Ten 25 fps frames (I P B B ...) and AAC frames interleaved with them.
  void WriteAvStream(int frames = 10) {
    video = AddTrack(&out.writer, VideoDescription(kH264, 25, 1));
    audio = AddTrack(&out.writer, AudioDescription(kMp4a, 48000, 2, 16));
    const int order[] = {0, 3, 1, 2};  // presentation order of each group of four
    for (int i = 0; i < frames; ++i) {
      // Decode order 0, 1, 2, 3 is shown as 0, 3, 1, 2. The 80000 keeps each pts at or after its
      // dts: frame 2 decodes at 80000 and is shown at 1 * 40000 + 80000 = 120000, where without
      // the offset it would be due at 40000.
      const int64_t pts = ((i / 4) * 4 + order[i % 4]) * 40000LL + 80000;
      const uint32_t flags = i == 0 ? MP4_SAMPLE_SYNC : i % 4 == 1 ? MP4_SAMPLE_P : MP4_SAMPLE_B;
      ASSERT_EQ(Write(&out.writer, video, VideoPayload(i), pts, i * 40000LL, 40000, flags), 0);
      ASSERT_EQ(Write(&out.writer, audio, AudioPayload(i), i * 40000LL, i * 40000LL, 40000, 0), 0);
      videoPayloads.push_back(VideoPayload(i));
      audioPayloads.push_back(AudioPayload(i));
    }
  }

  WriterOnFile out;
  MP4Track* video = nullptr;
  MP4Track* audio = nullptr;
  std::vector<Bytes> videoPayloads, audioPayloads;
};

// The cut stops at the end of a short file, which then compares unequal instead of being read past
// its end.
Bytes Head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(std::min(n, b.size()))); }

TEST_F(LayoutTest, FileTypePerModeThenTheOpenMediaDataHeader) {
  const struct {
    uint32_t mode;
    Bytes ftyp;
  } cases[] = {
      {MP4MUXTYPE_AUTO,
       {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'}},
      {MP4MUXTYPE_MP4,
       {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'}},
      {MP4MUXTYPE_3GP, {0, 0, 0, 20, 'f', 't', 'y', 'p', '3', 'g', 'p', '4', 0, 0, 0, 0, '3', 'g', 'p', '4'}},
      {MP4MUXTYPE_M4V, {0, 0, 0,   28,  'f', 't', 'y', 'p', 'M', '4', 'V', ' ', 0,   0,
                        0, 0, 'M', '4', 'V', ' ', 'm', 'p', '4', '2', 'i', 's', 'o', 'm'}},
      {MP4MUXTYPE_PSP, {0, 0, 0,   28,  'f', 't', 'y', 'p', 'M', 'S', 'N', 'V', 0,   0,
                        0, 0, 'M', 'S', 'N', 'V', 'm', 'p', '4', '2', 'i', 's', 'o', 'm'}},
      {MP4MUXTYPE_MOV, {0,   0,   0,   32,  'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0x20, 0x05, 0x03, 0x00,
                        'q', 't', ' ', ' ', 0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0}},
      {MP4MUXTYPE_IMX, {0,   0,   0,   32,  'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0x20, 0x05, 0x03, 0x00,
                        'q', 't', ' ', ' ', 0,   0,   0,   0,   0,   0,   0,   0,   0,    0,    0,    0}},
  };
  // Size 0 lets the box run to the end of the file. The eight bytes behind it leave room for what
  // finishing writes over these 16 bytes: a wide box and a short mdat header, or one mdat header
  // with a 64-bit size.
  const Bytes openMdat = {0, 0, 0, 0, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0, 0};
  for (const auto& c : cases) {
    WriterOnFile file;
    ASSERT_EQ(MP4Writer_Begin(&file.writer, c.mode, false), 0);
    // Closed without MP4Writer_Finish, so the file shows just what Begin wrote.
    const Bytes bytes = file.Close();
    EXPECT_EQ(Head(bytes, c.ftyp.size()), c.ftyp) << c.mode;
    // Only PSP mode puts a profile box between ftyp and the media data, which moves mdatPos from
    // 28 to 28 + 148 = 176.
    const size_t profile = c.mode == MP4MUXTYPE_PSP ? 148 : 0;
    if (profile != 0) {
      EXPECT_EQ(Types(bytes, 0, c.ftyp.size() + profile), "ftyp uuid");
    }
    EXPECT_EQ(Bytes(bytes.begin() + long(c.ftyp.size() + profile), bytes.end()), openMdat) << c.mode;
    EXPECT_EQ(file.writer.mdatPos, c.ftyp.size() + profile);
  }
}

TEST_F(LayoutTest, FinishedFileHasTheWideFormOfTheMediaDataHeaderAndTheMovieAtTheEnd) {
  ASSERT_EQ(MP4Writer_Begin(&out.writer, MP4MUXTYPE_MP4, false), 0);
  WriteAvStream();
  // Finish appends the movie box, so the end of the media data has to be noted before it.
  const uint64_t dataEnd = out.writer.pos;
  ASSERT_EQ(MP4Writer_Finish(&out.writer, false, false, false), 0);
  const Bytes file = out.Close();
  EXPECT_EQ(Types(file), "ftyp wide mdat moov");
  const Box mdat = Find(file, "mdat");
  // 24 bytes of ftyp and 8 of wide come first. The payload itself starts at 40, as it did behind
  // the open header.
  EXPECT_EQ(mdat.offset, 32u);
  EXPECT_EQ(mdat.offset + mdat.size, dataEnd);
  EXPECT_TRUE(Samples(file, 1) == videoPayloads);
  EXPECT_TRUE(Samples(file, 2) == audioPayloads);
  EXPECT_TRUE(out.writer.tracks.empty());
}

// Samples reads through the chunk offsets in the file, so the payloads match only if the offsets
// were raised by the size of the movie box that now stands in front.
TEST_F(LayoutTest, FastStartPutsTheMovieFirstAndShiftsEveryChunkOffset) {
  ASSERT_EQ(MP4Writer_Begin(&out.writer, MP4MUXTYPE_MP4, false), 0);
  WriteAvStream(2000);  // media data of several move pieces
  ASSERT_EQ(MP4Writer_Finish(&out.writer, false, true, false), 0);
  const Bytes file = out.Close();
  EXPECT_EQ(Types(file), "ftyp moov wide mdat");
  EXPECT_TRUE(Samples(file, 1) == videoPayloads);
  EXPECT_TRUE(Samples(file, 2) == audioPayloads);
}

// A file that takes no bytes (a full disk): every step says so instead of S_OK.
TEST_F(LayoutTest, WritesThatFailAreReported) {
  out.file.Close();
  // On Linux this device opens normally and fails each write as a full disk does. The checks below
  // use EXPECT, so a wrong result in one step doesn't keep the later steps from running.
  ASSERT_TRUE(out.file.Open("/dev/full", hugefile::kWrite));
  EXPECT_EQ(MP4Writer_Begin(&out.writer, MP4MUXTYPE_MP4, false), E_FAIL);
  MP4Track* track = AddTrack(&out.writer, AudioDescription(kMp4a, 48000, 2, 16));
  EXPECT_EQ(Write(&out.writer, track, AudioPayload(0), 0, 0, 40000, 0), E_FAIL);
  EXPECT_EQ(MP4Writer_Finish(&out.writer, false, false, false), E_FAIL);
}

TEST_F(LayoutTest, FastStartOnAFileThatCannotBeReadLeavesTheMovieAtTheEnd) {
  out.file.Close();
  // Moving the media data means reading it back, which this file handle can't do. Finish still
  // returns 0 and the file is complete, just with the movie box last.
  ASSERT_TRUE(out.file.Open(out.path.string().c_str(), hugefile::kWrite));  // write only
  ASSERT_EQ(MP4Writer_Begin(&out.writer, MP4MUXTYPE_MP4, false), 0);
  WriteAvStream();
  ASSERT_EQ(MP4Writer_Finish(&out.writer, false, true, false), 0);
  const Bytes file = out.Close();
  EXPECT_EQ(Types(file), "ftyp wide mdat moov");
  EXPECT_TRUE(Samples(file, 1) == videoPayloads);
  EXPECT_TRUE(Samples(file, 2) == audioPayloads);
}

TEST_F(LayoutTest, BroadcastTimecodeSampleFollowsTheMediaDataAndMovesWithFastStart) {
  for (const bool fastStart : {false, true}) {
    WriterOnFile file;
    file.writer.writeTimecodeTrack = 1;
    file.writer.firstTimecode = 0x00012345;
    ASSERT_EQ(MP4Writer_Begin(&file.writer, MP4MUXTYPE_XDCAM, false), 0);
    MP4Track* track = AddTrack(&file.writer, VideoDescription(MP4_FOURCC('m', 'p', 'g', 'v'), 25, 1));
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Write(&file.writer, track, Bytes(100, uint8_t(i)), i * 40000, i * 40000, 40000, MP4_SAMPLE_SYNC), 0);
    }
    ASSERT_EQ(MP4Writer_Finish(&file.writer, false, fastStart, false), 0);
    const Bytes bytes = file.Close();
    EXPECT_EQ(Types(bytes), fastStart ? "ftyp moov wide mdat wide mdat" : "ftyp wide mdat wide mdat moov");
    // The timecode sample has a media data box of its own: 8 bytes of header and the 4 bytes of
    // firstTimecode, big-endian. The slice starts 8 bytes early to take in the wide box before it.
    const Box timecodeMdat = Find(bytes, "mdat#2");
    EXPECT_EQ(Bytes(bytes.begin() + long(timecodeMdat.offset) - 8, bytes.begin() + long(timecodeMdat.offset) + 12),
              (Bytes{0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 12, 'm', 'd', 'a', 't', 0, 0x01, 0x23, 0x45}));
    // Only one track was added, so track 2 is the timecode track that the writer made itself.
    EXPECT_EQ(Samples(bytes, 2), (std::vector<Bytes>{{0, 0x01, 0x23, 0x45}})) << "fast start " << fastStart;
    EXPECT_EQ(Samples(bytes, 1).size(), 3u);
  }
}

TEST_F(LayoutTest, MovieReservedInAdvanceLeadsAndSamplesFillTheirSlots) {
  MP4Writer& w = out.writer;
  w.moovInAdvance = true;
  w.advanceDuration = 1;
  w.frameDuration = 0.04;
  w.maxVideoFrameSize = 1000;
  w.audioFrameBytes = 300;
  // The tracks must be known before Begin, which counts slots for each: 1 s / 0.04 s = 25. Audio
  // gets one slot of audioFrameBytes per video frame, not one per AAC frame.
  video = AddTrack(&w, VideoDescription(kH264, 25, 1));
  audio = AddTrack(&w, AudioDescription(kMp4a, 48000, 2, 16));
  ASSERT_EQ(MP4Writer_Begin(&w, MP4MUXTYPE_MP4, false), 0);
  EXPECT_EQ(video->reservedCount, 25u);
  EXPECT_EQ(audio->reservedCount, 25u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(Write(&w, video, VideoPayload(i, 700), i * 40000, i * 40000, 40000, MP4_SAMPLE_SYNC), 0);
    ASSERT_EQ(Write(&w, audio, AudioPayload(i, 300), i * 40000, i * 40000, 40000, 0), 0);
  }
  ASSERT_EQ(MP4Writer_Finish(&w, false, false, false), 0);
  const Bytes file = out.Close();
  EXPECT_EQ(Types(file), "ftyp wide moov mdat");
  const Box mdat = Find(file, "mdat");
  EXPECT_EQ(mdat.offset + mdat.size, file.size()) << "the file spans every slot";
  // 16 bytes in front of the slots, 25000 of video and 7500 of audio make 32516, although only
  // three slots of each track are filled.
  EXPECT_EQ(mdat.size, 16u + 25 * 1000 + 25 * 300);
  const std::vector<Bytes> videoSlots = Samples(file, 1);
  // The sample tables were fixed for 25 slots, so the unused ones are listed too.
  ASSERT_EQ(videoSlots.size(), 25u);
  for (int i = 0; i < 3; ++i) {
    Bytes expected = VideoPayload(i, 700);
    expected.resize(1000, 0);  // zero fill up to the slot's size
    EXPECT_EQ(videoSlots[i], expected) << i;
  }
  const std::vector<Bytes> audioSlots = Samples(file, 2);
  ASSERT_EQ(audioSlots.size(), 25u);
  EXPECT_EQ(audioSlots[2], AudioPayload(2, 300));
}

TEST_F(LayoutTest, ReservedMediaDataOfFourGibibytesGetsTheLongHeader) {
  MP4Writer& w = out.writer;
  w.moovInAdvance = true;
  w.advanceDuration = 1;
  w.frameDuration = 0.04;
  w.maxVideoFrameSize = 200000000;  // 25 slots: 5 GB, left sparse
  video = AddTrack(&w, VideoDescription(kH264, 25, 1));
  ASSERT_EQ(MP4Writer_Begin(&w, MP4MUXTYPE_MP4, false), 0);
  out.file.Close();
  const uint64_t slots = 25ull * 200000000;
  // The file has its full length right after Begin, with no sample written.
  EXPECT_EQ(std::filesystem::file_size(out.path), w.reservedDataStart + slots);
  std::ifstream in(out.path, std::ios::binary);
  // The slots follow directly on the long header: size field 1, the type, then the 64-bit size
  // that counts these 16 bytes as well.
  in.seekg(static_cast<std::streamoff>(w.reservedDataStart - 16));
  Bytes header(16);
  in.read(reinterpret_cast<char*>(header.data()), 16);
  // The explicit length is needed because the text starts with zero bytes, where a plain C string
  // would end.
  EXPECT_EQ(Text(header, 0, 8), std::string("\0\0\0\1mdat", 8));
  EXPECT_EQ(Be64(header, 8), slots + 16);
}

TEST_F(LayoutTest, MovieReservedInAdvanceTakesNineTracksAtMost) {
  out.writer.moovInAdvance = true;
  for (int i = 0; i < 9; ++i) {
    MP4TrackDescription d = AudioDescription(kMp4a, 48000, 2, 16);
    ASSERT_EQ(MP4Writer_AddTrack(&out.writer, &d), 0) << i;
  }
  MP4TrackDescription tenth = AudioDescription(kMp4a, 48000, 2, 16);
  // The refused track must leave the list as it was, so the count stays at nine.
  EXPECT_EQ(MP4Writer_AddTrack(&out.writer, &tenth), E_UNEXPECTED);
  EXPECT_EQ(out.writer.tracks.size(), 9u);
}

}  // namespace
}  // namespace mp4test
