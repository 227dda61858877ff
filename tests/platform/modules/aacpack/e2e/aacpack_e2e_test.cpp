// aacpack loaded from its module file and set up with the engine's call
// sequence for its audio encoder, fed by the synthetic tone device: into the
// RTMP writer publishing to nginx, and into the MP4 box writer. ffprobe
// reads AAC LC at the rate and channel count of the options, ffmpeg decodes
// the 1 kHz tone; 48000 Hz input with the 44100 Hz index comes out at 44100 Hz.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "platform/modules/aacpack/aac_codec_options.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "support/audio_compare.h"
#include "support/audio_graph.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"
#include "winbase/text.h"
#include "writer/track_format.h"

namespace {

constexpr CLSID CLSID_AacEncoder = com::GuidLiteral("{0296CC21-B78D-416D-846C-45E26CA46A4A}");
constexpr int kRtmpOnly = 2;

// The engine's bitrate index: the first range that holds the kbit/s.
int BitrateIndexOf(int kbps) {
  const int upper[] = {8, 16, 24, 32, 56, 64, 80, 96, 128, 160, 192, 224, 256, 320};
  for (int i = 0; i < 14; ++i) {
    if (kbps <= upper[i]) return 14 - i;
  }
  return 0;
}

// The index of the smallest standard rate not below `rate`.
int SamplingIndexOf(int rate) {
  const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  if (rate <= 0) return 4;
  for (int i = 11; i >= 0; --i) {
    if (rates[i] >= rate) return i;
  }
  return 0;
}

// The engine's audio encoder set-up: defaults first, then the fields in its
// order (profile, stereo mode, noise shaping, sampling index, bitrate index).
HRESULT SetUpLikeTheEngine(IBaseFilter* encoder, int audioBitrate, int kind, int sampleRate, bool monoMix) {
  CComPtr<IOrvaCodecOpts> options;
  HRESULT hr = encoder->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options));
  if (FAILED(hr)) return hr;
  AudioCodecOptions record;
  std::memset(&record, 0, sizeof record);
  hr = options->GetDefaultOptions(&record, 30);
  if (FAILED(hr)) return hr;
  if (audioBitrate / 1000 <= 32 && kind == kRtmpOnly) record.profile = 3;
  record.stereoMode = monoMix ? 0 : 2;
  record.noiseShaping = 1;
  record.samplingFrequencyIndex = SamplingIndexOf(sampleRate);
  if (audioBitrate / 1000 > 0) record.bitrateIndex = BitrateIndexOf(audioBitrate / 1000);
  return options->SetOptions(&record, 30);
}

class AacpackEndToEndTest : public ::testing::Test {
 protected:
  void AddEncoder(int audioBitrate, int kind, int engineRate, bool monoMix) {
    encoder_ = videotest::FilterFromModule(L"" ORVA_BUILD_LIB_DIR "/aacpack.ax", CLSID_AacEncoder);
    ASSERT_TRUE(encoder_);
    ASSERT_EQ(SetUpLikeTheEngine(encoder_, audioBitrate, kind, engineRate, monoMix), S_OK);
    ASSERT_EQ(graph_.Add(encoder_, L"Audio Encoder"), S_OK);
  }

  void AddToneDevice(int rate, int channels) {
    CComPtr<IBaseFilter> device = audiotest::ToneDevice(rate, channels, 441);
    ASSERT_TRUE(device);
    ASSERT_EQ(graph_.Add(device, L"Audio Capture Source"), S_OK);
    ASSERT_EQ(graph_.Connect(videotest::FreePin(device, PINDIR_OUTPUT), videotest::FreePin(encoder_, PINDIR_INPUT)),
              S_OK);
  }

  // A second of the tone, mono, in 441-frame blocks, then end of stream.
  void AddToneSource(int rate) {
    const std::vector<int16_t> pcm = orvatest::ToneSamples(rate, 1, rate);
    CComPtr<IBaseFilter> source(
        new videotest::FrameSource(audiotest::PcmType(rate, 1), audiotest::PcmBlocks(pcm, rate, 1, 441)));
    ASSERT_EQ(graph_.Add(source, L"source"), S_OK);
    ASSERT_EQ(graph_.Connect(videotest::FreePin(source, PINDIR_OUTPUT), videotest::FreePin(encoder_, PINDIR_INPUT)),
              S_OK);
  }

  void AddCollector() {
    collector_ = new videotest::SampleSink([](const CMediaType& type) { return type.subtype == MEDIASUBTYPE_AAC; });
    collectorRef_ = collector_;
    ASSERT_EQ(graph_.Add(collectorRef_, L"sink"), S_OK);
    ASSERT_EQ(graph_.Connect(videotest::FreePin(encoder_, PINDIR_OUTPUT), collector_->Input()), S_OK);
  }

  void ExpectAacLcTone(const std::filesystem::path& file, int rate, int channels) {
    const orvatest::AudioProbe probe = orvatest::ProbeAudio(file);
    EXPECT_EQ(probe.codec, "aac");
    EXPECT_EQ(probe.profile, "LC");
    EXPECT_EQ(probe.sampleRate, rate);
    EXPECT_EQ(probe.channels, channels);
    const std::vector<int16_t> decoded = orvatest::DecodeToPcm(file);
    EXPECT_NEAR(orvatest::ToneFrequencyHz(decoded, channels, rate), 1000.0, 2.0);
    EXPECT_GT(orvatest::ToneSnrDb(decoded, channels, rate), 20.0);
  }

  videotest::VideoGraph graph_;
  CComPtr<IBaseFilter> encoder_;
  videotest::SampleSink* collector_ = nullptr;
  CComPtr<IBaseFilter> collectorRef_;
  orvatest::TempDir dir_{"orva-aacpack"};
};

TEST_F(AacpackEndToEndTest, PublishedToNginxThroughTheRtmpWriter) {
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  AddEncoder(64000, kRtmpOnly, 44100, false);
  AddToneDevice(44100, 2);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> writer(static_cast<CRenderer*>(CRenderer::CreateInstance(nullptr, &hr)));
  CComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
  ASSERT_EQ(sink->SetFileName(winbase::ToWide(server.Url() + "/aac").c_str(), nullptr), S_OK);
  ASSERT_EQ(graph_.Add(writer, L"RTMP writer"), S_OK);
  CComPtr<IPin> audio;
  ASSERT_EQ(writer->FindPin(L"Audio", &audio), S_OK);
  ASSERT_EQ(graph_.Connect(videotest::FreePin(encoder_, PINDIR_OUTPUT), audio), S_OK);
  // About three seconds at 64 kbit/s.
  const auto recording = server.Recording("aac");
  ASSERT_EQ(audiotest::RunUntil(&graph_,
                                [&] {
                                  std::error_code error;
                                  return std::filesystem::file_size(recording, error) > 24000 && !error;
                                }),
            S_OK);
  server.Stop();
  ExpectAacLcTone(recording, 44100, 2);
}

// 48000 Hz stereo in, the 44100 Hz index and the mono mix-down asked for.
TEST_F(AacpackEndToEndTest, RecordedThroughTheMp4BoxWriterAtTheIndexedRate) {
  AddEncoder(96000, 1, 44100, true);
  AddToneDevice(48000, 2);
  AddCollector();
  ASSERT_EQ(audiotest::RunUntil(&graph_, [&] { return collector_->Samples().size() >= 130; }), S_OK);

  const CMediaType type = collector_->ConnectionType();
  ASSERT_EQ(type.formattype, FORMAT_WaveFormatEx);
  ASSERT_EQ(type.cbFormat, sizeof(WAVEFORMATEX) + 2);
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_RAW_AAC1);
  EXPECT_EQ(wave->nChannels, 1);
  EXPECT_EQ(wave->nSamplesPerSec, 44100u);
  EXPECT_EQ(wave->cbSize, 2);
  EXPECT_EQ(type.pbFormat[18], 0x12);  // AAC LC, 44100 Hz,
  EXPECT_EQ(type.pbFormat[19], 0x08);  // one channel
  const std::vector<videotest::Received> samples = collector_->Samples();
  e2e::Clip clip;
  BS::TrackFormat format;
  BS::TrackFormatFromMediaType(&format, &type);
  clip.formats.push_back(format);
  for (size_t i = 0; i < samples.size(); ++i) {
    const videotest::Received& sample = samples[i];
    ASSERT_TRUE(sample.sync);
    ASSERT_GE(sample.bytes.size(), 7u);
    EXPECT_EQ(sample.bytes[0], 0xFF);
    EXPECT_EQ(sample.bytes[1], 0xF1);  // MPEG-4, no CRC
    EXPECT_NEAR(sample.stop - sample.start, 1024.0 * 10000000 / 44100, 1.0) << i;
    EXPECT_EQ(sample.start, samples[0].start + static_cast<REFERENCE_TIME>(i) * 10240000000LL / 44100) << i;
    e2e::Unit unit;
    unit.data = sample.bytes;
    unit.pts = unit.dts = sample.start / 10;
    unit.duration = (sample.stop - sample.start) / 10;
    unit.flags = MP4_SAMPLE_SYNC;
    clip.units.push_back(std::move(unit));
  }
  const auto file = dir_ / "aacpack.mp4";
  ASSERT_TRUE(e2e::WriteClip(clip, file.string(), {}));
  ExpectAacLcTone(file, 44100, 1);
  EXPECT_EQ(e2e::DecodeErrors(file.string()), "");
}

// A second of tone, then end of stream: the padded rest and the encoder's
// held frame come out before end of stream is passed on.
TEST_F(AacpackEndToEndTest, EndOfStreamDrainsTheEncoder) {
  AddEncoder(64000, 1, 44100, false);
  AddToneSource(44100);
  AddCollector();
  ASSERT_EQ(graph_.RunToEnd(60000), S_OK);
  // 44100 samples: 43 whole frames, the padded rest, and the encoder's one frame of delay.
  const std::vector<videotest::Received> samples = collector_->Samples();
  EXPECT_EQ(samples.size(), 45u);
  const auto file = dir_ / "drained.aac";
  std::ofstream out(file, std::ios::binary);
  for (const videotest::Received& sample : samples) {
    out.write(reinterpret_cast<const char*>(sample.bytes.data()), static_cast<std::streamsize>(sample.bytes.size()));
  }
  out.close();
  EXPECT_EQ(e2e::DecodeErrors(file.string()), "");
  ExpectAacLcTone(file, 44100, 1);
}

// A downstream pin that refuses a frame: the graph hears of it.
TEST_F(AacpackEndToEndTest, FailedDeliveryIsReported) {
  AddEncoder(64000, 1, 44100, false);
  AddToneSource(44100);
  AddCollector();
  collector_->RefuseFrom(3, E_UNEXPECTED);
  EXPECT_EQ(graph_.RunToEnd(60000), E_UNEXPECTED);
  EXPECT_EQ(collector_->Samples().size(), 3u);
}

}  // namespace
