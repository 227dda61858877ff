// The kit's AAC decoder on its own: before Init nothing decodes; raw input
// needs an AudioSpecificConfig; after Init an ADTS frame is decoded only once
// the next frame's header follows it, and a frame followed by anything else
// is skipped up to the next confirmed frame.
#include <gtest/gtest.h>

#include "aac_fixture.h"
#include "mediakit/aac_decoder.h"
#include "support/temp_dir.h"

namespace aactest {
namespace {

// Input and output descriptions are filled alike. m_pData stays unset, which ADTS input can do
// without; the raw test changes the stream type and adds the configuration itself.
UMC::AACDecoderParams AdtsParams() {
  UMC::AACDecoderParams params;
  for (UMC::AudioStreamInfo* info : {&params.m_info_in, &params.m_info_out}) {
    info->channels = 2;
    info->sample_frequency = 44100;
    info->stream_type = UMC::AAC_ADTS_AUDIO;
  }
  return params;
}

// GetFrame over `bytes`: the status and the bytes it consumed.
std::pair<UMC::Status, size_t> Decode(UMC::AACDecoder& decoder, Bytes bytes, UMC::AudioData* out) {
  // The MediaData points into `bytes`, which is taken by value so that the buffer is writable and
  // lives until the return.
  UMC::MediaData in;
  in.SetBufferPointer(bytes.data(), bytes.size());
  const UMC::Status status = decoder.GetFrame(&in, out);
  // GetFrame moves the start of `in` past what it used, so the drop in data size is the consumed
  // count; an untouched input gives 0.
  return {status, bytes.size() - in.GetDataSize()};
}

TEST(AacKitDecoderTest, InitNeedsAUsableConfigurationForRawInput) {
  UMC::AACDecoder decoder;
  UMC::AudioData out;
  out.Alloc(1 << 20);
  EXPECT_EQ(Decode(decoder, {0x21, 0x10}, &out).first, UMC::UMC_ERR_NOT_INITIALIZED);
  UMC::AACDecoderParams raw = AdtsParams();
  raw.m_info_in.stream_type = UMC::AAC_RAW_AUDIO;
  // Raw input has no headers to read the stream's parameters from, so Init fails while m_pData is
  // unset.
  EXPECT_EQ(decoder.Init(&raw), UMC::UMC_ERR_INIT);
  UMC::MediaData config;
  config.Alloc(2);
  config.GetDataPointer()[0] = 0x12;
  config.GetDataPointer()[1] = 0x10;
  // The valid length is set explicitly, so Init sees exactly these two bytes.
  config.SetDataSize(2);
  raw.m_pData = &config;
  EXPECT_EQ(decoder.Init(&raw), UMC::UMC_OK);
  // The configuration is still attached and was just accepted, so the refusal comes from the
  // stream type alone.
  raw.m_info_in.stream_type = 0x180;
  EXPECT_EQ(decoder.Init(&raw), UMC::UMC_ERR_UNSUPPORTED);
  EXPECT_EQ(decoder.Init(nullptr), UMC::UMC_ERR_NULL_PTR);
}

TEST(AacKitDecoderTest, AfterInitAnAdtsFrameWaitsForTheNextHeader) {
  orvatest::TempDir dir("orva-aacunpack");
  const auto path = dir / "stereo.aac";
  ASSERT_TRUE(MakeTones(44100, 2, 0.2, path));
  const std::vector<Bytes> frames = AdtsFrames(path);
  ASSERT_GE(frames.size(), 3u);
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Two bytes are enough for the 12-bit ADTS sync word, and the decoder asks for no more to
  // confirm a frame.
  const Bytes nextHeaderStart(frames[1].begin(), frames[1].begin() + 2);
  // A status other than OK can still consume input. The lone frame stays in the buffer, to be
  // offered again with more data behind it. With stray bytes the frame and both strays go, which
  // leaves the input at frames[1]; behind the false header 8 bytes go, which leaves it at
  // frames[0], confirmed by the frame after it.
  const struct {
    const char* name;
    Bytes input;
    UMC::Status status;
    size_t consumed;
  } cases[] = {
      {"a lone frame", frames[0], UMC::UMC_ERR_NOT_ENOUGH_DATA, 0},
      {"a frame and the next sync word", join({frames[0], nextHeaderStart}), UMC::UMC_OK, frames[0].size()},
      {"a frame followed by two stray bytes", join({frames[0], Bytes{0x00, 0x00}, frames[1]}),
       UMC::UMC_ERR_INVALID_STREAM, frames[0].size() + 2},
      {"a false header in front", join({Bytes{0xFF, 0xF1, 0x50, 0x80, 0x19, 0x1F, 0xFC, 0x00}, frames[0], frames[1]}),
       UMC::UMC_ERR_INVALID_STREAM, 8},
  };
  for (const auto& c : cases) {
    // A new decoder for each case, since the wait for the next header is tested in the state right
    // after Init.
    UMC::AACDecoder decoder;
    UMC::AACDecoderParams params = AdtsParams();
    ASSERT_EQ(decoder.Init(&params), UMC::UMC_OK);
    UMC::AudioData out;
    out.Alloc(1 << 20);
    const auto [status, consumed] = Decode(decoder, c.input, &out);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(consumed, c.consumed) << c.name;
    if (status == UMC::UMC_OK) {
      // 1024 samples * 2 channels * 2 bytes = 4096 bytes, one AAC frame of 16-bit stereo.
      EXPECT_EQ(out.GetDataSize(), 1024u * 2 * 2) << c.name;
      EXPECT_EQ(out.m_channels, 2) << c.name;
      EXPECT_EQ(out.m_sampleRate, 44100) << c.name;
    }
  }
}

}  // namespace
}  // namespace aactest
