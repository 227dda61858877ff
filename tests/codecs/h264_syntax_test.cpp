#include "codecs/h264_syntax.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/bit_writer.h"
#include "codecs/h264_nal_types.h"
#include "codecs/h264_picture_order.h"
#include "codecs/h264_slice_patch.h"
#include "codecs/h264_start_code.h"
#include "support/parsers/h264_test_stream.h"

namespace parsertest {
namespace {

int Type(const Bytes& nal) { return nal.at(0) & 0x1F; }

// The NAL units of an Annex B stream, without start codes.
std::vector<Bytes> SplitNals(const Bytes& stream) {
  std::vector<Bytes> nals;
  int length = 0;
  int start = FindStartCode(stream.data(), 0, static_cast<int>(stream.size()), &length);
  while (start >= 0) {
    const int payload = start + length;
    int nextLength = 0;
    const int next = FindStartCode(stream.data(), payload, static_cast<int>(stream.size()), &nextLength);
    nals.emplace_back(stream.begin() + payload, next < 0 ? stream.end() : stream.begin() + next);
    start = next;
    length = nextLength;
  }
  return nals;
}

TEST(H264StartCodeTest, FindsThreeAndFourByteStartCodes) {
  const Bytes data = {9, 0, 0, 1, 7, 0, 0, 0, 1, 8, 0, 0};
  int length = 0;
  EXPECT_EQ(FindStartCode(data.data(), 0, static_cast<int>(data.size()), &length), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(FindStartCode(data.data(), 2, static_cast<int>(data.size()), &length), 5);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(FindStartCode(data.data(), 6, static_cast<int>(data.size()), &length), 6);
  EXPECT_EQ(length, 3);  // the zero before `from` does not count
  EXPECT_EQ(FindStartCode(data.data(), 7, static_cast<int>(data.size()), &length), -1);
  EXPECT_EQ(FindStartCode(data.data(), 0, 3, &length), -1);  // 00 00 01 must lie wholly inside
}

// Places `code` at every offset of `filler` (after a byte that is no zero):
// found there from before it and from its start, and not when it is cut off.
void ExpectFoundAtEveryOffset(const Bytes& filler, const Bytes& code) {
  const int size = static_cast<int>(filler.size());
  const int codeSize = static_cast<int>(code.size());
  for (int position = 1; position + codeSize <= size; ++position) {
    Bytes data = filler;
    data[position - 1] = 7;
    std::copy(code.begin(), code.end(), data.begin() + position);
    for (const int from : {0, position - 1, position}) {
      SCOPED_TRACE(testing::Message() << "code of " << codeSize << " at " << position << " from " << from);
      int length = 0;
      EXPECT_EQ(FindStartCode(data.data(), from, size, &length), position);
      EXPECT_EQ(length, codeSize);
    }
    int length = 0;
    EXPECT_EQ(FindStartCode(data.data(), 0, position + codeSize - 1, &length), -1);
  }
}

// The search looks at many positions at once: start codes are found at every
// offset of a long buffer between near misses (lone zeros and ones, or also
// 00 00 03), and none is made up.
TEST(H264StartCodeTest, FindsStartCodesAtEveryOffset) {
  const Bytes patterns[] = {{0, 1, 7, 1, 0x80}, {0, 1, 7, 0, 0, 3, 1, 0x80}};
  for (const Bytes& pattern : patterns) {
    SCOPED_TRACE(testing::Message() << "filler pattern of " << pattern.size());
    Bytes filler(200);
    for (size_t i = 0; i < filler.size(); ++i) filler[i] = pattern[i % pattern.size()];
    int length = 0;
    EXPECT_EQ(FindStartCode(filler.data(), 0, static_cast<int>(filler.size()), &length), -1);
    ExpectFoundAtEveryOffset(filler, {0, 0, 1});
    ExpectFoundAtEveryOffset(filler, {0, 0, 0, 1});
  }
}

struct Encoding {
  const char* name;
  const char* options;
};

void PrintTo(const Encoding& encoding, std::ostream* os) { *os << encoding.name; }

class H264StreamSyntaxTest : public testing::TestWithParam<Encoding> {
 protected:
  orvatest::TempDir dir_{"orva-h264-syntax"};
};

// Every parameter set and slice header libx264 writes reads in full, and a
// slice rewritten without a change of qp comes out byte for byte the same.
TEST_P(H264StreamSyntaxTest, ReadsAndRewritesEveryNalUnit) {
  const auto nals = SplitNals(Concatenate(MakeH264Units(dir_, "stream", GetParam().options)));
  H264SPS sps;
  H264PPS pps;
  int slices = 0;
  for (const Bytes& nal : nals) {
    const int size = static_cast<int>(nal.size());
    if (Type(nal) == 7) {
      ASSERT_EQ(H264ReadSPS(nal.data(), size, &sps), 0);
      EXPECT_EQ(sps.pic_width_in_mbs, 20);
      ASSERT_EQ(sps.timing_info_present_flag, 1);
      EXPECT_DOUBLE_EQ(sps.time_scale / 2.0 / sps.num_units_in_tick, 25.0);
    } else if (Type(nal) == 8) {
      ASSERT_EQ(H264ReadPPS(nal.data(), size, sps, &pps), 0);
    } else if (Type(nal) == 1 || Type(nal) == 5) {
      H264SliceHeader header;
      ASSERT_EQ(H264ReadSliceHeader(nal.data(), size, sps, pps, &header), 0) << "slice " << slices;
      EXPECT_EQ(header.idr, Type(nal) == 5);
      Bytes patched(nal.size() + 64);
      int written = 0;
      ASSERT_EQ(
          PatchSliceHeader(nal.data(), size, sps, pps, 0, patched.data(), static_cast<int>(patched.size()), &written),
          0);
      patched.resize(written);
      EXPECT_EQ(patched, nal) << "slice " << slices;
      ++slices;
    }
  }
  EXPECT_EQ(slices, 50);
}

INSTANTIATE_TEST_SUITE_P(X264, H264StreamSyntaxTest,
                         testing::Values(Encoding{"Baseline", "-profile:v baseline -g 25"},
                                         Encoding{"MainWithBPyramid", "-profile:v main -bf 3 -g 25"},
                                         Encoding{"Interlaced",
                                                  "-flags +ildct+ilme -x264opts interlaced=1 -bf 2 -g 25"}),
                         [](const testing::TestParamInfo<Encoding>& info) { return std::string(info.param.name); });

TEST(H264SyntaxTest, ReadsWhatTheTestStreamWrites) {
  const Bytes spsNal = MakeSps({.profile = 66, .numUnitsInTick = 1001, .timeScale = 60000, .maxNumReorderFrames = 0});
  H264SPS sps;
  ASSERT_EQ(H264ReadSPS(spsNal.data(), static_cast<int>(spsNal.size()), &sps), 0);
  EXPECT_EQ(sps.profile_idc, 66);
  EXPECT_EQ(sps.constraint_set0_flag, 1);
  EXPECT_EQ(sps.level_idc, 30);
  EXPECT_EQ(sps.log2_max_frame_num, 4);
  EXPECT_EQ(sps.log2_max_pic_order_cnt_lsb, 8);
  EXPECT_EQ(sps.num_units_in_tick, 1001u);
  EXPECT_EQ(sps.time_scale, 60000u);
  EXPECT_EQ(sps.bitstream_restriction_flag, 1);
  EXPECT_EQ(H264ReorderDepth(sps), 0);

  const Bytes ppsNal = MakePps({.picInitQp = 30, .cabac = true});
  H264PPS pps;
  ASSERT_EQ(H264ReadPPS(ppsNal.data(), static_cast<int>(ppsNal.size()), sps, &pps), 0);
  EXPECT_EQ(pps.pic_init_qp, 30);
  EXPECT_EQ(pps.entropy_coding_mode_flag, 1);
  EXPECT_EQ(pps.deblocking_filter_control_present_flag, 1);

  const Bytes sliceNal = MakeSlice({.nalType = 1,
                                    .nalRefIdc = 0,
                                    .sliceType = 1,
                                    .firstMb = 7,
                                    .frameNum = 3,
                                    .pocLsb = 200,
                                    .qpDelta = -5,
                                    .alphaDiv2 = -2},
                                   {.picInitQp = 30, .cabac = true});
  H264SliceHeader header;
  ASSERT_EQ(H264ReadSliceHeader(sliceNal.data(), static_cast<int>(sliceNal.size()), sps, pps, &header), 0);
  EXPECT_EQ(header.slice_type, kSliceB);
  EXPECT_EQ(header.first_mb_in_slice, 7);
  EXPECT_EQ(header.frame_num, 3);
  EXPECT_EQ(header.pic_order_cnt_lsb, 200);
  EXPECT_EQ(header.slice_qp_delta, -5);
  EXPECT_EQ(header.slice_alpha_c0_offset, -4);
  EXPECT_EQ(header.nal_ref_idc, 0);
  EXPECT_EQ(H264ReadFirstMbInSlice(sliceNal.data(), static_cast<int>(sliceNal.size())), 7);
}

// The rewritten slice equals the slice written with the raised
// slice_qp_delta: header fields, alignment and data all in place.
TEST(H264SyntaxTest, PatchRaisesSliceQpDelta) {
  const Bytes spsNal = MakeSps();
  H264SPS sps;
  ASSERT_EQ(H264ReadSPS(spsNal.data(), static_cast<int>(spsNal.size()), &sps), 0);
  for (bool cabac : {false, true}) {
    for (int sliceType : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "cabac " << cabac << " slice type " << sliceType);
      const PpsFields ppsFields{.picInitQp = 30, .cabac = cabac};
      const Bytes ppsNal = MakePps(ppsFields);
      H264PPS pps;
      ASSERT_EQ(H264ReadPPS(ppsNal.data(), static_cast<int>(ppsNal.size()), sps, &pps), 0);
      SliceFields fields{.nalType = 1, .sliceType = sliceType, .firstMb = 3, .pocLsb = 6, .qpDelta = -2};
      const Bytes slice = MakeSlice(fields, ppsFields, 300);
      fields.qpDelta += 4;
      const Bytes expected = MakeSlice(fields, ppsFields, 300);
      Bytes patched(slice.size() + 64);
      int written = 0;
      ASSERT_EQ(PatchSliceHeader(slice.data(), static_cast<int>(slice.size()), sps, pps, 4, patched.data(),
                                 static_cast<int>(patched.size()), &written),
                0);
      patched.resize(written);
      EXPECT_EQ(patched, expected);
    }
  }
}

TEST(H264SyntaxTest, DamagedSyntaxIsRefused) {
  const Bytes spsNal = MakeSps();
  const Bytes ppsNal = MakePps();
  H264SPS sps;
  H264PPS pps;
  ASSERT_EQ(H264ReadSPS(spsNal.data(), static_cast<int>(spsNal.size()), &sps), 0);
  ASSERT_EQ(H264ReadPPS(ppsNal.data(), static_cast<int>(ppsNal.size()), sps, &pps), 0);
  EXPECT_EQ(H264ReadSPS(spsNal.data(), static_cast<int>(spsNal.size()) / 2, &sps), 1);
  EXPECT_EQ(H264ReadPPS(ppsNal.data(), 2, sps, &pps), 1);
  EXPECT_EQ(H264ReadSPS(nullptr, 10, &sps), 1);

  // Deblocking offsets (div2) outside -6..6, also ones whose double overflows,
  // and a slice_qp_delta at the 32-bit limit, read and rewritten.
  for (const SliceFields& fields :
       {SliceFields{.alphaDiv2 = 7}, SliceFields{.alphaDiv2 = 1368404145}, SliceFields{.qpDelta = INT32_MAX}}) {
    const Bytes damaged = MakeSlice(fields);
    H264SliceHeader header;
    EXPECT_EQ(H264ReadSliceHeader(damaged.data(), static_cast<int>(damaged.size()), sps, pps, &header), 1);
    Bytes out(damaged.size() + 64);
    int written = 0;
    EXPECT_EQ(PatchSliceHeader(damaged.data(), static_cast<int>(damaged.size()), sps, pps, 4, out.data(),
                               static_cast<int>(out.size()), &written),
              1);
  }
  const Bytes slice = MakeSlice({.alphaDiv2 = 7});
  H264SliceHeader header;
  Bytes out(slice.size() + 64);
  int written = 0;
  // A slice that starts beyond the picture's last macroblock.
  const Bytes beyond = MakeSlice({.firstMb = 20 * 15});
  EXPECT_EQ(H264ReadSliceHeader(beyond.data(), static_cast<int>(beyond.size()), sps, pps, &header), 1);
  // A rewritten slice that does not fit its room.
  EXPECT_EQ(PatchSliceHeader(slice.data(), static_cast<int>(slice.size()), sps, pps, 4, out.data(), 8, &written), 1);
}

// A PPS with more than 8 slice groups, and one whose explicit slice-group map
// names a group beyond them.
TEST(H264SyntaxTest, DamagedSliceGroupsAreRefused) {
  const Bytes spsNal = MakeSps({.widthMbs = 2, .heightMapUnits = 2});
  H264SPS sps;
  ASSERT_EQ(H264ReadSPS(spsNal.data(), static_cast<int>(spsNal.size()), &sps), 0);
  auto makePps = [](int groups, int mapType, std::vector<int> ids) {
    return WriteNal(0x68, [&](BitWriter& w) {
      w.PutUE(0);
      w.PutUE(0);
      w.PutBits(2, 0);
      w.PutUE(groups - 1);
      if (groups > 1) {
        w.PutUE(mapType);
        w.PutUE(3);  // pic_size_in_map_units_minus1
        for (int id : ids) w.PutBits(2, id);
      }
      w.PutUE(0);
      w.PutUE(0);
      w.PutBits(3, 0);
      w.PutSE(0);
      w.PutSE(0);
      w.PutSE(0);
      w.PutBits(3, 0);
    });
  };
  H264PPS pps;
  const Bytes valid = makePps(3, 6, {0, 1, 2, 0});
  EXPECT_EQ(H264ReadPPS(valid.data(), static_cast<int>(valid.size()), sps, &pps), 0);
  EXPECT_EQ(pps.num_slice_groups, 3);
  const Bytes badId = makePps(3, 6, {0, 1, 3, 0});
  EXPECT_EQ(H264ReadPPS(badId.data(), static_cast<int>(badId.size()), sps, &pps), 1);
  const Bytes tooMany = makePps(9, 6, {});
  EXPECT_EQ(H264ReadPPS(tooMany.data(), static_cast<int>(tooMany.size()), sps, &pps), 1);
}

// A High-profile SPS: scaling lists stored by coefficient position (a first
// delta that gives 0 selects the default list), and a VUI sample aspect of
// Table E-1.
TEST(H264SyntaxTest, ReadsScalingListsAndSampleAspect) {
  const Bytes nal = WriteNal(0x67, [](BitWriter& w) {
    w.PutBits(8, 100);
    w.PutBits(8, 0);
    w.PutBits(8, 40);
    w.PutUE(0);  // seq_parameter_set_id
    w.PutUE(1);  // chroma_format_idc 4:2:0
    w.PutUE(0);
    w.PutUE(0);
    w.PutBit(0);
    w.PutBit(1);  // seq_scaling_matrix_present_flag
    w.PutBit(1);  // list 0: default
    w.PutSE(-8);
    w.PutBit(1);  // list 1: 16 everywhere
    w.PutSE(8);
    for (int i = 1; i < 16; ++i) w.PutSE(0);
    for (int i = 2; i < 6; ++i) w.PutBit(0);
    w.PutBit(1);  // list 6 (8×8 intra): default
    w.PutSE(-8);
    w.PutBit(0);
    w.PutUE(0);  // log2_max_frame_num_minus4
    w.PutUE(2);  // pic_order_cnt_type
    w.PutUE(1);
    w.PutBit(0);
    w.PutUE(19);
    w.PutUE(14);
    w.PutBits(3, 0b110);  // frame_mbs_only, direct_8x8_inference, no cropping
    w.PutBit(1);          // VUI
    w.PutBit(1);
    w.PutBits(8, 14);  // aspect_ratio_idc 14: 4:3
    w.PutBits(8, 0);   // nothing else in the VUI
  });
  H264SPS sps;
  ASSERT_EQ(H264ReadSPS(nal.data(), static_cast<int>(nal.size()), &sps), 0);
  EXPECT_EQ(sps.profile_idc, 100);
  EXPECT_EQ(sps.seq_scaling_list_present_flag[0], 1);
  EXPECT_EQ(sps.seq_scaling_list_present_flag[2], 0);
  // Default intra 4×4 list in scan order 6, 13, 13, 20, ...: positions 0, 1, 4, 8.
  EXPECT_EQ(sps.scaling_list_4x4[0][0], 6);
  EXPECT_EQ(sps.scaling_list_4x4[0][1], 13);
  EXPECT_EQ(sps.scaling_list_4x4[0][4], 13);
  EXPECT_EQ(sps.scaling_list_4x4[0][8], 20);
  EXPECT_EQ(sps.scaling_list_4x4[0][15], 42);
  EXPECT_EQ(sps.scaling_list_4x4[1],
            (std::array<int32_t, 16>{16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}));
  EXPECT_EQ(sps.scaling_list_8x8[0][8], 10);
  EXPECT_EQ(sps.scaling_list_8x8[0][63], 42);
  EXPECT_EQ(sps.scaling_list_8x8[1][0], 0);
  EXPECT_EQ(sps.sar_width, 4);
  EXPECT_EQ(sps.sar_height, 3);
  EXPECT_EQ(H264ReorderDepth(sps), 0);  // picture order from the frame numbers
}

}  // namespace
}  // namespace parsertest
