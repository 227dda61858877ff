// Broadcast PCM gathered into one-second samples.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/plugins/isowriter/box/mp4_pcm_regroup.h"

namespace {

constexpr size_t kSecond = 192000;  // 48000 Hz, 16-bit stereo

// Sample rate and block alignment are all the regrouping gets to work out the size of one second:
// 48000 * 4 = 192000 bytes.
struct PcmRegroupTest : ::testing::Test {
  PcmRegroupTest() {
    track.desc.sampleRate = 48000;
    track.desc.blockAlign = 4;
  }
  // Frees what a test leaves pending; the tests free only the blocks handed back to them. The
  // pointer is null when nothing is left.
  ~PcmRegroupTest() override { block_Free(track.pendingPcm); }

  // A unit whose bytes count up from `firstByte`, timed at `pts` microseconds.
  SampleBlock* Unit(size_t size, int64_t pts, uint8_t firstByte = 0) {
    SampleBlock* block = block_New(size);
    for (size_t i = 0; i < size; ++i) block->data[i] = static_cast<uint8_t>(firstByte + i);
    block->pts = block->dts = pts;
    return block;
  }

  MP4Track track;
};

TEST_F(PcmRegroupTest, UnitsAreHeldBackUntilOneSecondIsPending) {
  SampleBlock* stored = nullptr;
  int units = 0;
  while (stored == nullptr) {
    // Ends the loop with a failure if no block has come out after 100 units.
    ASSERT_LT(units, 100);
    // Each unit starts its bytes where the previous one stopped, modulo 256, so the joined second
    // must read as one unbroken count.
    stored = MP4Writer_RegroupPcm(&track, Unit(1920, units * 10000LL, static_cast<uint8_t>(units * 1920)));
    ++units;
  }
  EXPECT_EQ(units, 100);
  EXPECT_EQ(stored->size, kSecond);
  EXPECT_EQ(stored->pts, 0);
  EXPECT_EQ(stored->length, 1000000);
  for (size_t i = 0; i < stored->size; ++i) ASSERT_EQ(stored->data[i], static_cast<uint8_t>(i)) << i;
  EXPECT_EQ(track.pendingPcm, nullptr);
  block_Free(stored);
}

TEST_F(PcmRegroupTest, BytesBeyondTheSecondStayPendingWithTheirOwnTimes) {
  // 191000 bytes are pending after this, so the next unit gives 1000 bytes to the second and keeps
  // 2000.
  ASSERT_EQ(MP4Writer_RegroupPcm(&track, Unit(kSecond - 1000, 5000000)), nullptr);
  SampleBlock* stored = MP4Writer_RegroupPcm(&track, Unit(3000, 6000000, 7));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->size, kSecond);
  // The first byte of the second unit, directly behind the 191000 pending ones.
  EXPECT_EQ(stored->data[kSecond - 1000], 7);
  block_Free(stored);

  const SampleBlock* rest = track.pendingPcm;
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->size, 2000u);
  EXPECT_EQ(rest->data[0], static_cast<uint8_t>(7 + 1000));
  // 1000 bytes after the unit's start: 1000 / 192000 s later.
  EXPECT_EQ(rest->pts, 6000000 + 5208);
  EXPECT_EQ(rest->dts, 6000000 + 5208);
  // Worked out from the bytes left and cut to whole microseconds: 2000 / 192000 s is 10416.67.
  EXPECT_EQ(rest->length, 10416);
}

TEST_F(PcmRegroupTest, WholeSecondsPassAndEmptyUnitsAreDropped) {
  SampleBlock* twoSeconds = Unit(2 * kSecond, 0);
  // With nothing pending, a unit of exactly two seconds comes back as the same block, neither
  // split nor copied.
  EXPECT_EQ(MP4Writer_RegroupPcm(&track, twoSeconds), twoSeconds);
  block_Free(twoSeconds);
  // The empty unit is consumed: nothing is returned and nothing becomes pending.
  EXPECT_EQ(MP4Writer_RegroupPcm(&track, Unit(0, 0)), nullptr);
  EXPECT_EQ(track.pendingPcm, nullptr);

  // A unit of a second and a half stores the second and keeps the half.
  SampleBlock* stored = MP4Writer_RegroupPcm(&track, Unit(kSecond + kSecond / 2, 0));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->size, kSecond);
  EXPECT_EQ(stored->length, 1000000);
  ASSERT_NE(track.pendingPcm, nullptr);
  EXPECT_EQ(track.pendingPcm->size, kSecond / 2);
  // The kept half starts where the stored second ends.
  EXPECT_EQ(track.pendingPcm->pts, 1000000);
  block_Free(stored);
}

}  // namespace
