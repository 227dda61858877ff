// Payload reshaping per track code: H.264 start codes to lengths, ADTS, AMR and
// MPEG-4 visual headers, and IMX D-10 KLV wrapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/plugins/isowriter/box/mp4_imx.h"
#include "core/plugins/isowriter/box/mp4_reshape_payload.h"

namespace {

using Bytes = std::vector<uint8_t>;

SampleBlock* NewBlock(const Bytes& payload) {
  SampleBlock* block = block_New(payload.size());
  std::memcpy(block->data, payload.data(), payload.size());
  return block;
}

Bytes Payload(const SampleBlock* block) { return Bytes(block->data, block->data + block->size); }

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct ReshapeTest : ::testing::Test {
  Bytes Reshape(uint32_t fourcc, const Bytes& payload) {
    track.desc.fourcc = fourcc;
    SampleBlock* block = MP4Writer_ReshapePayload(&track, NewBlock(payload));
    EXPECT_NE(block, nullptr);
    const Bytes result = Payload(block);
    block_Free(block);
    return result;
  }
  MP4Track track;
};

const Bytes kSps = {0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9};
const Bytes kPps = {0x68, 0xEB, 0xE3, 0xCB};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kSlice = {0x41, 0x9A, 0x02};
const Bytes kSei = {0x06, 0x05, 0x01, 0xFF, 0x80};

TEST_F(ReshapeTest, AnnexBUnitWithParameterSetsLeavesOneLengthPrefixedSlice) {
  const Bytes unit = Concat({{0, 0, 0, 1}, kSps, {0, 0, 1}, kPps, {0, 0, 1}, kIdr});
  EXPECT_EQ(Reshape(MP4_FOURCC('h', '2', '6', '4'), unit), Concat({{0, 0, 0, 5}, kIdr}));
  EXPECT_EQ(track.desc.sps, kSps);
  EXPECT_EQ(track.desc.pps, kPps);
  EXPECT_EQ(track.desc.avcProfile, 0x64);
  EXPECT_EQ(track.desc.avcCompatibility, 0x00);
  EXPECT_EQ(track.desc.avcLevel, 0x1F);
}

TEST_F(ReshapeTest, ThreeByteStartCodesGrowTheSampleInPlaceAndDropDelimiterAndSei) {
  // Delimiter and SEI leave; the two slices behind 3-byte codes each gain a byte.
  const Bytes unit = Concat({{0, 0, 0, 1, 0x09, 0xF0}, {0, 0, 1}, kSei, {0, 0, 1}, kIdr, {0, 0, 1}, kSlice});
  EXPECT_EQ(Reshape(MP4_FOURCC('h', '2', '6', '4'), unit), Concat({{0, 0, 0, 5}, kIdr, {0, 0, 0, 3}, kSlice}));
  EXPECT_TRUE(track.desc.sps.empty());

  // Many short units: each moves further ahead of where it was read.
  Bytes slices = {0, 0, 0, 1, 0x09, 0xF0};
  Bytes stored;
  for (uint8_t i = 1; i <= 8; ++i) {  // a unit never ends in a zero byte
    slices.insert(slices.end(), {0, 0, 1, 0x41, i});
    stored.insert(stored.end(), {0, 0, 0, 2, 0x41, i});
  }
  EXPECT_EQ(Reshape(MP4_FOURCC('h', '2', '6', '4'), slices), stored);
}

TEST_F(ReshapeTest, EmptyUnitsAndZeroPaddingLeaveTheSample) {
  const uint32_t h264 = MP4_FOURCC('h', '2', '6', '4');
  const struct {
    const char* name;
    Bytes unit;
    Bytes stored;
  } cases[] = {
      // Two start codes in a row make an empty unit, which is left out.
      {"empty unit", Concat({{0, 0, 0, 1, 0, 0, 1}, kIdr}), Concat({{0, 0, 0, 5}, kIdr})},
      // A start code at the very end opens an empty last unit.
      {"trailing code", Concat({{0, 0, 0, 1}, kIdr, {0, 0, 1}}), Concat({{0, 0, 0, 5}, kIdr})},
      // Zero padding between units belongs to neither.
      {"zero padding", Concat({{0, 0, 0, 1}, kIdr, {0, 0, 0, 0, 0, 1}, kSlice, {0, 0}}),
       Concat({{0, 0, 0, 5}, kIdr, {0, 0, 0, 3}, kSlice})},
  };
  for (const auto& c : cases) EXPECT_EQ(Reshape(h264, c.unit), c.stored) << c.name;
}

TEST_F(ReshapeTest, ParameterSetsTheConfigurationCannotCarryStayInTheirSample) {
  const uint32_t h264 = MP4_FOURCC('h', '2', '6', '4');
  const Bytes secondPps = {0x68, 0x4E, 0xE3, 0xCB};               // pic_parameter_set_id 1
  const Bytes changedSps = {0x67, 0x64, 0x00, 0x28, 0xAC, 0xD9};  // id 0 again, another level
  const Bytes idr = Concat({{0, 0, 0, 5}, kIdr});
  const struct {
    const char* name;
    Bytes unit;
    Bytes stored;
  } cases[] = {
      {"first sets", Concat({{0, 0, 0, 1}, kSps, {0, 0, 1}, kPps, {0, 0, 1}, kIdr}), idr},
      {"the same sets again", Concat({{0, 0, 0, 1}, kSps, {0, 0, 1}, kPps, {0, 0, 1}, kIdr}), idr},
      {"a PPS of another id joins the configuration", Concat({{0, 0, 0, 1}, secondPps, {0, 0, 1}, kIdr}), idr},
      {"an SPS changed in mid-stream stays", Concat({{0, 0, 0, 1}, changedSps, {0, 0, 1}, kIdr}),
       Concat({{0, 0, 0, 6}, changedSps, idr})},
  };
  for (const auto& c : cases) EXPECT_EQ(Reshape(h264, c.unit), c.stored) << c.name;
  EXPECT_EQ(track.desc.sps, kSps);
  EXPECT_EQ(track.desc.pps, kPps);
  EXPECT_TRUE(track.desc.extraSps.empty());
  EXPECT_EQ(track.desc.extraPps, std::vector<Bytes>{secondPps});
}

TEST_F(ReshapeTest, LengthPrefixedUnitLosesUpToTwoLeadingSeiUnits) {
  const Bytes sei = Concat({{0, 0, 0, 5}, kSei});
  const Bytes slice = Concat({{0, 0, 0, 5}, kIdr});
  const uint32_t h264 = MP4_FOURCC('h', '2', '6', '4');
  EXPECT_EQ(Reshape(h264, Concat({sei, slice})), slice);
  EXPECT_EQ(Reshape(h264, Concat({sei, sei, slice})), slice);
  EXPECT_EQ(Reshape(h264, Concat({sei, sei, sei, slice})), Concat({sei, slice}));
  // An SEI that would leave fewer than 8 bytes behind stays.
  const Bytes shortTail = Concat({sei, {0, 0, 0, 2, 0x41, 0x00}});
  EXPECT_EQ(Reshape(h264, shortTail), shortTail);
  // A length beyond the payload is not followed.
  const Bytes damaged = Concat({{0, 0, 0x10, 0, 0x06}, kIdr, kIdr});
  EXPECT_EQ(Reshape(h264, damaged), damaged);
}

TEST_F(ReshapeTest, AdtsHeaderIsRemovedBySevenOrNineBytes) {
  const Bytes frame = {0x21, 0x10, 0x05};
  const Bytes noCrc = {0xFF, 0xF1, 0x50, 0x80, 0x01, 0x7F, 0xFC};
  const Bytes withCrc = {0xFF, 0xF0, 0x50, 0x80, 0x01, 0xBF, 0xFC, 0x12, 0x34};
  const struct {
    const char* name;
    Bytes payload;
    Bytes stored;
  } cases[] = {
      {"without CRC", Concat({noCrc, frame}), frame},
      {"with CRC", Concat({withCrc, frame}), frame},
      {"raw frame", frame, frame},
      {"header alone", noCrc, noCrc},
  };
  for (const auto& c : cases) EXPECT_EQ(Reshape(MP4_FOURCC('m', 'p', '4', 'a'), c.payload), c.stored) << c.name;
}

TEST_F(ReshapeTest, AmrFileHeaderIsRemoved) {
  const Bytes header = {0x23, 0x21, 0x41, 0x4D, 0x52, 0x0A};
  const Bytes frame = {0x3C, 0x48, 0xF5};
  EXPECT_EQ(Reshape(MP4_FOURCC('s', 'a', 'm', 'r'), Concat({header, frame})), frame);
  EXPECT_EQ(Reshape(MP4_FOURCC('s', 'a', 'm', 'r'), header), header);
}

TEST_F(ReshapeTest, VisualHeadersMoveToTheCodecPrivateDataOnce) {
  const Bytes headers = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09};
  const Bytes vop = {0, 0, 1, 0xB6, 0x10, 0x20};
  EXPECT_EQ(Reshape(MP4_FOURCC('m', 'p', '4', 'v'), Concat({headers, vop})), vop);
  EXPECT_EQ(track.desc.extra, headers);
  const Bytes other = {0, 0, 1, 0xB0, 0x02, 0, 0, 1, 0xB6, 0x30};
  EXPECT_EQ(Reshape(MP4_FOURCC('m', 'p', '4', 'v'), other), other);
}

// IMX D-10 wrapping: the picture element and the fill item with their sizes.
struct ImxLayout {
  size_t total;
  size_t dataLength;  // the picture element's value length
  size_t fillValue;   // the fill item's value length
};

ImxLayout ReadImx(const Bytes& wrapped) {
  auto length = [&](size_t at) { return (size_t{wrapped[at + 17]} << 16) | (wrapped[at + 18] << 8) | wrapped[at + 19]; };
  const size_t picture = length(0);
  // A frame of one item (nothing but fill) has no second item to read.
  const size_t fill = 20 + picture + 20 <= wrapped.size() ? length(20 + picture) : 0;
  return {wrapped.size(), picture, fill};
}

Bytes WrapImx(const Bytes& frame, int32_t bitrate) {
  SampleBlock* block = MP4Writer_WrapImx(NewBlock(frame), bitrate);
  const Bytes wrapped = Payload(block);
  block_Free(block);
  return wrapped;
}

TEST(ImxWrap, FrameSizesFollowTheBitRate) {
  const struct {
    int32_t bitrate;
    uint32_t frameSize;
  } cases[] = {{0, 250368}, {50000000, 250368}, {45000001, 250368}, {45000000, 200192},
               {35000001, 200192}, {35000000, 150528}, {1, 150528}, {-1, 200192}};
  for (const auto& c : cases) EXPECT_EQ(MP4Writer_ImxFrameSize(c.bitrate), c.frameSize) << c.bitrate;
}

TEST(ImxWrap, Imx30FrameIsPaddedToTheD10FrameSize) {
  Bytes frame(150000, 0x5A);
  const Bytes wrapped = WrapImx(frame, 30000000);
  const ImxLayout layout = ReadImx(wrapped);
  EXPECT_EQ(layout.total, 150528u);
  EXPECT_EQ(layout.dataLength, 150000u);
  EXPECT_EQ(layout.fillValue, 150528u - 20 - 150000 - 20);
  const Bytes pictureKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                            0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00, 0x83};
  const Bytes fillKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                         0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00, 0x83};
  EXPECT_EQ(Bytes(wrapped.begin(), wrapped.begin() + 17), pictureKey);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), wrapped.begin() + 20));
  EXPECT_EQ(Bytes(wrapped.begin() + 150020, wrapped.begin() + 150037), fillKey);
  EXPECT_TRUE(std::all_of(wrapped.begin() + 150040, wrapped.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ImxWrap, TrailingZerosAndAnOldFillItemAreCutAndPaddingComesFromTheTail) {
  const Bytes fillKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  const struct {
    const char* name;
    Bytes frame;
    ImxLayout layout;
  } cases[] = {
      // 1001 content bytes need 3 bytes of padding: 2 zeros come back from the
      // tail, 1 is padding; the other 97 zeros join the fill.
      {"zeros", Concat({Bytes(1001, 0x11), Bytes(99, 0)}), {150528, 1004, 150528 - 20 - 1004 - 20}},
      // An old fill item 20 bytes before the end of the content is cut with what follows.
      {"old fill", Concat({Bytes(1000, 0x11), fillKey, {0x83, 0, 0, 4, 1, 2, 3, 4}}), {150528, 1000, 150528 - 1040}},
      // Nothing but zeros: one fill item of the whole frame size.
      {"empty", Bytes(64, 0), {150528, 150528 - 20, 0}},
  };
  for (const auto& c : cases) {
    const Bytes wrapped = WrapImx(c.frame, 30000000);
    if (c.layout.fillValue == 0) {  // no picture element: the first item is the fill
      EXPECT_EQ(wrapped.size(), c.layout.total) << c.name;
      EXPECT_EQ(ReadImx(wrapped).dataLength, c.layout.dataLength) << c.name;
      continue;
    }
    const ImxLayout layout = ReadImx(wrapped);
    EXPECT_EQ(layout.total, c.layout.total) << c.name;
    EXPECT_EQ(layout.dataLength, c.layout.dataLength) << c.name;
    EXPECT_EQ(layout.fillValue, c.layout.fillValue) << c.name;
  }
}

TEST(ImxWrap, FrameNearTheFrameSizeGetsAFillOfAtLeast21Bytes) {
  // 150500 + 20 header = 150520: 8 bytes to the frame size are too few for a
  // fill item, so the frame grows by another 512 bytes.
  const Bytes wrapped = WrapImx(Bytes(150500, 0x22), 30000000);
  const ImxLayout layout = ReadImx(wrapped);
  EXPECT_EQ(layout.total, 150528u + 512);
  EXPECT_EQ(layout.fillValue, 8u + 512 - 20);
}

}  // namespace
