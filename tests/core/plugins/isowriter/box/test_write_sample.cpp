// The per-sample path: ownership, missing times, the broadcast rules, slots of
// a movie box reserved in advance, and the table and file it fills.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/plugins/isowriter/box/mp4_write_sample.h"
#include "core/plugins/isowriter/file/hugefile.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a unit that the writer takes over once WriteSample returns S_OK, which is why the tests
// do not free stored blocks. A length of 0 stands for a unit that came without one.
SampleBlock* NewBlock(const Bytes& payload, int64_t dts, int64_t pts, int64_t length = 0, uint32_t flags = 0) {
  SampleBlock* block = block_New(payload.size());
  std::memcpy(block->data, payload.data(), payload.size());
  block->dts = dts;
  block->pts = pts;
  block->length = length;
  block->flags = flags;
  return block;
}

struct WriteSampleTest : ::testing::Test {
  // Finish runs after the test body has ended, when the locals of the test are already gone.
  // Whatever the writer still points to at that moment must outlive the body or be detached first.
  ~WriteSampleTest() override { MP4Writer_Finish(&writer, false, false, false); }

  // One description serves video and audio alike: the frame rate matters to the first, the PCM
  // fields to the second, with 4 bytes per frame from two 16-bit channels. The local description
  // is freed here, while the returned track stays with the writer.
  MP4Track* AddTrack(MP4TrackKind kind, uint32_t fourcc) {
    MP4TrackDescription desc;
    MP4Track_Init(&desc, kind, fourcc);
    desc.sampleRate = 48000;
    desc.channels = 2;
    desc.bitsPerSample = 16;
    desc.blockAlign = 4;
    desc.frameRateNum = 25;
    desc.frameRateBase = 1;
    MP4Track* track = nullptr;
    EXPECT_EQ(MP4Writer_AddTrack(&writer, &desc, &track), S_OK);
    MP4Track_Free(&desc);
    return track;
  }
  void Begin(uint32_t muxMode) { ASSERT_EQ(MP4Writer_Begin(&writer, muxMode, false), S_OK); }

  MP4Writer writer;
};

TEST_F(WriteSampleTest, MissingBlockOrPayloadFailsAndLeavesTheBlockWithTheCaller) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* video = AddTrack(MP4TRACK_VIDEO, MP4_FOURCC('m', 'p', '4', 'v'));
  EXPECT_EQ(MP4Writer_WriteSample(&writer, video, nullptr, false), E_FAIL);
  SampleBlock* empty = block_New(4);
  uint8_t* payload = empty->data;
  // The payload pointer is taken out only for the call and put back afterwards, so that the block
  // is whole again when it is freed.
  empty->data = nullptr;
  EXPECT_EQ(MP4Writer_WriteSample(&writer, video, empty, false), E_FAIL);
  empty->data = payload;
  block_Free(empty);  // still ours
  EXPECT_EQ(video->entryCount, 0u);
}

TEST_F(WriteSampleTest, SamplesAreRecordedAtTheEndOfTheMediaData) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* video = AddTrack(MP4TRACK_VIDEO, MP4_FOURCC('m', 'p', '4', 'v'));
  // Positions are checked relative to this value, as Begin may already have moved the writer
  // forward.
  const uint64_t start = writer.pos;
  ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock(Bytes(100, 1), 0, 80000, 40000, MP4_SAMPLE_SYNC), false), S_OK);
  // Decoded second but presented first, at 0 against 80000. The track's duration must therefore be
  // a maximum over the samples and not follow the last one written.
  ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock(Bytes(30, 2), 40000, 0, 40000, MP4_SAMPLE_B), false), S_OK);
  ASSERT_EQ(video->entryCount, 2u);
  EXPECT_EQ(video->entries[0].pos, start);
  EXPECT_EQ(video->entries[1].pos, start + 100);
  EXPECT_EQ(video->entries[1].size, 30u);
  EXPECT_EQ(video->entries[0].cts, 80000);
  EXPECT_EQ(video->entries[1].flags, MP4_SAMPLE_B);
  EXPECT_EQ(writer.pos, start + 130);
  EXPECT_EQ(video->duration, 80000);  // the latest presentation time
  EXPECT_EQ(video->lastDts, 40000);
}

// Times and lengths are settled when the tables are built: a unit without a
// time continues the track by its usual step; audio lengths come from the frames.
TEST_F(WriteSampleTest, MissingTimesAndLengthsAreSettledWithTheTables) {
  Begin(MP4MUXTYPE_MP4);
  MP4Track* video = AddTrack(MP4TRACK_VIDEO, MP4_FOURCC('m', 'p', '4', 'v'));
  MP4Track* audio = AddTrack(MP4TRACK_AUDIO, MP4_FOURCC('m', 'p', '4', 'a'));
  for (int64_t dts : {0, 40000, 80000}) {
    ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock(Bytes(10, 0), dts, dts, 40000), false), S_OK);
  }
  // Neither time nor length is given. The unit lands one step of 40000 after the sample at 80000,
  // hence the 120000 below. At time scale 25000 a step of 40000 microseconds is 1000 ticks.
  ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock(Bytes(10, 0), kBlockNoTime, kBlockNoTime), false), S_OK);
  MP4Writer_BuildSampleTimes(&writer, video);
  EXPECT_EQ(video->entries[3].cts, 120000);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(video->entries[i].duration, 1000) << i;  // time scale 25000

  ASSERT_EQ(MP4Writer_WriteSample(&writer, audio, NewBlock(Bytes(10, 0), 0, 0, 21333), false), S_OK);
  ASSERT_EQ(MP4Writer_WriteSample(&writer, audio, NewBlock(Bytes(10, 0), 21333, 21333, 0), false), S_OK);
  // Arrives 21467 microseconds after the previous unit, which would be about 1030 ticks at 48000
  // Hz. The expected 1024 shows that such jitter does not reach the durations.
  ASSERT_EQ(MP4Writer_WriteSample(&writer, audio, NewBlock(Bytes(10, 0), 42800, 42800, 0), false), S_OK);
  MP4Writer_BuildSampleTimes(&writer, audio);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(audio->entries[i].duration, 1024) << i;
}

TEST_F(WriteSampleTest, BroadcastDropsSequenceEndsAndWrapsImxFrames) {
  Begin(MP4MUXTYPE_IMX);
  MP4Track* video = AddTrack(MP4TRACK_VIDEO, MP4_FOURCC('m', 'p', 'g', 'v'));
  // 30 Mbit/s selects the D-10 frame size of 150528 bytes, to which the 150000-byte picture below
  // is filled up.
  video->desc.bitrate = 30000000;
  // The unit holds nothing but a sequence end code. Dropping it counts as success, so the caller
  // sees S_OK although no entry is added.
  ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock({0, 0, 1, 0xB7}, 0, 0, 40000), false), S_OK);
  EXPECT_EQ(video->entryCount, 0u);
  ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock(Bytes(150000, 0x5A), 0, 0, 40000), false), S_OK);
  ASSERT_EQ(video->entryCount, 1u);
  EXPECT_EQ(video->entries[0].size, 150528u);
}

TEST_F(WriteSampleTest, BroadcastPcmIsStoredInSecondsAndTheRestAtTheEnd) {
  Begin(MP4MUXTYPE_XDCAM);
  MP4Track* audio = AddTrack(MP4TRACK_AUDIO, MP4_FOURCC('a', 'r', 'a', 'w'));
  for (int unit = 0; unit < 150; ++unit) {
    // 1920 bytes are 480 frames of 4 bytes, or 10 ms, so 100 units make the 192000 bytes of one
    // second.
    ASSERT_EQ(MP4Writer_WriteSample(&writer, audio, NewBlock(Bytes(1920, 0), unit * 10000LL, unit * 10000LL), false),
              S_OK);
    // Unit 99 completes the first second and adds the entry. The 50 units after it stay pending
    // and add none.
    ASSERT_EQ(audio->entryCount, unit < 99 ? 0u : 1u) << unit;
  }
  EXPECT_EQ(audio->entries[0].size, 192000u);
  EXPECT_EQ(audio->entries[0].duration, 1000000);
  ASSERT_NE(audio->pendingPcm, nullptr);
  SampleBlock* pending = audio->pendingPcm;
  // The track has to let go of the block before it is handed back as a sample, otherwise both
  // would hold it. The final true stores it although it is only half a second long.
  audio->pendingPcm = nullptr;
  ASSERT_EQ(MP4Writer_WriteSample(&writer, audio, pending, true), S_OK);
  ASSERT_EQ(audio->entryCount, 2u);
  EXPECT_EQ(audio->entries[1].size, 50u * 1920);
  EXPECT_EQ(audio->duration, 1500000);
}

TEST_F(WriteSampleTest, ReservedSlotsTakeThePayloadZeroFilledAndRefuseExtraSamples) {
  orvatest::TempDir dir("writesample");
  const std::string path = (dir / "slots.mov").string();
  hugefile file;
  ASSERT_TRUE(file.Open(path.c_str(), 3));
  writer.file = &file;
  // The state of a movie box reserved in advance is set up by hand here, without Begin.
  writer.moovInAdvance = true;
  MP4Track* video = AddTrack(MP4TRACK_VIDEO, MP4_FOURCC('m', 'p', 'g', 'v'));
  // Describes a slot of 150528 bytes while entryCount is still 0; the first sample written then
  // claims it.
  video->entries[0] = {0, 0, 1, 150528, 0, -1, MP4_SAMPLE_SYNC, 0};
  video->reservedCount = 1;
  writer.reservedDataStart = 64;
  MP4Writer_SetMuxMode(&writer, MP4MUXTYPE_XDCAM);

  // 50000 bytes go into the slot of 150528, leaving 100528 to be filled with zeros.
  ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock(Bytes(50000, 0x77), 0, 0, 40000), false), S_OK);
  EXPECT_FALSE(writer.reservationFull);
  // Past the reservation: refused and told, so the recording cannot stop unseen.
  ASSERT_EQ(MP4Writer_WriteSample(&writer, video, NewBlock(Bytes(50000, 0x66), 40000, 40000, 40000), false), E_FAIL);
  EXPECT_TRUE(writer.reservationFull);
  EXPECT_EQ(video->entryCount, 1u);
  // Detached because the file is a local and is destroyed before the fixture calls Finish. Closing
  // it comes before the content is read back by path.
  writer.file = nullptr;
  ASSERT_TRUE(file.Close());

  // Asks for more than one slot holds, so bytes written by the refused second sample would show up
  // in the size.
  const Bytes slot = e2e::ReadBytes(path, 64, 200000);
  ASSERT_EQ(slot.size(), 150528u);  // the slot ends the file: nothing of the second sample
  EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 50000), Bytes(50000, 0x77));
  EXPECT_EQ(Bytes(slot.begin() + 50000, slot.end()), Bytes(100528, 0));
}

}  // namespace
