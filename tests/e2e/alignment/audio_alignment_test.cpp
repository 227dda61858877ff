// Decoded sound lines up with the pictures: the flash-and-beep fixture
// through avcpack (x264 with B-pyramids) and an audio encoder (aacpack, or
// mpapack's layers) into the MP4 writer, the TS writer and the RTMP writer
// publishing to nginx (which records FLV), decoded as a player decodes it.
// Each beep must start where its flash is shown: within one sample for AAC
// in MP4 (the edit list skips the encoder's priming), within the millisecond
// where the writer's whole-millisecond times tell no more (FLV, TS, and MP4
// with frames of whole milliseconds).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>

#include "core/plugins/encoders/mpapack/mpa_encoder_filter.h"
#include "core/plugins/isowriter/filter/mp4_interfaces.h"
#include "core/plugins/rtmppush/filter/rtmp_interfaces.h"
#include "core/plugins/tspush/filter/ts_interfaces.h"
#include "decoded_alignment.h"
#include "dshow/filters/aac_config.h"
#include "flash_beep.h"
#include "platform/modules/aacpack/aac_encoder.h"
#include "platform/modules/avcpack/h264_encoder.h"
#include "support/audio_graph.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "winbase/text.h"

namespace alignment {
namespace {

enum class Writer { kMp4, kTs, kFlv };
enum class Audio { kAac, kLayer1, kLayer2, kLayer3 };

struct AlignmentCase {
  const char* name;
  Writer writer;
  Audio audio;
  int rate;
  // Within one sample, else within the millisecond: the writers are given
  // whole milliseconds, and only the MP4 writer, from many frames' stamps,
  // finds where the first starts between them, when the frames are no whole
  // number of milliseconds (AAC at 44.1 and 48 kHz; at 32 kHz its 1024 samples
  // are 32 ms). Layer II frames at 48 kHz are 24 ms: their stamps all round
  // alike and tell its delay (481 samples, 10.02 ms) to the millisecond.
  bool toTheSample;
};

void PrintTo(const AlignmentCase& c, std::ostream* out) { *out << c.name; }

constexpr int kChannels = 2;
constexpr int kBlockMilliseconds = 10;
constexpr int kVideoKbps = 300;
const int kLimitMs = static_cast<int>(std::chrono::milliseconds(orvatest::kEventually).count());

CComPtr<IBaseFilter> FromModule(const char* module, REFCLSID clsid) {
  return videotest::FilterFromModule(winbase::ToWide(std::string(ORVA_BUILD_LIB_DIR "/") + module).c_str(), clsid);
}

// x264 as the encoder's defaults set it, with three B-frames (B-pyramids).
HRESULT SetUpVideo(IBaseFilter* encoder) {
  CComPtr<IOrvaCodecOpts> options;
  HRESULT hr = encoder->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options));
  H264CodecOptions record;
  std::memset(&record, 0, sizeof record);
  if (SUCCEEDED(hr)) hr = options->GetDefaultOptions(&record, kCodecOptionsVersion);
  record.common.bitrate = kVideoKbps;
  record.pDistance = 4;
  return SUCCEEDED(hr) ? options->SetOptions(&record, kCodecOptionsVersion) : hr;
}

// aacpack at its default bit rate, coding at the input's rate.
HRESULT SetUpAac(IBaseFilter* encoder, int rate) {
  CComPtr<IOrvaCodecOpts> options;
  HRESULT hr = encoder->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options));
  AudioCodecOptions record = DefaultAudioCodecOptions();
  record.samplingFrequencyIndex = dshowfilters::FrequencyIndexOfRate(rate);
  return SUCCEEDED(hr) ? options->SetOptions(&record, kAudioCodecOptionsVersion) : hr;
}

// mpapack at the layer and a bitrate of its table.
HRESULT SetUpMpegAudio(IBaseFilter* encoder, Audio audio) {
  CComPtr<ICodecAPI> api;
  HRESULT hr = encoder->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api));
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_INT;
  value.intVal = audio == Audio::kLayer1 ? 1 : audio == Audio::kLayer2 ? 2 : 3;
  if (SUCCEEDED(hr)) hr = api->SetValue(&MPAELayer, &value);
  value.intVal = audio == Audio::kLayer1 ? 256000 : 192000;
  return SUCCEEDED(hr) ? api->SetValue(&MPAEBitrate, &value) : hr;
}

CComPtr<IBaseFilter> AudioEncoder(const AlignmentCase& c) {
  CComPtr<IBaseFilter> encoder = c.audio == Audio::kAac ? FromModule("aacpack.ax", CLSID_AacEncoder)
                                                        : FromModule("mpapack.ax", CLSID_MpegAudioEncoder);
  if (!encoder) return nullptr;
  const HRESULT hr = c.audio == Audio::kAac ? SetUpAac(encoder, c.rate) : SetUpMpegAudio(encoder, c.audio);
  return SUCCEEDED(hr) ? encoder : nullptr;
}

CComPtr<IBaseFilter> WriterFilter(Writer writer) {
  switch (writer) {
    case Writer::kMp4: return FromModule("isowriter.ax", CLSID_MP4Muxer);
    case Writer::kTs: return FromModule("tspush.ax", CLSID_TSRenderer);
    case Writer::kFlv: return FromModule("rtmppush.ax", CLSID_RTMPRenderer);
  }
  return nullptr;
}

class AudioAlignmentTest : public ::testing::TestWithParam<AlignmentCase> {
 protected:
  // source -> encoder -> the writer's next free input pin (video first, then audio).
  void AddStream(IBaseFilter* source, const AM_MEDIA_TYPE* type, IBaseFilter* encoder, const wchar_t* name) {
    ASSERT_EQ(graph_.Add(source, (std::wstring(name) + L" source").c_str()), S_OK);
    ASSERT_EQ(graph_.Add(encoder, name), S_OK);
    ASSERT_EQ(
        graph_.Connect(videotest::FreePin(source, PINDIR_OUTPUT), videotest::FreePin(encoder, PINDIR_INPUT), type),
        S_OK);
    ASSERT_EQ(graph_.Connect(videotest::FreePin(encoder, PINDIR_OUTPUT), videotest::FreePin(writer_, PINDIR_INPUT)),
              S_OK)
        << "the writer takes no " << winbase::ToNarrow(name);
  }

  // The fixture through the encoders into the writer, to its end; the file
  // the writer (or nginx) wrote.
  std::filesystem::path Write(const AlignmentCase& c) {
    const bool live = c.writer == Writer::kFlv;  // paced as a publication is
    writer_ = WriterFilter(c.writer);
    EXPECT_TRUE(writer_);
    if (!writer_) return {};
    const std::string name = c.writer == Writer::kMp4 ? "out.mp4" : "out.ts";
    const std::string destination = c.writer == Writer::kFlv ? server_->Url() + "/beep" : (dir_ / name).string();
    CComPtr<IFileSinkFilter> sink;
    EXPECT_EQ(writer_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    EXPECT_EQ(sink->SetFileName(winbase::ToWide(destination).c_str(), nullptr), S_OK);
    EXPECT_EQ(graph_.Add(writer_, L"writer"), S_OK);

    const CMediaType pictureType = PictureType();
    auto* pictures = new videotest::FrameSource(pictureType, FlashPictures());
    pictures->SetLive(live);
    CComPtr<IBaseFilter> picturesRef(pictures);
    CComPtr<IBaseFilter> video = FromModule("avcpack.ax", CLSID_H264Encoder);
    EXPECT_TRUE(video && SetUpVideo(video) == S_OK);
    if (!video) return {};
    AddStream(picturesRef, &pictureType, video, L"video");

    const CMediaType pcmType = audiotest::PcmType(c.rate, kChannels);
    auto* pcm = new videotest::FrameSource(pcmType, audiotest::PcmBlocks(BeepPcm(c.rate, kChannels), c.rate, kChannels,
                                                                         c.rate * kBlockMilliseconds / 1000));
    pcm->SetLive(live);
    CComPtr<IBaseFilter> pcmRef(pcm);
    CComPtr<IBaseFilter> audio = AudioEncoder(c);
    EXPECT_TRUE(audio);
    if (!audio) return {};
    AddStream(pcmRef, &pcmType, audio, L"audio");

    EXPECT_EQ(graph_.RunToEnd(kLimitMs), S_OK);
    if (c.writer != Writer::kFlv) return dir_ / name;
    server_->Stop();
    return server_->Recording("beep");
  }

  orvatest::TempDir dir_{"orva-alignment"};
  std::unique_ptr<orvatest::NginxRtmpServer> server_;
  videotest::VideoGraph graph_;
  CComPtr<IBaseFilter> writer_;
};

TEST_P(AudioAlignmentTest, EachBeepStartsWhereItsFlashIsShown) {
  const AlignmentCase& c = GetParam();
  if (c.writer == Writer::kFlv) {
    server_ = std::make_unique<orvatest::NginxRtmpServer>();
    ASSERT_TRUE(server_->Started()) << server_->ErrorLog();
  }
  const std::filesystem::path file = Write(c);
  ASSERT_FALSE(HasFailure());
  const DecodedAlignment decoded = DecodeAlignment(file);
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.flashes.size(), size_t{kSeconds});
  const double tolerance = c.toTheSample ? 1.0 / c.rate : 0.001;
  for (size_t i = 0; i < decoded.offsets.size(); ++i) {
    EXPECT_NEAR(decoded.offsets[i], 0.0, tolerance) << "the beep of the flash at " << decoded.flashes[i] << " s";
  }
  if (c.writer == Writer::kMp4) {
    // As ffmpeg writes it: both streams start at 0, the priming skipped.
    EXPECT_NEAR(decoded.videoStart, 0.0, 1e-6);
    EXPECT_NEAR(decoded.audioStart, 0.0, tolerance);
  }
}

INSTANTIATE_TEST_SUITE_P(WritersAndCodecs, AudioAlignmentTest,
                         ::testing::Values(AlignmentCase{"Mp4Aac48k", Writer::kMp4, Audio::kAac, 48000, true},
                                           AlignmentCase{"Mp4Aac44k", Writer::kMp4, Audio::kAac, 44100, true},
                                           AlignmentCase{"Mp4Aac32k", Writer::kMp4, Audio::kAac, 32000, true},
                                           AlignmentCase{"Mp4LayerII48k", Writer::kMp4, Audio::kLayer2, 48000, false},
                                           AlignmentCase{"FlvAac48k", Writer::kFlv, Audio::kAac, 48000, false},
                                           AlignmentCase{"FlvAac44k", Writer::kFlv, Audio::kAac, 44100, false},
                                           AlignmentCase{"TsAac48k", Writer::kTs, Audio::kAac, 48000, false},
                                           AlignmentCase{"TsLayerI32k", Writer::kTs, Audio::kLayer1, 32000, false},
                                           AlignmentCase{"TsLayerII48k", Writer::kTs, Audio::kLayer2, 48000, false},
                                           AlignmentCase{"TsLayerIII44k", Writer::kTs, Audio::kLayer3, 44100, false}),
                         [](const ::testing::TestParamInfo<AlignmentCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace alignment
