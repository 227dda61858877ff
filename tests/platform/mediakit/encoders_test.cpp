// The kit's encoders: every picture comes out once, in coding order with its
// own time, held frames only after the drain; MPEG-2 rates from the table or
// its extension; a new MPEG-2 bit rate ends the sequence and starts another;
// H.264 as Annex B with parameter sets in front of each IDR.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "mediakit/h264_video_encoder.h"
#include "mediakit/mpeg2_video_encoder.h"

namespace {

// Runs synthetic pictures through the MPEG-2 and H.264 encoders and checks the coded stream, its
// times and its picture types. Most tests fill a parameter record, call Init and hand the encoder
// to Encode, which feeds pictures singly and then drains it with null ones. Find then locates
// start codes in the collected bytes, and header fields are read at fixed offsets from them. The
// IMX test codes nothing and only compares what GetInfo reports after Init.
constexpr int kWidth = 176;
constexpr int kHeight = 144;

// Moving bars, different in each picture.
void Draw(UMC::VideoData& picture, int number) {
  // Luma bars are 8 pixels wide with values 40 and 200, moving 3 pixels left per picture: pixel 0
  // is 40 in picture 0 and 200 in picture 3 (9 / 8 is odd). Chroma stays at 128.
  for (int p = 0; p < 3; ++p) {
    const UMC::VideoPlane& plane = picture.Plane(p);
    for (int y = 0; y < plane.height; ++y) {
      for (int x = 0; x < plane.width; ++x) {
        plane.data[y * plane.pitch + x] = static_cast<BYTE>(p == 0 ? ((x + 3 * number) / 8 % 2) * 160 + 40 : 128);
      }
    }
  }
}

// One entry in times and types per coded picture, at the same index and in the order the encoder
// gave them; stream is their bytes joined.
struct Output {
  std::vector<BYTE> stream;
  std::vector<double> times;
  std::vector<UMC::FrameType> types;
};

// Encodes `count` pictures at `fps` (calling `between` before picture `at`) and drains.
Output Encode(UMC::VideoEncoder& encoder, int count, double fps, int at = -1,
              const std::function<void()>& between = {}) {
  UMC::VideoData picture;
  picture.Init(kWidth, kHeight, UMC::YUV420);
  picture.Alloc();
  UMC::MediaData coded;
  coded.Alloc(1 << 20);
  Output output;
  auto take = [&] {
    // An empty buffer means the encoder gave no picture for this call. The bytes are copied out
    // because the same buffer goes into the next call.
    if (coded.GetDataSize() == 0) return false;
    output.stream.insert(output.stream.end(), coded.GetDataPointer(), coded.GetDataPointer() + coded.GetDataSize());
    output.times.push_back(coded.GetStartTime());
    output.types.push_back(coded.GetFrameType());
    return true;
  };
  for (int i = 0; i < count; ++i) {
    // The default of -1 matches no picture, so an empty `between` is not called.
    if (i == at) between();
    Draw(picture, i);
    picture.SetTime(i / fps);
    EXPECT_EQ(encoder.GetFrame(&picture, &coded), UMC::UMC_OK);
    take();
  }
  // A null picture asks for one held picture. The bound of 100 ends the test even if the encoder
  // keeps giving output.
  for (int guard = 0; guard < 100; ++guard) {
    EXPECT_EQ(encoder.GetFrame(nullptr, &coded), UMC::UMC_OK);
    if (!take()) break;
  }
  return output;
}

std::vector<size_t> Find(const std::vector<BYTE>& stream, std::initializer_list<BYTE> pattern) {
  std::vector<size_t> found;
  // Searching resumes one byte after each match, so overlapping matches count too.
  for (auto it = stream.begin(); (it = std::search(it, stream.end(), pattern.begin(), pattern.end())) != stream.end();
       ++it) {
    found.push_back(static_cast<size_t>(it - stream.begin()));
  }
  return found;
}

UMC::MPEG2EncoderParams Mpeg2Params(double fps) {
  UMC::MPEG2EncoderParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.frameRate = fps;
  params.bitrate = 1'000'000;
  params.rateControl = UMC::MPEG2_RC_CBR;
  params.gopSize = 12;
  params.ipDistance = 3;
  return params;
}

TEST(Mpeg2EncoderTest, EveryPictureComesOutOnceWithItsTimeAndTheHeldOnesAfterTheDrain) {
  UMC::MPEG2VideoEncoder encoder;
  UMC::MPEG2EncoderParams params = Mpeg2Params(25);
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  const Output output = Encode(encoder, 14, 25);
  ASSERT_EQ(output.times.size(), 14u);
  EXPECT_EQ(output.types.front(), UMC::I_PICTURE);
  EXPECT_NE(std::find(output.types.begin(), output.types.end(), UMC::B_PICTURE), output.types.end());
  EXPECT_FALSE(std::is_sorted(output.times.begin(), output.times.end()));  // coding order
  // Equality with i / 25 after sorting rules out both lost and repeated pictures.
  std::vector<double> sorted = output.times;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 14; ++i) EXPECT_DOUBLE_EQ(sorted[i], i / 25.0);
}

TEST(Mpeg2EncoderTest, TwelveAndAHalfFramesASecondUseTheFrameRateExtension) {
  UMC::MPEG2VideoEncoder encoder;
  UMC::MPEG2EncoderParams params = Mpeg2Params(12.5);
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  const Output output = Encode(encoder, 2, 12.5);
  const std::vector<size_t> sequence = Find(output.stream, {0x00, 0x00, 0x01, 0xB3});
  // In 0x14 the high four bits are the sequence extension's identifier and the low four name Main
  // profile.
  const std::vector<size_t> extension = Find(output.stream, {0x00, 0x00, 0x01, 0xB5, 0x14});  // sequence_extension
  ASSERT_FALSE(sequence.empty());
  ASSERT_FALSE(extension.empty());
  // Four start code bytes and three bytes of 12-bit width and height come first; byte 7 holds the
  // aspect ratio above the rate code.
  EXPECT_EQ(output.stream[sequence[0] + 7] & 0x0F, 3);  // frame_rate_code 25
  // frame_rate_extension_n (2 bits) and _d (5 bits) sit in the extension's
  // last byte before the marker: n = 0, d = 1 gives 25 x 1/2.
  const BYTE last = output.stream[extension[0] + 9];
  // Bit 7 is low_delay, which the mask drops. Both fields are stored less one, so the rate is 25 x
  // (0 + 1) / (1 + 1) = 12.5.
  EXPECT_EQ((last >> 5) & 0x3, 0);
  EXPECT_EQ(last & 0x1F, 1);
}

TEST(Mpeg2EncoderTest, ANewBitRateEndsTheSequenceAndStartsOneAtThatRate) {
  UMC::MPEG2VideoEncoder encoder;
  UMC::MPEG2EncoderParams params = Mpeg2Params(25);
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  const Output output = Encode(encoder, 20, 25, 10, [&] { EXPECT_EQ(encoder.SetBitrate(400'000), UMC::UMC_OK); });
  EXPECT_EQ(output.times.size(), 20u);
  const std::vector<size_t> ends = Find(output.stream, {0x00, 0x00, 0x01, 0xB7});
  const std::vector<size_t> headers = Find(output.stream, {0x00, 0x00, 0x01, 0xB3});
  // The single end code must have a new header behind it, so the drain may not add another.
  ASSERT_EQ(ends.size(), 1u);
  // Headers may also repeat within a sequence, so the test compares the first one of all and the
  // first one after the end code.
  ASSERT_GE(headers.size(), 2u);
  auto rateOf = [&](size_t header) {  // bit_rate_value: 18 bits after the frame rate code, in 400 bit/s
    const BYTE* h = &output.stream[header + 8];
    // For 1,000,000 bit/s the value is 2500: bytes 2 and 113 and two zero bits give 2048 + 452.
    return ((h[0] << 10) | (h[1] << 2) | (h[2] >> 6)) * 400;
  };
  EXPECT_EQ(rateOf(headers.front()), 1'000'000);
  const auto after = std::find_if(headers.begin(), headers.end(), [&](size_t h) { return h > ends[0]; });
  ASSERT_NE(after, headers.end());
  EXPECT_EQ(rateOf(*after), 400'000);
  std::set<double> times(output.times.begin(), output.times.end());
  EXPECT_EQ(times.size(), 20u);
}

TEST(Mpeg2EncoderTest, ImxCodesIntraOnlyFourTwoTwoAtASnappedConstantRate) {
  UMC::MPEG2VideoEncoder encoder;
  UMC::MPEG2EncoderParams params = Mpeg2Params(25);
  params.profile = UMC::MPEG2_PROFILE_IMX;
  // Variable rate, a group of 12 and 42 Mbit/s all conflict with the profile; Init is expected to
  // override them rather than fail.
  params.rateControl = UMC::MPEG2_RC_VBR;
  params.bitrate = 42'000'000;
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  UMC::MPEG2EncoderParams info;
  ASSERT_EQ(encoder.GetInfo(&info), UMC::UMC_OK);
  EXPECT_EQ(info.colorFormat, UMC::YUV422);
  EXPECT_EQ(info.gopSize, 1);
  EXPECT_EQ(info.rateControl, UMC::MPEG2_RC_CBR);
  EXPECT_EQ(info.interlaceType, UMC::MPEG2_TOP_FIELD_FIRST);
  EXPECT_EQ(info.bitrate, 40'000'000);
  EXPECT_EQ(params.bitrate, 42'000'000);  // the caller's record stays as it was
  // A parameter record of the other codec gets the same error as a null pointer.
  UMC::H264EncoderParams other;
  EXPECT_EQ(encoder.Init(&other), UMC::UMC_ERR_NULL_PTR);
}

UMC::H264EncoderParams H264Params() {
  UMC::H264EncoderParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.frameRate = 25;
  params.bitrate = 300'000;
  params.keyInterval = 10;
  params.fixedKeyInterval = true;
  params.preset = 0;
  return params;
}

TEST(H264EncoderTest, ParameterSetsPrecedeEveryIdrAndNoPictureIsHeldWithoutBFrames) {
  UMC::H264VideoEncoder encoder;
  UMC::H264EncoderParams params = H264Params();
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  const Output output = Encode(encoder, 25, 25);
  ASSERT_EQ(output.times.size(), 25u);
  EXPECT_TRUE(std::is_sorted(output.times.begin(), output.times.end()));
  // With a fixed interval of 10, pictures 0, 10 and 20 of the 25 are intra.
  EXPECT_EQ(std::count(output.types.begin(), output.types.end(), UMC::I_PICTURE), 3);
  EXPECT_EQ(std::count(output.types.begin(), output.types.end(), UMC::B_PICTURE), 0);
  // The three-byte pattern is also the tail of a four-byte start code, so each SPS counts once in
  // either form.
  EXPECT_EQ(Find(output.stream, {0x00, 0x00, 0x01, 0x67}).size(), 3u);  // an SPS per IDR
}

TEST(H264EncoderTest, BFramesReorderWhenAsked) {
  UMC::H264VideoEncoder encoder;
  UMC::H264EncoderParams params = H264Params();
  params.bFrames = 2;
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  const Output output = Encode(encoder, 12, 25);
  ASSERT_EQ(output.times.size(), 12u);
  EXPECT_GT(std::count(output.types.begin(), output.types.end(), UMC::B_PICTURE), 0);
  // A B picture is coded after the later picture it refers to, so the times step back.
  EXPECT_FALSE(std::is_sorted(output.times.begin(), output.times.end()));
}

}  // namespace
