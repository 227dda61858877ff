// The kit's MPEG audio encoder: which parameters it opens with, how it takes
// whole frames from its input, and our own Layer I frames as ffmpeg's mp1
// decoder reads them (MPEG-1 and MPEG-2 sample rates).
#include "mediakit/mp3_encoder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/audio_compare.h"
#include "support/temp_dir.h"

namespace {

UMC::MP3EncoderParams Params(int layer, int rate, int channels, int bitrate) {
  UMC::MP3EncoderParams params;
  params.layer = layer;
  params.sampleRate = rate;
  params.channels = channels;
  params.bitsPerSample = 16;
  params.bitrate = bitrate;
  return params;
}

TEST(Mp3EncoderTest, OpensOnlyWithParametersOfTheTables) {
  struct Case {
    UMC::MP3EncoderParams params;
    UMC::Status status;
  };
  // The same parameters without the flag are accepted in the table below, so the refusal can only
  // come from forcing MPEG-1 at 22050 Hz, a rate that MPEG-1 does not have.
  UMC::MP3EncoderParams forced = Params(2, 22050, 1, 64000);
  forced.forceMpeg1 = 1;
  UMC::MP3EncoderParams eightBits = Params(2, 44100, 2, 128000);
  eightBits.bitsPerSample = 8;
  const Case cases[] = {
      {Params(1, 44100, 2, 448000), UMC::UMC_OK},
      {Params(1, 24000, 1, 144000), UMC::UMC_OK},  // MPEG-2
      {Params(2, 48000, 2, 384000), UMC::UMC_OK},
      {Params(2, 22050, 1, 64000), UMC::UMC_OK},  // MPEG-2
      {Params(3, 44100, 2, 320000), UMC::UMC_OK},
      {Params(3, 16000, 1, 8000), UMC::UMC_OK},  // MPEG-2
      {forced, UMC::UMC_ERR_INVALID_PARAMS},
      {eightBits, UMC::UMC_ERR_INVALID_PARAMS},
      {Params(0, 44100, 2, 128000), UMC::UMC_ERR_INVALID_PARAMS},
      {Params(4, 44100, 2, 128000), UMC::UMC_ERR_INVALID_PARAMS},
      {Params(3, 44100, 2, 384000), UMC::UMC_ERR_INVALID_PARAMS},
      {Params(2, 44100, 2, 8000), UMC::UMC_ERR_INVALID_PARAMS},  // MPEG-2 only
      {Params(2, 44100, 2, 128500), UMC::UMC_ERR_INVALID_PARAMS},
      {Params(2, 11025, 2, 64000), UMC::UMC_ERR_INVALID_PARAMS},
      {Params(2, 44100, 3, 128000), UMC::UMC_ERR_INVALID_PARAMS},
  };
  for (const Case& c : cases) {
    UMC::MP3Encoder encoder;
    UMC::MP3EncoderParams params = c.params;
    EXPECT_EQ(encoder.Init(&params), c.status)
        << "layer " << params.layer << " " << params.sampleRate << " Hz " << params.bitrate << " bit/s";
  }
}

TEST(Mp3EncoderTest, TakesOneWholeFrameFromTheFrontOfItsInput) {
  UMC::MP3Encoder encoder;
  UMC::MP3EncoderParams params = Params(2, 44100, 2, 128000);
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  ASSERT_EQ(encoder.FrameSamples(), 1152);
  // One whole frame and 100 samples over, per channel: 1252 x 2 = 2504 interleaved values, or 5008
  // bytes.
  std::vector<int16_t> pcm = orvatest::ToneSamples(44100, 2, 1152 + 100);
  UMC::MediaData in;
  UMC::MediaData out;
  ASSERT_EQ(out.Alloc(4096), UMC::UMC_OK);
  // A sample of both channels takes 4 bytes, so this input is a single sample short of a frame.
  in.SetBufferPointer(reinterpret_cast<BYTE*>(pcm.data()), 1151 * 4);
  EXPECT_EQ(encoder.GetFrame(&in, &out), UMC::UMC_ERR_NOT_ENOUGH_DATA);
  EXPECT_EQ(in.GetDataSize(), 1151u * 4);  // nothing taken

  in.SetBufferPointer(reinterpret_cast<BYTE*>(pcm.data()), pcm.size() * 2);
  in.SetTime(2.0);
  ASSERT_EQ(encoder.GetFrame(&in, &out), UMC::UMC_OK);
  // 5008 bytes less the 1152 x 4 = 4608 of one frame leave 400.
  EXPECT_EQ(in.GetDataSize(), 100u * 4);
  EXPECT_EQ(out.GetDataSize(), 417u);  // 144 x 128000 / 44100, no padding in the first frame
  // Timed when its decoded output starts: the filter banks' 481 samples before the input.
  const double first = 2.0 - 481.0 / 44100;
  EXPECT_NEAR(out.GetStartTime(), first, 1e-9);
  EXPECT_NEAR(out.GetEndTime(), first + 1152.0 / 44100, 1e-9);
  // With 481 samples of delay, the first frame decodes to only the first 671 samples of its input.
  // The other 481 need this second frame. The 100 samples left in the input are not passed on
  // here.
  ASSERT_EQ(encoder.GetFrame(nullptr, &out), UMC::UMC_OK);  // silence for the filter banks' delay
  // The exact length is 417.96 bytes, so two frames are due 835.9 and the second one makes up the
  // byte: 417 + 418 = 835.
  EXPECT_EQ(out.GetDataSize(), 418u);                       // with padding
  EXPECT_NEAR(out.GetStartTime(), first + 1152.0 / 44100, 1e-9);
  EXPECT_EQ(encoder.GetFrame(nullptr, &out), UMC::UMC_OK);  // drained: nothing left
  EXPECT_EQ(out.GetDataSize(), 0u);
  // Real input is refused too once the drain is over, so this check has to come last.
  EXPECT_EQ(encoder.GetFrame(&in, &out), UMC::UMC_ERR_NOT_INITIALIZED);
}

class Layer1Test : public ::testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(Layer1Test, DecodesCleanlyAsTheTone) {
  const auto [rate, channels, bitrate] = GetParam();
  UMC::MP3Encoder encoder;
  UMC::MP3EncoderParams params = Params(1, rate, channels, bitrate);
  ASSERT_EQ(encoder.Init(&params), UMC::UMC_OK);
  ASSERT_EQ(encoder.FrameSamples(), 384);
  // Integer division rounds down to whole frames, so no rest stays in the input: 44100 / 384 gives
  // 114 frames, or 43776 samples.
  const int frames = rate / 384 * 384;  // about a second
  std::vector<int16_t> pcm = orvatest::ToneSamples(rate, channels, frames);
  orvatest::TempDir dir("orva-layer1");
  const auto file = dir / "tone.mp1";
  std::ofstream stream(file, std::ios::binary);
  UMC::MediaData in;
  UMC::MediaData out;
  ASSERT_EQ(out.Alloc(4096), UMC::UMC_OK);
  in.SetBufferPointer(reinterpret_cast<BYTE*>(pcm.data()), pcm.size() * 2);
  int coded = 0;
  // Ends when the input holds no further whole frame. There is no drain, so the count equals the
  // input's frames exactly.
  while (encoder.GetFrame(&in, &out) == UMC::UMC_OK) {
    stream.write(reinterpret_cast<const char*>(out.GetDataPointer()), static_cast<std::streamsize>(out.GetDataSize()));
    ++coded;
  }
  // Closing flushes the last frames to disk before ffmpeg and ffprobe open the file.
  stream.close();
  EXPECT_EQ(coded, frames / 384);
  EXPECT_EQ(orvatest::RunCommandOutput("timeout -k 5 60 ffmpeg -nostdin -v error -f mp3 -i '" + file.string() +
                                       "' -f null - 2>&1"),
            "");
  const orvatest::AudioProbe probe = orvatest::ProbeAudio(file);
  EXPECT_EQ(probe.codec, "mp1");
  EXPECT_EQ(probe.sampleRate, rate);
  EXPECT_EQ(probe.channels, channels);
  EXPECT_EQ(probe.bitRate, bitrate);
  const std::vector<int16_t> decoded = orvatest::DecodeToPcm(file);
  EXPECT_NEAR(orvatest::ToneFrequencyHz(decoded, channels, rate), 1000.0, 1.0);
  EXPECT_GT(orvatest::ToneSnrDb(decoded, channels, rate), 20.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, Layer1Test,
                         ::testing::Values(std::make_tuple(44100, 2, 192000), std::make_tuple(48000, 1, 96000),
                                           std::make_tuple(32000, 2, 448000), std::make_tuple(24000, 1, 64000)));

}  // namespace
