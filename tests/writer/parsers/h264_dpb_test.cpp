/*
 * Feeds made-up H.264 access units to the DPB and checks the order, times and frame types of the
 * packets that come out, then checks the picture order count by itself. Params and Picture build
 * the input, Put feeds it and Take drains what may leave. Units come out in decoding order; what
 * the tests watch is when they leave and which decode and presentation times they carry. Most
 * expectations follow from 25 frames a second: a frame lasts 40 ms and advances the order count by
 * 2, a field lasts 20 ms and advances it by 1.
 */
#include "writer/parsers/h264_dpb.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>

#include "codecs/h264_picture_order.h"

namespace {

constexpr LONGLONG kNone = BS::kNoTime;

// A copy of the fields the tests compare, as Take frees the packet itself.
struct Released {
  LONGLONG dts;
  LONGLONG pts;
  LONG frameType;
  LONGLONG positionTime;
};

// A negative reorderDepth leaves the bitstream restriction off, so the stream says nothing about
// its reordering. The 8 bits of order count lsb wrap at 256.
std::shared_ptr<const H264ParameterSets> Params(int profile, int reorderDepth, int frameMbsOnly = 1) {
  auto params = std::make_shared<H264ParameterSets>();
  params->sps.profile_idc = profile;
  params->sps.log2_max_pic_order_cnt_lsb = 8;
  params->sps.frame_mbs_only_flag = frameMbsOnly;
  params->sps.num_ref_frames = 4;
  params->sps.bitstream_restriction_flag = reorderDepth >= 0;
  params->sps.max_num_reorder_frames = reorderDepth;
  params->hasSps = params->hasPps = true;
  params->frameRate = 25.0;
  return params;
}

struct PictureFields {
  int sliceType;
  int pocLsb;
  LONGLONG time = kNone;
  int field = -1;  // -1 frame, 0 top field, 1 bottom field
  LONG size = 100;
};

std::unique_ptr<H264AccessUnit> Picture(std::shared_ptr<const H264ParameterSets> params, const PictureFields& fields) {
  auto unit = std::make_unique<H264AccessUnit>();
  unit->params = std::move(params);
  unit->time = fields.time;
  unit->num_of_slices = 1;
  unit->first_slice.slice_type = fields.sliceType;
  unit->first_slice.pic_order_cnt_lsb = fields.pocLsb;
  unit->first_slice.idr = fields.sliceType == kSliceI && fields.pocLsb == 0;
  unit->first_slice.nal_ref_idc = fields.sliceType == kSliceB ? 0 : 1;
  unit->first_slice.field_pic_flag = fields.field >= 0;
  unit->first_slice.bottom_field_flag = fields.field == 1;
  unit->data.reset(BS::NewMediaPacket(fields.size, kNone, kNone, kNone));
  unit->data->duration_seconds = fields.field >= 0 ? 0.02 : 0.04;
  return unit;
}

// A unit without parameter sets or slices, told apart by its packet's marker.
std::unique_ptr<H264AccessUnit> Configuration(LONGLONG time) {
  auto unit = std::make_unique<H264AccessUnit>();
  unit->time = time;
  unit->data.reset(BS::NewMediaPacket(20, kNone, kNone, kNone));
  unit->data->marker = 1;
  return unit;
}

// With final false, only units whose place is settled leave; with true, the held ones are flushed
// too. The caller owns each packet it gets, hence the free.
std::vector<Released> Take(H264AdvancedDPB& dpb, bool final) {
  std::vector<Released> released;
  while (BS::MediaPacket* packet = dpb.GetAccessUnit(final)) {
    released.push_back({packet->dts, packet->pts, packet->frame_type, packet->position_time});
    BS::FreeMediaPacket(packet);
  }
  return released;
}

void Put(H264AdvancedDPB& dpb, std::shared_ptr<const H264ParameterSets> params,
         std::initializer_list<PictureFields> pictures) {
  for (const PictureFields& fields : pictures) dpb.PutAccessUnit(Picture(params, fields));
}

// Decode times must rise strictly, and no picture may be shown before it is decoded. Starting from
// -1 also demands that the first decode time is not negative.
void ExpectValidTimes(const std::vector<Released>& released) {
  LONGLONG last = -1;
  for (const Released& unit : released) {
    EXPECT_GT(unit.dts, last);
    EXPECT_GE(unit.pts, unit.dts);
    last = unit.dts;
  }
}

TEST(H264AdvancedDPBTest, BaselineUnitsLeaveAtOnceWithTheirInputTimes) {
  H264AdvancedDPB dpb;
  const auto baseline = Params(66, -1);
  for (LONGLONG time : {1000, 1040, 1080}) {
    // time / 20 gives the lsbs 50, 52 and 54, two steps for each 40 ms frame.
    dpb.PutAccessUnit(Picture(baseline, {kSliceP, static_cast<int>(time / 20) % 256, time}));
    const auto released = Take(dpb, false);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].dts, time);
    EXPECT_EQ(released[0].pts, time);
    EXPECT_EQ(released[0].frameType, BS::kFrameP);
  }
}

// Decode order I P B B with a time only on I (T), reorder depth 1, d = 40 ms.
TEST(H264AdvancedDPBTest, ReorderedPicturesGetTheirDisplayTimes) {
  H264AdvancedDPB dpb;
  const auto main = Params(77, 1);
  const LONGLONG t = 1000;
  // Shown in lsb order 0, 2, 4, 6, 12, at 20 ms a step: lsb 6 is shown at t + 120 and lsb 12 at t
  // + 240.
  Put(dpb, main, {{kSliceI, 0, t}, {kSliceP, 6}, {kSliceB, 2}, {kSliceB, 4}, {kSliceP, 12}});
  const auto released = Take(dpb, true);
  ASSERT_EQ(released.size(), 5u);
  EXPECT_EQ(released[0].pts, t);
  // Decoding starts one frame early, at 960, for the reorder depth of 1. The first B picture,
  // third in decoding order, is then decoded at 1040, just when it is shown.
  EXPECT_EQ(released[0].dts, t - 40);
  EXPECT_EQ(released[0].frameType, BS::kFrameSync);
  EXPECT_EQ(released[1].dts, t);
  EXPECT_EQ(released[1].pts, t + 120);
  EXPECT_EQ(released[2].dts, t + 40);
  EXPECT_EQ(released[2].pts, t + 40);
  EXPECT_EQ(released[2].frameType, BS::kFrameB);
  EXPECT_EQ(released[3].dts, t + 80);
  EXPECT_EQ(released[3].pts, t + 80);
  EXPECT_EQ(released[4].pts, t + 240);
}

// Decode order I0 P4 B2 b1 b3 (a B pyramid, reorder depth 2) from time 0:
// with input times on every picture and with a time on the first only.
TEST(H264AdvancedDPBTest, BPyramidKeepsDecodeTimesBelowPresentationTimes) {
  for (bool timed : {true, false}) {
    H264AdvancedDPB dpb;
    const auto main = Params(77, 2);
    const int order[] = {0, 4, 2, 1, 3, 8, 6, 5, 7};
    for (int i = 0; i < 9; ++i) {
      // Multiples of 4 are P pictures and the rest B, so 2 and 6 are the middle of each pyramid.
      const int sliceType = order[i] == 0 ? kSliceI : order[i] % 4 == 0 ? kSliceP : kSliceB;
      const LONGLONG time = timed || i == 0 ? order[i] * 40 : kNone;
      dpb.PutAccessUnit(Picture(main, {sliceType, order[i] * 2, time}));
    }
    const auto released = Take(dpb, true);
    ASSERT_EQ(released.size(), 9u);
    ExpectValidTimes(released);
    // Decoding starts at 0 and not two frames earlier at -80. Picture 1 is fourth in decoding
    // order and shown at 40, so the first four decode times have to fit between 0 and 40 instead
    // of lying 40 ms apart.
    EXPECT_EQ(released.front().dts, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(released[i].pts, order[i] * 40) << i;
  }
}

TEST(H264AdvancedDPBTest, UnitsWaitUntilTheirPlaceIsKnown) {
  H264AdvancedDPB dpb;
  const auto main = Params(77, 2);
  // Two pictures at a reorder depth of 2 release nothing; the third lets one go, and the final
  // call flushes the other two.
  Put(dpb, main, {{kSliceI, 0, 0}, {kSliceP, 8}});
  EXPECT_TRUE(Take(dpb, false).empty());
  Put(dpb, main, {{kSliceB, 4}});
  EXPECT_EQ(Take(dpb, false).size(), 1u);
  EXPECT_EQ(Take(dpb, true).size(), 2u);
}

// The parameter sets sent as configuration took the chunk's time: the picture
// after them gets it, and they leave with the picture's decode time.
TEST(H264AdvancedDPBTest, ConfigurationUnitTakesTheNextPicturesTimes) {
  H264AdvancedDPB dpb;
  dpb.PutAccessUnit(Configuration(500));
  // This picture has no time of its own, so the 500 it leaves with can only come from the
  // configuration unit.
  Put(dpb, Params(66, -1), {{kSliceI, 0}});
  const auto released = Take(dpb, false);
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[0].frameType, BS::kFrameUnknown);
  EXPECT_EQ(released[0].dts, 500);
  EXPECT_EQ(released[0].pts, 500);
  EXPECT_EQ(released[1].pts, 500);
}

// Field pairs: six fields of I P B frames; each field lasts 20 ms.
TEST(H264AdvancedDPBTest, FieldPicturesFollowTheirFieldOrder) {
  H264AdvancedDPB dpb;
  const auto fields = Params(77, 1, 0);
  // The last two values are the input time and the field: 0 top, 1 bottom. Only the first field
  // has a time.
  Put(dpb, fields, {{kSliceI, 0, 0, 0}, {kSliceP, 1, kNone, 1}, {kSliceP, 4, kNone, 0}});
  EXPECT_TRUE(Take(dpb, false).empty()) << "fields wait for twice the reorder depth";
  Put(dpb, fields, {{kSliceP, 5, kNone, 1}, {kSliceB, 2, kNone, 0}, {kSliceB, 3, kNone, 1}});
  const auto released = Take(dpb, true);
  ASSERT_EQ(released.size(), 6u);
  ExpectValidTimes(released);
  // In decoding order, each lsb times 20 ms: the lsbs 0, 1, 4, 5, 2, 3 give these times.
  const LONGLONG expected[] = {0, 20, 80, 100, 40, 60};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(released[i].pts, expected[i]) << i;
}

TEST(H264AdvancedDPBTest, WithoutReorderingTimesFollowDecodingOrder) {
  H264AdvancedDPB dpb;
  // Turns reordering off: the lsbs 0, 6, 2 no longer matter, both times run 0, 40, 80, and all
  // three units leave without a final call.
  dpb.Reset(false);
  Put(dpb, Params(77, 1), {{kSliceI, 0, 0}, {kSliceP, 6}, {kSliceB, 2}});
  const auto released = Take(dpb, false);
  ASSERT_EQ(released.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(released[i].dts, i * 40);
    EXPECT_EQ(released[i].pts, i * 40);
  }
}

// The position clock starts at -1 s and runs at 1 Mbit/s.
TEST(H264AdvancedDPBTest, PositionTimesFollowTheBytes) {
  H264AdvancedDPB dpb;
  Put(dpb, Params(66, -1), {{kSliceI, 0, 0, -1, 12500}, {kSliceP, 2, 40}});
  const auto released = Take(dpb, false);
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[0].positionTime, -1000);
  // The first packet's 12500 bytes are 100000 bits, or 100 ms at that rate: -1000 + 100 = -900.
  EXPECT_EQ(released[1].positionTime, -900);
  Put(dpb, Params(66, -1), {{kSliceP, 4, 80}});
  // Reset drops the picture still held, so even a final Take finds nothing, and it puts the
  // position clock back to its start.
  dpb.Reset(true);
  EXPECT_TRUE(Take(dpb, true).empty());
  Put(dpb, Params(66, -1), {{kSliceI, 0, 0}});
  EXPECT_EQ(Take(dpb, false).at(0).positionTime, -1000);
}

struct OrderStep {
  int frameNum;
  int pocLsb;
  int nalRefIdc;
  int64_t expected;
};

// Makes one slice header from the step. The order object remembers earlier pictures, so the steps
// must run in sequence on the same one.
int64_t RunOrder(H264PictureOrder& order, const H264SPS& sps, const OrderStep& step, bool idr) {
  H264SliceHeader slice;
  slice.idr = idr;
  slice.frame_num = step.frameNum;
  slice.pic_order_cnt_lsb = step.pocLsb;
  slice.nal_ref_idc = step.nalRefIdc;
  return order.Next(sps, slice);
}

TEST(H264PictureOrderTest, FollowsLsbWrapAroundAndFrameNumbers) {
  H264SPS lsb;
  lsb.log2_max_pic_order_cnt_lsb = 4;  // the lsb wraps at 16
  // From 12 to 2 the lsb falls by more than half of 16, so it wrapped: 16 + 2 = 18. The 14 lies
  // nearer below 18 than above it and stays 14. That picture is no reference, so 8 is still
  // measured from 18 and gives 24.
  const OrderStep lsbSteps[] = {{0, 0, 1, 0},  {1, 6, 1, 6},   {2, 12, 1, 12},
                                {3, 2, 1, 18}, {4, 14, 0, 14}, {4, 8, 1, 24}};
  H264SPS frameNum;
  frameNum.pic_order_cnt_type = 2;
  frameNum.log2_max_frame_num = 4;  // frame_num wraps at 16
  // Type 2 ignores the lsb: a reference picture counts twice its unwrapped frame number, any other
  // one less. After 15, frame 0 is number 16 and gives 32; the next, not a reference, gives 2 * 17
  // - 1 = 33.
  const OrderStep frameNumSteps[] = {{0, 0, 1, 0}, {1, 0, 1, 2}, {15, 0, 1, 30}, {0, 0, 1, 32}, {1, 0, 0, 33}};
  struct Case {
    const H264SPS& sps;
    std::span<const OrderStep> steps;
  };
  for (const Case& c : {Case{lsb, lsbSteps}, Case{frameNum, frameNumSteps}}) {
    // Each case needs a fresh order object, and its first step is the IDR picture that starts the
    // count.
    H264PictureOrder order;
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(RunOrder(order, c.sps, c.steps[i], i == 0), c.steps[i].expected) << i;
  }
}

}  // namespace
