// The timecode track record and its "tmcd" entry; the "amf0" entry.
#include <gtest/gtest.h>

#include "core/plugins/isowriter/box/mp4_timecode.h"
#include "core/plugins/isowriter/box/mp4_timed_metadata.h"
#include "tests/core/plugins/isowriter/box/entry_bytes.h"

namespace {

using namespace entrytest;

// Spells out the expected entry: 34 bytes with big-endian fields, made of size, type, six zero
// bytes, data reference index 1, four zero bytes, flags, time scale, frame duration, frames per
// second and a closing zero. Only the low byte of the flags and the low 16 bits of the frame
// duration are carried, so a case must stay within these ranges.
Bytes TmcdEntry(uint32_t timescale, uint32_t frameDuration, uint32_t flags, uint8_t frames) {
  return {0, 0, 0, 34, 't', 'm', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
          static_cast<uint8_t>(flags), static_cast<uint8_t>(timescale >> 24), static_cast<uint8_t>(timescale >> 16),
          static_cast<uint8_t>(timescale >> 8), static_cast<uint8_t>(timescale), 0, 0,
          static_cast<uint8_t>(frameDuration >> 8), static_cast<uint8_t>(frameDuration), frames, 0};
}

TEST(TimecodeEntry, RateDropFrameAndFramesFollowVideoOrTheGivenTimecode) {
  // The given timecode changes only the flag and the frame count, while time scale and frame
  // duration stay those of the video. 2997/100 gives 29.97, which rounds up to 30 frames and sets
  // the drop-frame flag. A given rate of 300 is not used, so the count stays at the video's 30,
  // yet the given drop-frame value of 0 still clears the flag. Without video the frame duration
  // becomes 1 and the count 25.
  const struct {
    const char* name;
    uint32_t timescale;
    uint32_t frameDuration;
    uint32_t override;
    uint32_t rate;
    uint32_t dropFrame;
    Bytes entry;
  } cases[] = {
      {"25 fps", 25, 1, 0, 0, 0, TmcdEntry(25, 1, 0, 25)},
      {"29.97 fps", 2997, 100, 0, 0, 0, TmcdEntry(2997, 100, 1, 30)},
      {"given 30 drop frame", 25, 1, 1, 30, 1, TmcdEntry(25, 1, 1, 30)},
      {"given rate out of range", 2997, 100, 1, 300, 0, TmcdEntry(2997, 100, 0, 30)},
      {"no video", 0, 0, 0, 0, 0, TmcdEntry(0, 1, 0, 25)},
  };
  for (const auto& c : cases) {
    MP4Writer writer;
    writer.timecodeOverride = c.override;
    writer.timecodeRate = c.rate;
    writer.timecodeDropFrame = c.dropFrame;
    MP4TrackDescription desc;
    desc.tcTimescale = c.timescale;
    desc.tcFrameDuration = c.frameDuration;
    EXPECT_EQ(Take(MP4Writer_TimecodeEntry(&writer, &desc)), c.entry) << c.name;
  }
}

TEST(TimecodeTrack, RefersToTheFirstTracksPictureRateAndTimes) {
  MP4Writer writer;
  // Set before the track is created, because the track's single entry takes its file position from
  // here.
  writer.timecodeSamplePos = 123456;
  MP4Track video;
  video.desc.kind = MP4TRACK_VIDEO;
  video.desc.width = 1920;
  video.desc.height = 1080;
  video.desc.frameRateNum = 2997;
  video.desc.frameRateBase = 100;
  video.dtsStart = -40000;
  video.duration = 10000000;
  video.lastDts = 9960000;

  MP4Track* timecode = MP4Writer_CreateTimecodeTrack(&writer, 3, &video);
  ASSERT_NE(timecode, nullptr);
  EXPECT_EQ(timecode->desc.kind, MP4TRACK_TIMECODE);
  EXPECT_EQ(timecode->desc.fourcc, MP4_FOURCC('t', 'm', 'c', 'd'));
  EXPECT_EQ(timecode->trackId, 3);
  EXPECT_EQ(timecode->desc.tcWidth, 1920u);
  EXPECT_EQ(timecode->desc.tcHeight, 1080u);
  EXPECT_EQ(timecode->desc.tcTimescale, 2997u);
  EXPECT_EQ(timecode->desc.tcFrameDuration, 100u);
  EXPECT_EQ(timecode->dtsStart, -40000);
  EXPECT_EQ(timecode->lastDts, 9960000);
  // One sample of 4 bytes stands for the whole recording, so its duration is that of the video
  // track and not of one frame.
  ASSERT_EQ(timecode->entryCount, 1u);
  EXPECT_EQ(timecode->entryCapacity, 10u);
  const MP4Entry& entry = timecode->entries[0];
  EXPECT_EQ(entry.pos, 123456u);
  EXPECT_EQ(entry.duration, 10000000);
  EXPECT_EQ(entry.size, 4u);
  EXPECT_EQ(entry.temporalReference, -1);
  MP4Writer_FreeTimecodeTrack(timecode);

  MP4Track audio;
  audio.desc.kind = MP4TRACK_AUDIO;
  audio.desc.sampleRate = 48000;
  // An audio track has no picture rate or size to hand on; its 48000 Hz must not end up as the
  // time scale.
  timecode = MP4Writer_CreateTimecodeTrack(&writer, 2, &audio);
  ASSERT_NE(timecode, nullptr);
  EXPECT_EQ(timecode->desc.tcTimescale, 0u);
  EXPECT_EQ(timecode->desc.tcWidth, 0u);
  MP4Writer_FreeTimecodeTrack(timecode);
}

TEST(TimedMetadataEntry, IsTheBareSixteenByteEntry) {
  // Size, type, six zero bytes and data reference index 1 add up to the 16 bytes; no field follows
  // them.
  EXPECT_EQ(Take(MP4Writer_AMF0Entry()), (Bytes{0, 0, 0, 16, 'a', 'm', 'f', '0', 0, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace
