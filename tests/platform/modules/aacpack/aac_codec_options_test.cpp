// The AAC encoder's options record through IOrvaCodecOpts: the engine's
// sequence (defaults, fields, SetOptions), the version and record checks,
// and the bitrate table.
#include <gtest/gtest.h>

#include <cstring>

#include "com/comptr.h"
#include "platform/modules/aacpack/aac_encoder.h"

namespace {

// Creates the encoder filter directly, without loading its module, and reaches its options only
// through the interface it hands out. Each fixture test gets a new filter, so a record set in one
// cannot show up in another. The tests write a record, read it back and compare, also after a
// refused write, and the last one checks the bitrate table that gives the indices their meaning.
class AacCodecOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    filter_ = CComPtr<IBaseFilter>(static_cast<CAacEncoder*>(CAacEncoder::CreateInstance(nullptr, &hr)));
    ASSERT_EQ(filter_->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options_)), S_OK);
  }

  CComPtr<IBaseFilter> filter_;
  CComPtr<IOrvaCodecOpts> options_;
};

TEST_F(AacCodecOptionsTest, TheEnginesSequenceSetsTheRecord) {
  int version = 0;
  ASSERT_EQ(options_->GetVersion(&version), S_OK);
  EXPECT_EQ(version, 30);
  AudioCodecOptions record{};
  ASSERT_EQ(options_->GetDefaultOptions(&record, 30), S_OK);
  // Index 6 is 128 kbit/s in the table tested below.
  EXPECT_EQ(record.bitrateIndex, 6);
  EXPECT_EQ(record.samplingFrequencyIndex, 4);
  EXPECT_EQ(record.stereoMode, 2);
  EXPECT_EQ(record.profile, kAacProfileLc);
  EXPECT_EQ(record.noiseShaping, 1);
  // An RTMP group at 32 kbit/s, 48000 Hz, mono mix-down.
  record.profile = kAacProfileHe;
  record.stereoMode = 0;
  record.noiseShaping = 1;
  record.samplingFrequencyIndex = 3;
  // Higher indices mean lower rates: 11 is 32 kbit/s.
  record.bitrateIndex = 11;
  ASSERT_EQ(options_->SetOptions(&record, 30), S_OK);
  AudioCodecOptions read{};
  ASSERT_EQ(options_->GetOptions(&read, 30), S_OK);
  // Comparing the whole record also covers fields that this test never sets.
  EXPECT_EQ(std::memcmp(&read, &record, sizeof read), 0);
}

TEST_F(AacCodecOptionsTest, RefusesOtherVersionsNullAndFieldsOutsideTheTables) {
  AudioCodecOptions record = DefaultAudioCodecOptions();
  // The versions on either side of 30 fail, so the match is exact and not a minimum.
  EXPECT_EQ(options_->GetOptions(&record, 29), E_INVALIDARG);
  EXPECT_EQ(options_->GetDefaultOptions(&record, 31), E_INVALIDARG);
  EXPECT_EQ(options_->SetOptions(&record, 0), E_INVALIDARG);
  EXPECT_EQ(options_->GetOptions(nullptr, 30), E_POINTER);
  EXPECT_EQ(options_->GetDefaultOptions(nullptr, 30), E_POINTER);
  EXPECT_EQ(options_->SetOptions(nullptr, 30), E_POINTER);
  EXPECT_EQ(options_->GetVersion(nullptr), E_POINTER);
  // The plus turns each lambda into a plain function pointer, which gives the list one element
  // type.
  for (auto change :
       {+[](AudioCodecOptions* r) { r->bitrateIndex = 15; }, +[](AudioCodecOptions* r) { r->bitrateIndex = -1; },
        +[](AudioCodecOptions* r) { r->samplingFrequencyIndex = 12; },
        +[](AudioCodecOptions* r) { r->samplingFrequencyIndex = -1; }}) {
    AudioCodecOptions bad = DefaultAudioCodecOptions();
    // 9 differs from the default 6, so reading it back tells a kept record from one reset to
    // defaults.
    bad.bitrateIndex = 9;
    ASSERT_EQ(options_->SetOptions(&bad, 30), S_OK);
    change(&bad);
    EXPECT_EQ(options_->SetOptions(&bad, 30), E_INVALIDARG);
    AudioCodecOptions kept{};
    ASSERT_EQ(options_->GetOptions(&kept, 30), S_OK);
    EXPECT_EQ(kept.bitrateIndex, 9);  // unchanged
  }
}

TEST(AacBitrateTest, EachIndexIsTheUpperBoundOfItsRange) {
  const int expected[] = {384, 320, 256, 224, 192, 160, 128, 96, 80, 64, 56, 32, 24, 16, 8};
  for (int index = 0; index < 15; ++index) EXPECT_EQ(AacBitrateKbps(index), expected[index]) << index;
  // Indices outside the table give 0 and are not clamped to its ends.
  EXPECT_EQ(AacBitrateKbps(15), 0);
  EXPECT_EQ(AacBitrateKbps(-1), 0);
}

}  // namespace
