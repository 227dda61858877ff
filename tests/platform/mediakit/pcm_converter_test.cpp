// The AAC decoder's PCM conversion, fed libavcodec frames as HE-AAC decodes
// them: twice the stream's rate (SBR) and two channels of a mono stream
// (parametric stereo) come out at the stream's rate and channel count with
// the tone kept; a frame of the stream's own shape keeps its channel order.
#include "mediakit/pcm_converter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/audio_compare.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

// A planar float frame of `samples` per channel: a 1 kHz sine, channel n scaled by (n + 1) / channels.
AVFrame* SineFrame(int rate, int channels, int samples, long long first) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_SAMPLE_FMT_FLTP;
  frame->sample_rate = rate;
  frame->nb_samples = samples;
  av_channel_layout_default(&frame->ch_layout, channels);
  av_frame_get_buffer(frame, 0);
  for (int c = 0; c < channels; ++c) {
    auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
    for (int i = 0; i < samples; ++i) {
      plane[i] = 0.5f * (c + 1) / channels * std::sin(2.0 * M_PI * 1000.0 * (first + i) / rate);
    }
  }
  return frame;
}

std::vector<int16_t> ConvertFrames(mediakit::PcmConverter* converter, int rate, int channels, int frames) {
  std::vector<int16_t> out;
  for (int n = 0; n < frames; ++n) {
    AVFrame* frame = SineFrame(rate, channels, 2048, 2048LL * n);
    EXPECT_EQ(converter->Convert(frame, &out), UMC::UMC_OK);
    av_frame_free(&frame);
  }
  return out;
}

TEST(PcmConverterTest, HeAacShapesComeBackToTheStreamsRateAndChannels) {
  const struct {
    const char* name;
    int frameRate;
    int frameChannels;
    int rate;
    int channels;
  } cases[] = {
      {"doubled rate", 96000, 2, 48000, 2},
      {"parametric stereo", 44100, 2, 44100, 1},
      {"doubled rate and parametric stereo", 88200, 2, 44100, 1},
  };
  for (const auto& c : cases) {
    mediakit::PcmConverter converter;
    converter.SetTarget(c.rate, c.channels);
    const int frames = 20;
    const std::vector<int16_t> out = ConvertFrames(&converter, c.frameRate, c.frameChannels, frames);
    EXPECT_TRUE(converter.Reshaped()) << c.name;
    EXPECT_EQ(converter.OutputRate(), c.rate) << c.name;
    EXPECT_EQ(converter.OutputChannels(), c.channels) << c.name;
    const long long expected = 2048LL * frames * c.rate / c.frameRate;
    const long long got = static_cast<long long>(out.size()) / c.channels;
    EXPECT_NEAR(got, expected, 64) << c.name;  // the resampler's delay
    EXPECT_NEAR(orvatest::ToneFrequencyHz(out, c.channels, c.rate), 1000.0, 5.0) << c.name;
  }
}

TEST(PcmConverterTest, TheStreamsOwnShapeKeepsItsChannelOrder) {
  mediakit::PcmConverter converter;
  converter.SetTarget(48000, 6);
  const std::vector<int16_t> out = ConvertFrames(&converter, 48000, 6, 1);
  EXPECT_FALSE(converter.Reshaped());
  ASSERT_EQ(out.size(), 2048u * 6);
  // Sample 12 of a 1 kHz sine at 48 kHz is its peak: channel n holds (n + 1) / 6 of it.
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(out[12 * 6 + c], 0.5 * (c + 1) / 6 * 32767, 2) << c;
}

}  // namespace
