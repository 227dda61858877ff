// The H.264 stand-in's options record: defaults that keep the preset
// profile and level, and the mapping of each field onto x264's
// parameters; access units with 4-byte start codes.
#include "platform/modules/avcpack/h264_settings.h"

#include <gtest/gtest.h>

#include "mediakit/h264_video_encoder.h"
#include "platform/modules/avcpack/annexb_output.h"

namespace {

TEST(H264SettingsTest, DefaultsKeepTheProfileAndLevelPresetInTheRecord) {
  H264EncoderSettings settings;
  H264CodecOptions record;
  // The fill is neither zero nor a valid default, so a field that GetDefaultOptions leaves
  // unwritten would fail the checks for 1 below.
  std::memset(&record, 0x55, sizeof record);
  record.profile = 100;
  record.level = 41;
  ASSERT_EQ(settings.GetDefaultOptions(&record, 30), S_OK);
  EXPECT_EQ(record.profile, 100);
  EXPECT_EQ(record.level, 41);
  EXPECT_EQ(record.pDistance, 1);  // no B-frames unless asked
  EXPECT_EQ(record.rateControlMode, 1);
  EXPECT_EQ(record.common.aspectX, 1);
}

// Each case changes the default record through set, sends it through SetOptions and
// ApplyToEncoderParams, and lets holds judge the resulting parameters.
TEST(H264SettingsTest, RecordFieldsMapOntoX264) {
  struct Case {
    const char* name;
    std::function<void(H264CodecOptions&)> set;
    std::function<bool(const UMC::H264EncoderParams&)> holds;
  };
  // Some values are converted on the way: 800 kbit/s becomes 800000 bit/s, a P distance of 3
  // leaves 3 - 1 = 2 B-frames, and interlace type 2 comes out as 3.
  const Case cases[] = {
      {"Extended codes as Main", [](auto& o) { o.profile = 88; }, [](auto& p) { return p.profileIdc == 77; }},
      {"Baseline", [](auto& o) { o.profile = 66; }, [](auto& p) { return p.profileIdc == 66; }},
      {"level", [](auto& o) { o.level = 31; }, [](auto& p) { return p.levelIdc == 31; }},
      {"kbit/s to bit/s", [](auto& o) { o.common.bitrate = 800; }, [](auto& p) { return p.bitrate == 800000; }},
      {"mode 1 is a constant rate", [](auto& o) { o.rateControlMode = 1; }, [](auto& p) { return p.constantRate; }},
      {"others average", [](auto& o) { o.rateControlMode = 2; }, [](auto& p) { return !p.constantRate; }},
      {"P distance 3: two B-frames", [](auto& o) { o.pDistance = 3; }, [](auto& p) { return p.bFrames == 2; }},
      {"I distance", [](auto& o) { o.iDistance = 50; }, [](auto& p) { return p.keyInterval == 50; }},
      {"constant distance", [](auto& o) { o.frameDistanceMode = 2; }, [](auto& p) { return p.fixedKeyInterval; }},
      {"CAVLC", [](auto& o) { o.entropy = 0; }, [](auto& p) { return !p.cabac; }},
      {"quality 6", [](auto& o) { o.quality = 6; }, [](auto& p) { return p.preset == 6; }},
      {"quantisers",
       [](auto& o) {
         // The minimum of 20 passes through, but 60 lies above 51, the highest H.264 quantiser for
         // 8-bit video, and is expected to arrive as 0.
         o.minQuant = 20;
         o.maxQuant = 60;
       },
       [](auto& p) { return p.qpMin == 20 && p.qpMax == 0; }},
      {"filler", [](auto& o) { o.cbrFiller = 1; }, [](auto& p) { return p.filler; }},
      {"coding size",
       [](auto& o) {
         o.common.width = 640;
         o.common.height = 360;
       },
       [](auto& p) { return p.width == 640 && p.height == 360; }},
      {"bottom field first", [](auto& o) { o.common.interlaceType = 2; }, [](auto& p) { return p.interlaceType == 3; }},
  };
  for (const Case& c : cases) {
    // Settings and record are new for every case, so a field changed by one cannot affect the
    // next.
    H264EncoderSettings settings;
    H264CodecOptions record{};
    record.profile = 77;
    record.level = 31;
    settings.GetDefaultOptions(&record, 30);
    c.set(record);
    ASSERT_EQ(settings.SetOptions(&record, 30), S_OK);
    UMC::H264EncoderParams params;
    // A failed call ends the whole test, whereas a mapping that does not hold is reported by name
    // and the remaining cases still run.
    ASSERT_EQ(settings.ApplyToEncoderParams(&params), S_OK);
    EXPECT_TRUE(c.holds(params)) << c.name;
  }
}

TEST(AnnexBOutputTest, EveryNalUnitGetsAFourByteStartCodeAndIdrsAreFound) {
  // Four NAL units, the first with a 4-byte start code and the others with 3-byte ones. The low
  // five bits of the byte after a start code give the type: 0x67 is 7, 0x68 is 8, 0x06 is 6 and
  // 0x65 is 5, the IDR slice. Three codes grow by one byte, so 22 bytes become 25.
  const BYTE unit[] = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x65, 0x88, 0x80};
  AnnexBUnit out;
  ToFourByteStartCodes(unit, sizeof unit, &out);
  const std::vector<BYTE> expected = {0, 0, 0, 1,    0x67, 0x42, 0, 0, 0, 1,    0x68, 0xCE, 0,
                                      0, 0, 1, 0x06, 0x05, 0,    0, 0, 1, 0x65, 0x88, 0x80};
  EXPECT_EQ(out.bytes, expected);
  EXPECT_TRUE(out.idr);
  const BYTE nonIdr[] = {0, 0, 1, 0x41, 0x9A, 0x00};
  // The same out is passed again, so the call has to replace the earlier bytes and clear idr. 0x41
  // is type 1, a non-IDR slice, and the zero at the end of the input stays.
  ToFourByteStartCodes(nonIdr, sizeof nonIdr, &out);
  EXPECT_EQ(out.bytes, (std::vector<BYTE>{0, 0, 0, 1, 0x41, 0x9A, 0x00}));
  EXPECT_FALSE(out.idr);
}

}  // namespace
