// The MPEG audio encoder in a running graph: PCM blocks of 441 sample frames
// from a test source or from the synthetic tone device, MPEG audio out of
// each layer, written to a file and read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/plugins/encoders/mpapack/mpa_encoder_filter.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/evcode.h"
#include "strmbase/uuids.h"
#include "support/audio_compare.h"
#include "support/audio_graph.h"
#include "support/encoded_media.h"
#include "support/temp_dir.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBlock = 441;

struct Layer {
  int layer;
  LONG bitrate;
  const char* codec;
  const char* extension;
  int frameSamples;
};

const Layer kLayers[] = {
    {1, 192000, "mp1", "mp1", 384},
    {2, 128000, "mp2", "mp2", 1152},
    {3, 128000, "mp3", "mp3", 1152},
};

class MpapackGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HRESULT hr = S_OK;
    encoder_ = CComPtr<IBaseFilter>(static_cast<CEncoderFilter*>(CEncoderFilter::CreateInstance(nullptr, &hr)));
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(graph_.Add(encoder_, kMpegAudioEncoderName), S_OK);
  }

  void Configure(const Layer& layer) {
    CComPtr<ICodecAPI> api;
    ASSERT_EQ(encoder_->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api)), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_INT;
    value.intVal = layer.layer;
    ASSERT_EQ(api->SetValue(&MPAELayer, &value), S_OK);
    value.intVal = layer.bitrate;
    ASSERT_EQ(api->SetValue(&MPAEBitrate, &value), S_OK);
  }

  void Connect(IBaseFilter* source, const AM_MEDIA_TYPE* type = nullptr) {
    ASSERT_EQ(graph_.Add(source, L"source"), S_OK);
    ASSERT_EQ(
        graph_.Connect(videotest::FreePin(source, PINDIR_OUTPUT), videotest::FreePin(encoder_, PINDIR_INPUT), type),
        S_OK);
    sink_ = new videotest::SampleSink([](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_MPEG1AudioPayload; });
    sinkRef_ = sink_;
    ASSERT_EQ(graph_.Add(sinkRef_, L"sink"), S_OK);
    ASSERT_EQ(graph_.Connect(videotest::FreePin(encoder_, PINDIR_OUTPUT), sink_->Input()), S_OK);
  }

  std::filesystem::path WriteSamples(const std::string& name) {
    const auto file = dir_ / name;
    std::ofstream out(file, std::ios::binary);
    for (const videotest::Received& sample : sink_->Samples()) {
      out.write(reinterpret_cast<const char*>(sample.bytes.data()), static_cast<std::streamsize>(sample.bytes.size()));
    }
    return file;
  }

  videotest::VideoGraph graph_;
  CComPtr<IBaseFilter> encoder_;
  videotest::SampleSink* sink_ = nullptr;
  CComPtr<IBaseFilter> sinkRef_;
  orvatest::TempDir dir_{"orva-mpapack"};
};

// Nothing leaves before a whole frame is queued: 1000 sample frames give no
// Layer II frame, 152 more complete the first.
TEST_F(MpapackGraphTest, NoOutputUntilAWholeFrameIsQueued) {
  const std::vector<int16_t> pcm = orvatest::ToneSamples(kRate, kChannels, 1152 + 100);
  std::vector<videotest::Frame> blocks = audiotest::PcmBlocks(pcm, kRate, kChannels, 1000);
  std::vector<size_t> seen;
  CComPtr<IBaseFilter> source(
      new videotest::FrameSource(audiotest::PcmType(kRate, kChannels), std::move(blocks),
                                 [this, &seen](size_t) { seen.push_back(sink_->Samples().size()); }));
  Connect(source);
  ASSERT_EQ(graph_.RunToEnd(60000), S_OK);
  ASSERT_EQ(seen, (std::vector<size_t>{0, 0}));  // before each block
  const std::vector<videotest::Received> samples = sink_->Samples();
  ASSERT_EQ(samples.size(), 3u);  // the frame, the padded rest, silence for the filter banks' delay
  EXPECT_EQ(samples[0].bytes.size(), 417u);
  EXPECT_TRUE(samples[0].sync);
  // Each frame is timed when its decoded output starts: the first one the
  // filter banks' 481 samples before the input's first sample.
  EXPECT_EQ(samples[0].start, std::llround(-481 * 1e7 / kRate));
  EXPECT_EQ(samples[1].start, std::llround((1152 - 481) * 1e7 / kRate));
}

// A whole tone in 441-frame blocks, then end of stream: every layer decodes
// to the tone, and the last block, which ends inside a frame, is there too.
class MpapackLayerTest : public MpapackGraphTest, public ::testing::WithParamInterface<Layer> {};

TEST_P(MpapackLayerTest, EncodesTheWholeInputAndDecodesToTheTone) {
  const Layer& layer = GetParam();
  Configure(layer);
  const int frames = 2 * kRate + 300;
  const std::vector<int16_t> pcm = orvatest::ToneSamples(kRate, kChannels, frames);
  CComPtr<IBaseFilter> source(new videotest::FrameSource(audiotest::PcmType(kRate, kChannels),
                                                         audiotest::PcmBlocks(pcm, kRate, kChannels, kBlock)));
  Connect(source);
  ASSERT_EQ(graph_.RunToEnd(60000), S_OK);
  const std::vector<videotest::Received> samples = sink_->Samples();
  // Layers I and II add frames of silence for the filter banks' delay (481 samples).
  const auto framesFor = [&](int n) { return static_cast<size_t>((n + layer.frameSamples - 1) / layer.frameSamples); };
  if (layer.layer < 3) {
    EXPECT_EQ(samples.size(), framesFor(frames) + framesFor(481));
  }
  for (size_t i = 1; i < samples.size(); ++i) EXPECT_EQ(samples[i].start, samples[i - 1].stop);

  const auto file = WriteSamples(std::string("tone.") + layer.extension);
  EXPECT_EQ(encodertest::DecodeErrors(file), "");
  const orvatest::AudioProbe probe = orvatest::ProbeAudio(file);
  EXPECT_EQ(probe.codec, layer.codec);
  EXPECT_EQ(probe.sampleRate, kRate);
  EXPECT_EQ(probe.channels, kChannels);
  EXPECT_EQ(probe.bitRate, layer.bitrate);
  const std::vector<int16_t> decoded = orvatest::DecodeToPcm(file);
  EXPECT_GT(orvatest::ToneSnrDb(decoded, kChannels, kRate), 20.0);
  // The tail: the last 300 frames line up with the input like the rest.
  const int lag = orvatest::BestLag(pcm, decoded, kChannels, 3000);
  EXPECT_GE(static_cast<long>(decoded.size() / kChannels), frames + lag);
  EXPECT_GT(orvatest::SnrDb(pcm, decoded, kChannels, lag, frames - 300, frames), 15.0);
}

// The synthetic tone device in 441-frame blocks, for about two seconds.
TEST_P(MpapackLayerTest, EncodesTheToneDevice) {
  const Layer& layer = GetParam();
  Configure(layer);
  CComPtr<IBaseFilter> device = audiotest::ToneDevice(kRate, kChannels, kBlock);
  ASSERT_TRUE(device);
  Connect(device);
  CComPtr<IAMBufferNegotiation> buffers;
  CComPtr<IPin> capture;
  ASSERT_EQ(encoder_->FindPin(L"Input", &capture), S_OK);
  CComPtr<IPin> devicePin;
  ASSERT_EQ(capture->ConnectedTo(&devicePin), S_OK);
  ASSERT_EQ(devicePin->QueryInterface(IID_IAMBufferNegotiation, reinterpret_cast<void**>(&buffers)), S_OK);
  ALLOCATOR_PROPERTIES blocks{};
  ASSERT_EQ(buffers->GetAllocatorProperties(&blocks), S_OK);
  ASSERT_EQ(blocks.cbBuffer, kBlock * kChannels * 2);  // 441 sample frames per block
  const size_t wanted = static_cast<size_t>(2 * kRate / layer.frameSamples);
  ASSERT_EQ(audiotest::RunUntil(&graph_, [&] { return sink_->Samples().size() >= wanted; }), S_OK);
  const auto file = WriteSamples(std::string("device.") + layer.extension);
  EXPECT_EQ(encodertest::DecodeErrors(file), "");
  const orvatest::AudioProbe probe = orvatest::ProbeAudio(file);
  EXPECT_EQ(probe.codec, layer.codec);
  EXPECT_EQ(probe.sampleRate, kRate);
  EXPECT_EQ(probe.bitRate, layer.bitrate);
  const std::vector<int16_t> decoded = orvatest::DecodeToPcm(file);
  EXPECT_NEAR(orvatest::ToneFrequencyHz(decoded, kChannels, kRate), 1000.0, 2.0);
  EXPECT_GT(orvatest::ToneSnrDb(decoded, kChannels, kRate), 20.0);
}

INSTANTIATE_TEST_SUITE_P(Layers, MpapackLayerTest, ::testing::ValuesIn(kLayers),
                         [](const ::testing::TestParamInfo<Layer>& info) { return std::string(info.param.codec); });

// A rate no MPEG audio table has: the first sample is refused with E_FAIL and nothing leaves.
TEST_F(MpapackGraphTest, RateTheCoreRefusesFailsTheSample) {
  const std::vector<int16_t> pcm = orvatest::ToneSamples(11025, 1, 4000);
  CComPtr<IBaseFilter> source(
      new videotest::FrameSource(audiotest::PcmType(11025, 1), audiotest::PcmBlocks(pcm, 11025, 1, kBlock)));
  Connect(source);
  EXPECT_EQ(graph_.RunToEnd(60000), E_FAIL);
  EXPECT_TRUE(sink_->Samples().empty());
}

// A downstream pin that refuses a frame: the graph hears of it and the
// encoder delivers nothing more.
TEST_F(MpapackGraphTest, FailedDeliveryIsReported) {
  const std::vector<int16_t> pcm = orvatest::ToneSamples(kRate, kChannels, kRate);
  CComPtr<IBaseFilter> source(new videotest::FrameSource(audiotest::PcmType(kRate, kChannels),
                                                         audiotest::PcmBlocks(pcm, kRate, kChannels, kBlock)));
  Connect(source);
  sink_->RefuseFrom(2, E_UNEXPECTED);
  EXPECT_EQ(graph_.RunToEnd(60000), E_UNEXPECTED);
  EXPECT_EQ(sink_->Samples().size(), 2u);
}

// MPEG-1 Layer II allows one channel up to 192 kbit/s and two from 64
// kbit/s on: a bitrate the channels do not allow is coded at the nearest one
// that they do, and ffprobe reads it.
class LayerTwoModes : public ::testing::TestWithParam<std::tuple<int, LONG, int>> {};

TEST_P(LayerTwoModes, ABitrateTheChannelsForbidTakesTheNearestAllowed) {
  const auto [channels, bitrate, coded] = GetParam();
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> encoder(static_cast<CEncoderFilter*>(CEncoderFilter::CreateInstance(nullptr, &hr)));
  CComPtr<ICodecAPI> api;
  ASSERT_EQ(encoder->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api)), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_INT;
  value.intVal = bitrate;
  ASSERT_EQ(api->SetValue(&MPAEBitrate, &value), S_OK);
  videotest::VideoGraph graph;
  ASSERT_EQ(graph.Add(encoder, kMpegAudioEncoderName), S_OK);
  const std::vector<int16_t> pcm = orvatest::ToneSamples(48000, channels, 48000 / 4);
  CComPtr<IBaseFilter> source(
      new videotest::FrameSource(audiotest::PcmType(48000, channels), audiotest::PcmBlocks(pcm, 48000, channels, 960)));
  auto* sink =
      new videotest::SampleSink([](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_MPEG1AudioPayload; });
  CComPtr<IBaseFilter> sinkRef(sink);
  ASSERT_EQ(graph.Add(source, L"source"), S_OK);
  ASSERT_EQ(graph.Add(sinkRef, L"sink"), S_OK);
  ASSERT_EQ(graph.Connect(videotest::FreePin(source, PINDIR_OUTPUT), videotest::FreePin(encoder, PINDIR_INPUT)), S_OK);
  ASSERT_EQ(graph.Connect(videotest::FreePin(encoder, PINDIR_OUTPUT), sink->Input()), S_OK);
  ASSERT_EQ(graph.RunToEnd(60000), S_OK);
  orvatest::TempDir dir("orva-mpapack-modes");
  const auto file = dir / "modes.mp2";
  std::ofstream out(file, std::ios::binary);
  for (const videotest::Received& sample : sink->Samples()) {
    out.write(reinterpret_cast<const char*>(sample.bytes.data()), static_cast<std::streamsize>(sample.bytes.size()));
  }
  out.close();
  EXPECT_EQ(
      orvatest::RunCommandOutput("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 '" + file.string() + "'"),
      std::to_string(coded) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Layers, LayerTwoModes,
                         ::testing::Values(std::make_tuple(1, 384000, 192000), std::make_tuple(2, 32000, 64000),
                                           std::make_tuple(2, 80000, 64000), std::make_tuple(1, 128000, 128000)));

}  // namespace
