// The MP4 splitter in a graph (File Source (Async) -> splitter -> recording
// sinks) over files ffmpeg writes, checked against ffprobe's packets.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "aacunpack/aac_fixture.h"
#include "avcunpack/h264_clips.h"
#include "com/cocreate.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "core/plugins/splitters/isoreader/mp4_media_types.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"
#include "graphrun_process.h"
#include "memory_async_reader.h"
#include "movie_builder.h"
#include "platform/dshow/graph_fixture.h"
#include "splitter_test_filters.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "support/audio_compare.h"
#include "support/temp_dir.h"

namespace {

using splittertest::RecordingSink;
using splittertest::SinkEvent;

struct ProbePacket {
  REFERENCE_TIME pts = 0;  // 100 ns
  std::size_t size = 0;
  bool key = false;
};

class IsoReaderFfmpegTest : public dshowtest::GraphTest {
 protected:
  bool Make(const std::string& name, const std::string& arguments) {
    path_ = dir_ / name;
    return orvatest::RunCommand("timeout -k 5 120 ffmpeg -v error -y " + arguments + " '" + path_.string() +
                                "' </dev/null") == 0;
  }
  // ffprobe's packets of one stream, in file order.
  std::vector<ProbePacket> Probe(int stream) {
    const std::string output =
        orvatest::RunCommandOutput("timeout -k 5 60 ffprobe -v error -of json -show_packets -select_streams " +
                                   std::to_string(stream) + " '" + path_.string() + "'");
    Json::Value root;
    std::istringstream(output) >> root;
    std::vector<ProbePacket> packets;
    for (const Json::Value& p : root["packets"]) {
      const double seconds = std::stod(p["pts_time"].asString());
      packets.push_back({static_cast<REFERENCE_TIME>(std::llround(seconds * 1e7)),
                         static_cast<std::size_t>(std::stoul(p["size"].asString())),
                         p["flags"].asString().find('K') != std::string::npos});
    }
    return packets;
  }
  REFERENCE_TIME ProbeDuration() {
    const std::string output = orvatest::RunCommandOutput(
        "timeout -k 5 60 ffprobe -v error -of default=nw=1:nk=1 -show_entries format=duration '" + path_.string() +
        "'");
    return static_cast<REFERENCE_TIME>(std::llround(std::stod(output) * 1e7));
  }
  // The bytes ffmpeg decodes the first audio stream to, in `format` ("s16le", ...).
  std::vector<BYTE> Decode(const std::string& format) {
    const auto out = dir_ / ("decoded." + format);
    EXPECT_EQ(orvatest::RunCommand("timeout -k 5 60 ffmpeg -v error -y -i '" + path_.string() + "' -map 0:a -f " +
                                   format + " '" + out.string() + "' </dev/null"),
              0);
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The payloads of start-code units, by either start-code length.
  static std::vector<std::vector<BYTE>> Units(const std::vector<BYTE>& stream) {
    std::vector<std::vector<BYTE>> units;
    std::size_t start = SIZE_MAX;
    for (std::size_t i = 0; i + 3 <= stream.size(); ++i) {
      if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
        if (start != SIZE_MAX) {
          std::size_t end = i;
          while (end > start && stream[end - 1] == 0) --end;
          units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start),
                             stream.begin() + static_cast<std::ptrdiff_t>(end));
        }
        start = i + 3;
        i += 2;
      }
    }
    if (start != SIZE_MAX) units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start), stream.end());
    return units;
  }
  std::vector<BYTE> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Connects output `output` with its media type number `position`.
  void BuildWithType(int output, int position) { Build(output, position); }
  void Build(int typedOutput = -1, int position = 0) {
    ConnectSplitter();
    for (int i = 0; i + 1 < splitter->GetPinCount(); ++i) {
      auto* sink = new RecordingSink();
      sinkFilters_.emplace_back(static_cast<IBaseFilter*>(sink));
      sinks.push_back(sink);
      ASSERT_EQ(Add(sinkFilters_.back(), (L"Sink " + std::to_wstring(i)).c_str()), S_OK);
      CMediaType type;
      if (i == typedOutput) static_cast<CBaseSplitterOutputPin*>(splitter->GetPin(i))->GetMediaType(position, &type);
      ASSERT_EQ(graph->ConnectDirect(splitter->GetPin(i), sink->Input(), i == typedOutput ? &type : nullptr), S_OK);
    }
  }
  // Video through the H.264 decoder to I420 of the size, audio through the AAC decoder.
  void BuildDecoding(int width, int height) {
    ConnectSplitter();
    for (int i = 0; i + 1 < splitter->GetPinCount(); ++i) {
      HRESULT hr = S_OK;
      const bool video = PinMajorType(i) == MEDIATYPE_Video;
      CBaseFilter* decoder = video ? static_cast<CBaseFilter*>(CH264Decoder::CreateInstance(nullptr, &hr))
                                   : static_cast<CBaseFilter*>(CAACAudioDecoder::CreateInstance(nullptr, &hr));
      ASSERT_NE(decoder, nullptr);
      sinkFilters_.emplace_back(static_cast<IBaseFilter*>(decoder));
      ASSERT_EQ(Add(sinkFilters_.back(), (L"Decoder " + std::to_wstring(i)).c_str()), S_OK);
      auto* sink = new videotest::SampleSink([](const CMediaType&) { return true; });
      sinkFilters_.emplace_back(static_cast<IBaseFilter*>(sink));
      decodedSinks.push_back(sink);
      ASSERT_EQ(Add(sinkFilters_.back(), (L"Sink " + std::to_wstring(i)).c_str()), S_OK);
      ASSERT_EQ(graph->Connect(splitter->GetPin(i), decoder->GetPin(0)), S_OK);
      const CMediaType i420 = videotest::VideoType(MEDIASUBTYPE_I420, width, height);
      ASSERT_EQ(graph->ConnectDirect(decoder->GetPin(1), sink->Input(), video ? &i420 : nullptr), S_OK);
    }
  }
  void PlayDecoding() {
    ASSERT_EQ(control->Run(), S_OK);
    for (videotest::SampleSink* s : decodedSinks) ASSERT_TRUE(s->WaitForEndOfStream());
  }
  // Stops and empties the graph, for the next file.
  void Rebuild() {
    control->Stop();
    sinks.clear();
    decodedSinks.clear();
    splitter = nullptr;
    GraphTest::TearDown();
    sinkFilters_.clear();
    splitterFilter_.Release();
    source_.Release();
    GraphTest::SetUp();
  }
  GUID PinMajorType(int output) {
    CMediaType type;
    static_cast<CBaseSplitterOutputPin*>(splitter->GetPin(output))->GetMediaType(0, &type);
    return type.majortype;
  }
  void ConnectSplitter() {
    ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&source_)),
              S_OK);
    CComPtr<IFileSourceFilter> load;
    ASSERT_EQ(source_.QueryInterface(&load), S_OK);
    ASSERT_EQ(load->Load(path_.wstring().c_str(), nullptr), S_OK);
    ASSERT_EQ(Add(source_, L"Source"), S_OK);
    HRESULT hr = S_OK;
    splitter = new CMP4SplitterFilter(nullptr, &hr);
    splitterFilter_ = static_cast<IBaseFilter*>(splitter);
    ASSERT_EQ(Add(splitterFilter_, kMP4SplitterName), S_OK);
    CComPtr<IEnumPins> pins;
    source_->EnumPins(&pins);
    CComPtr<IPin> output;
    ASSERT_EQ(pins->Next(1, &output, nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(output, splitter->InputPin(), nullptr), S_OK);
  }
  CMediaType PinType(int output) {
    CMediaType type;
    splitter->GetPin(output)->ConnectionMediaType(&type);
    return type;
  }
  std::vector<SinkEvent> PlayAll(int sink) {
    EXPECT_EQ(control->Run(), S_OK);
    for (RecordingSink* s : sinks) EXPECT_TRUE(s->WaitForEndOfStream());
    return sinks[sink]->Samples();
  }
  // Every packet of ffprobe arrives with its size, key flag and time (any order of arrival).
  static void ExpectPackets(const std::vector<ProbePacket>& probe, const std::vector<SinkEvent>& got,
                            std::size_t extraBytesOfFirst = 0) {
    ASSERT_EQ(got.size(), probe.size());
    std::vector<ProbePacket> sorted = probe;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.pts < b.pts; });
    std::vector<SinkEvent> received = got;
    std::stable_sort(received.begin(), received.end(), [](auto& a, auto& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(received[i].start, sorted[i].pts, 1);
      EXPECT_EQ(received[i].bytes.size(), sorted[i].size + (i == 0 ? extraBytesOfFirst : 0));
      EXPECT_EQ(received[i].sync, sorted[i].key);
    }
  }

  CMP4SplitterFilter* splitter = nullptr;
  std::vector<RecordingSink*> sinks;
  std::vector<videotest::SampleSink*> decodedSinks;
  std::filesystem::path path_;

 protected:
  orvatest::TempDir dir_{"isoreader"};

 private:
  CComPtr<IBaseFilter> source_;
  CComPtr<IBaseFilter> splitterFilter_;
  std::vector<CComPtr<IBaseFilter>> sinkFilters_;
};

const std::string kVideo = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 ";
const std::string kAudio = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 ";
const std::string kX264 = "-c:v libx264 -bf 3 -g 50 -pix_fmt yuv420p ";

struct MovieCase {
  const char* name;
  const char* flags;
};

class IsoReaderFfmpegMovieTest : public IsoReaderFfmpegTest, public ::testing::WithParamInterface<MovieCase> {};

// x264 with B-pyramids and an edit list, AAC with priming, in plain, fast-start,
// fragmented and QuickTime files.
TEST_P(IsoReaderFfmpegMovieTest, H264AndAacPacketsMatchFfprobe) {
  ASSERT_TRUE(Make(GetParam().name, kVideo + kAudio + kX264 + "-c:a aac -ac 2 " + GetParam().flags));
  Build();
  ASSERT_EQ(splitter->GetPinCount(), 3);
  const CMediaType video = PinType(0);
  EXPECT_EQ(video.subtype, FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1')));
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(video.pbFormat);
  EXPECT_EQ(info->dwFlags, 4u);
  EXPECT_GT(info->cbSequenceHeader, 8u);
  EXPECT_EQ(PinType(1).subtype, FourCCGuid(0xFF));
  ExpectPackets(Probe(0), PlayAll(0));
  const auto audio = sinks[1]->Samples();
  const auto probe = Probe(1);
  ASSERT_EQ(audio.size(), probe.size());
  for (std::size_t i = 0; i < audio.size(); ++i) {
    ASSERT_EQ(audio[i].bytes.size(), probe[i].size + 7) << i;  // behind an ADTS header
    EXPECT_EQ(audio[i].bytes[0], 0xFF);
  }
  REFERENCE_TIME duration = 0;
  splitter->GetDuration(&duration);
  EXPECT_NEAR(duration, ProbeDuration(), 400000);  // within one frame
  EXPECT_EQ(control->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IsoReaderFfmpegMovieTest,
    ::testing::Values(MovieCase{"plain.mp4", ""}, MovieCase{"faststart.mp4", "-movflags +faststart"},
                      MovieCase{"fragmented.mp4", "-movflags frag_keyframe+empty_moov"},
                      MovieCase{"moof_base.mp4", "-movflags frag_keyframe+empty_moov+default_base_moof"},
                      MovieCase{"movie.mov", ""}));

// An "H264" connection: start codes in place of the length fields and the
// parameter sets before IDR pictures; the units equal ffmpeg's Annex B
// conversion apart from where the parameter sets stand.
TEST_F(IsoReaderFfmpegTest, H264ConnectionCarriesStartCodes) {
  ASSERT_TRUE(Make("annexb.mp4", kVideo + kX264));
  BuildWithType(0, 3);
  EXPECT_EQ(PinType(0).subtype, FourCCGuid(MAKEFOURCC('H', '2', '6', '4')));
  std::vector<BYTE> delivered;
  const auto packets = PlayAll(0);
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(std::vector<BYTE>(packets[0].bytes.begin(), packets[0].bytes.begin() + 5),
            (std::vector<BYTE>{0, 0, 0, 1, 0x67}));
  for (const SinkEvent& p : packets) delivered.insert(delivered.end(), p.bytes.begin(), p.bytes.end());
  const auto annexB = dir_ / "annexb.264";
  ASSERT_EQ(orvatest::RunCommand("timeout -k 5 60 ffmpeg -v error -y -i '" + path_.string() +
                                 "' -c:v copy -bsf:v h264_mp4toannexb -f h264 '" + annexB.string() + "' </dev/null"),
            0);
  auto withoutSets = [](std::vector<std::vector<BYTE>> units) {
    std::erase_if(units,
                  [](const std::vector<BYTE>& u) { return u.empty() || (u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8; });
    return units;
  };
  const auto ours = Units(delivered);
  EXPECT_TRUE(withoutSets(ours) == withoutSets(Units(ReadFile(annexB))));
  EXPECT_EQ(std::count_if(ours.begin(), ours.end(), [](auto& u) { return (u[0] & 0x1F) == 7; }),
            std::count_if(ours.begin(), ours.end(), [](auto& u) { return (u[0] & 0x1F) == 5; }));
  EXPECT_EQ(control->Stop(), S_OK);
}

struct CodecCase {
  const char* name;
  std::string arguments;
  int pins;  // ffprobe's stream n feeds pin n
  GUID firstSubtype;
  std::size_t headerBytes;  // added before each packet of the last pin (ADTS)
};

class IsoReaderFfmpegCodecTest : public IsoReaderFfmpegTest, public ::testing::WithParamInterface<CodecCase> {};

// Each codec's packets arrive as ffprobe lists them; tracks without an output
// (MPEG-4 visual, timecode) get no pin.
TEST_P(IsoReaderFfmpegCodecTest, PacketsMatchFfprobe) {
  const CodecCase& c = GetParam();
  ASSERT_TRUE(Make(c.name, c.arguments));
  if (c.pins == 0) {
    HRESULT hr = S_OK;
    auto* filter = new CMP4SplitterFilter(nullptr, &hr);
    CComPtr<IBaseFilter> holder = static_cast<IBaseFilter*>(filter);
    CComPtr<IAsyncReader> reader = new MemoryAsyncReader(ReadFile(path_));
    EXPECT_EQ(filter->BuildOutputs(reader), E_FAIL);
    return;
  }
  Build();
  ASSERT_EQ(splitter->GetPinCount() - 1, c.pins);
  EXPECT_EQ(PinType(0).subtype, c.firstSubtype);
  PlayAll(0);
  for (int pin = 0; pin < c.pins; ++pin) {
    SCOPED_TRACE(pin);
    const auto probe = Probe(pin);
    const auto got = sinks[pin]->Samples();
    ASSERT_EQ(got.size(), probe.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].bytes.size(), probe[i].size + (pin == c.pins - 1 ? c.headerBytes : 0)) << i;
    }
  }
  EXPECT_EQ(control->Stop(), S_OK);
}

const std::string kShortVideo = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 ";
const std::string kShortAudio = "-f lavfi -i sine=sample_rate=48000:duration=1 ";

INSTANTIATE_TEST_SUITE_P(
    Codecs, IsoReaderFfmpegCodecTest,
    ::testing::Values(
        CodecCase{"mp3.mp4", (kShortAudio + "-c:a libmp3lame"), 1, FourCCGuid(0x55), 0},
        CodecCase{"mp2.mp4", (kShortAudio + "-c:a mp2"), 1, FourCCGuid(0x50), 0},
        CodecCase{"aac51.mp4", (kShortAudio + "-ac 6 -c:a aac"), 1, FourCCGuid(0xFF), 7},
        CodecCase{"baseline.3gp",
                  (kShortVideo + kShortAudio + "-c:v libx264 -profile:v baseline -c:a aac -ac 1 -ar 16000"), 2,
                  FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1')), 7},
        CodecCase{"mpeg2.mp4", (kShortVideo + "-c:v mpeg2video"), 1, MEDIASUBTYPE_MP4_MPEG2Video, 0},
        CodecCase{"mpeg2.mov", (kShortVideo + "-c:v mpeg2video"), 1, FourCCGuid(MAKEFOURCC('m', '2', 'v', '1')), 0},
        CodecCase{"mpeg4.mp4", (kShortVideo + "-c:v mpeg4"), 0, GUID_NULL, 0},
        CodecCase{"timecode.mov", (kShortVideo + kShortAudio + kX264 + "-c:a aac -timecode 10:00:00:00"), 2,
                  FourCCGuid(MAKEFOURCC('a', 'v', 'c', '1')), 7},
        CodecCase{"imx.mov",
                  "-f lavfi -i testsrc2=size=720x608:rate=25:duration=1 -c:v mpeg2video -pix_fmt yuv422p -g 1 "
                  "-b:v 50M -minrate 50M -maxrate 50M -bufsize 2M -tag:v mx5p",
                  1, MEDIASUBTYPE_MP4_IMX, 0}));

// Quarter-MiB frames interleaved with PCM, 12 MB in all: samples straddle the
// refills of the splitter's sample reading, and every byte of both tracks
// arrives as ffmpeg reads it.
TEST_F(IsoReaderFfmpegTest, LargeInterleavedSamplesArriveWhole) {
  ASSERT_TRUE(Make("imx_pcm.mov",
                   "-f lavfi -i testsrc2=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 "
                   "-c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2M "
                   "-tag:v mx5p -c:a pcm_s16be -ac 2"));
  Build();
  ASSERT_EQ(splitter->GetPinCount(), 3);
  const auto joined = [](const std::vector<SinkEvent>& packets) {
    std::vector<BYTE> bytes;
    for (const SinkEvent& packet : packets) bytes.insert(bytes.end(), packet.bytes.begin(), packet.bytes.end());
    return bytes;
  };
  const std::vector<BYTE> video = joined(PlayAll(0));
  const std::vector<BYTE> audio = joined(sinks[1]->Samples());
  const auto copied = dir_ / "video.m2v";
  ASSERT_EQ(orvatest::RunCommand("timeout -k 5 60 ffmpeg -v error -y -i '" + path_.string() +
                                 "' -map 0:v -c copy -f rawvideo '" + copied.string() + "' </dev/null"),
            0);
  const std::vector<BYTE> expectedVideo = ReadFile(copied);
  ASSERT_GT(expectedVideo.size(), 8u << 20);
  EXPECT_TRUE(video == expectedVideo) << video.size() << " bytes delivered, " << expectedVideo.size() << " copied";
  const std::vector<BYTE> expectedAudio = Decode("s16le");
  EXPECT_TRUE(audio == expectedAudio) << audio.size() << " bytes delivered, " << expectedAudio.size() << " decoded";
  EXPECT_EQ(control->Stop(), S_OK);
}

// Hand-made movies in the graph: PCM is cut at a stop less than 60 s after
// its packet starts; an edit's media time moves every packet of its track.
TEST_F(IsoReaderFfmpegTest, HandMadeMoviesStopAndEdit) {
  isotest::TrackSpec pcm;  // "sowt", 16-bit stereo, one frame per sample
  pcm.samples = 96000;
  isotest::TrackSpec video;
  video.id = 2;
  video.handler = "vide";
  video.timeScale = 1000;
  video.samples = 50;
  video.delta = 40;
  video.sampleSize = 1;
  video.chunkOffsets = {96000 * 4};
  video.entry = isotest::VisualEntry("mjpa", 16, 16);
  video.edits = isotest::BoxOf("edts", {isotest::Table("elst", 1, {1000, 1000, 0x10000})});
  const isotest::Bytes movie = isotest::Movie({pcm, video}, isotest::Bytes(96000 * 4 + 50, 0));
  path_ = dir_ / "handmade.mov";
  std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), movie.size());
  Build();
  ASSERT_EQ(splitter->GetPinCount(), 3);
  LONGLONG start = 0;
  LONGLONG stop = 3000000;  // 0.3 s
  ASSERT_EQ(static_cast<IMediaSeeking*>(splitter)->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                                AM_SEEKING_AbsolutePositioning),
            S_OK);
  std::size_t bytes = 0;
  for (const SinkEvent& packet : PlayAll(0)) bytes += packet.bytes.size();
  EXPECT_EQ(bytes, 48000u + 9600u);  // 0.25 s merged, then 0.05 s of the packet at 0.25 s
  const auto frames = sinks[1]->Samples();
  ASSERT_FALSE(frames.empty());
  // Frames of (time - 1000 ms): those before the stop of 0.3 s.
  EXPECT_EQ(frames.back().start, (1000 + 280 - 1000) * 10000);
  EXPECT_EQ(frames.back().stop, frames.back().start + 400000);
  EXPECT_EQ(control->Stop(), S_OK);
}

struct RecordingCase {
  const char* name;
  std::string source;  // ffmpeg's arguments for the clip the writer records
  const char* sink;
  std::string properties;
  std::size_t audioHeaderBytes;  // ADTS before each AAC packet; PCM arrives merged
};

class IsoReaderFfmpegRecordingTest : public IsoReaderFfmpegTest, public ::testing::WithParamInterface<RecordingCase> {};

// The project's own MP4 writer's files (plain and broadcast): video packets as
// ffprobe lists them, every audio byte, the duration within one frame.
TEST_P(IsoReaderFfmpegRecordingTest, WriterFilesMatchFfprobe) {
  const RecordingCase& c = GetParam();
  const auto clip = dir_ / (std::string(c.name) + "-source.mov");
  ASSERT_TRUE(Make(std::string(c.name) + "-source.mov", c.source));
  path_ = dir_ / (std::string(c.name) + ".mov");
  const e2e::GraphrunResult run = e2e::RunGraphrun(
      "--source '" + clip.string() + "' --sink '" + c.sink + "' --dest '" + path_.string() + "' " + c.properties, 120);
  ASSERT_EQ(run.status, 0) << run.output;
  Build();
  ASSERT_EQ(splitter->GetPinCount(), 3);
  ExpectPackets(Probe(0), PlayAll(0));
  std::size_t expected = 0;
  for (const ProbePacket& p : Probe(1)) expected += p.size + c.audioHeaderBytes;
  std::size_t delivered = 0;
  for (const SinkEvent& p : sinks[1]->Samples()) delivered += p.bytes.size();
  EXPECT_EQ(delivered, expected);
  REFERENCE_TIME duration = 0;
  splitter->GetDuration(&duration);
  EXPECT_NEAR(duration, ProbeDuration(), 400000);
  EXPECT_EQ(control->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Writer, IsoReaderFfmpegRecordingTest,
    ::testing::Values(RecordingCase{"muxer", kVideo + kAudio + kX264 + "-c:a aac -ac 2",
                                    "isowriter.so:{78D670BF-49B5-4A3B-BB8C-E2A36E688FCF}", "", 7},
                      RecordingCase{"broadcast_imx",
                                    "-f lavfi -i testsrc2=size=720x608:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 "
                                    "-c:v mpeg2video -pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M "
                                    "-bufsize 2000000 -c:a pcm_s16le -ac 2",
                                    "isowriter.so:{C2FB362B-CE6C-4797-BC16-F81976DFEF61}",
                                    "--prop PROPID_orvaMP4MuxerMuxType=519 --prop PROPID_orvaMP4MuxerAdvanceDuration=4",
                                    0}));

struct PcmCase {
  const char* codec;
  const char* decoded;  // ffmpeg's raw format of the same samples
  WORD tag;
  WORD bits;
};

class IsoReaderFfmpegPcmTest : public IsoReaderFfmpegTest, public ::testing::WithParamInterface<PcmCase> {};

// QuickTime PCM of every byte order and width comes out as ffmpeg decodes it
// ("in24" entries announce 16 bits and are narrowed to them).
TEST_P(IsoReaderFfmpegPcmTest, PayloadsEqualFfmpegDecode) {
  const PcmCase& c = GetParam();
  ASSERT_TRUE(Make(std::string("pcm_") + c.codec + ".mov", kAudio + "-ac 2 -c:a " + c.codec));
  Build();
  ASSERT_EQ(splitter->GetPinCount(), 2);
  const CMediaType type = PinType(0);
  const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(wfe->wFormatTag, c.tag);
  EXPECT_EQ(wfe->wBitsPerSample, c.bits);
  EXPECT_EQ(wfe->nChannels, 2);
  EXPECT_EQ(wfe->nSamplesPerSec, 48000u);
  std::vector<BYTE> delivered;
  for (const SinkEvent& packet : PlayAll(0))
    delivered.insert(delivered.end(), packet.bytes.begin(), packet.bytes.end());
  const std::vector<BYTE> expected = Decode(c.decoded);
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(delivered == expected) << delivered.size() << " bytes delivered, " << expected.size() << " decoded";
  EXPECT_EQ(control->Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Codecs, IsoReaderFfmpegPcmTest,
                         ::testing::Values(PcmCase{"pcm_s16be", "s16le", 1, 16}, PcmCase{"pcm_s16le", "s16le", 1, 16},
                                           PcmCase{"pcm_s24be", "s16le", 1, 16}, PcmCase{"pcm_s32be", "s32le", 1, 32},
                                           PcmCase{"pcm_f32be", "f32le", 3, 32}, PcmCase{"pcm_u8", "u8", 1, 8}));

// Key frames every 2 s: a seek to 3 s starts the video at the key frame at 2 s
// and the audio there too; the key-frame list is ffprobe's key packets.
TEST_F(IsoReaderFfmpegTest, SeekStartsAtThePrecedingKeyFrame) {
  ASSERT_TRUE(Make("seek.mp4",
                   "-f lavfi -i testsrc2=size=320x240:rate=25:duration=5 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=5 " +
                       kX264 + "-c:a aac -ac 2"));
  Build();
  UINT count = 0;
  ASSERT_EQ(splitter->CountKeyFrames(&count), S_OK);
  std::vector<REFERENCE_TIME> keys(count);
  ASSERT_EQ(splitter->ListKeyFrames(&TIME_FORMAT_MEDIA_TIME, keys.data(), &count), S_OK);
  std::vector<REFERENCE_TIME> expected;
  for (const ProbePacket& p : Probe(0)) {
    if (p.key) expected.push_back(p.pts);
  }
  ASSERT_EQ(keys.size(), expected.size());
  // The list holds composition times before the edit: every one sits the edit's offset later.
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(keys[i] - keys[0], expected[i] - expected[0]);
  UINT small = 1;
  REFERENCE_TIME one[1];
  EXPECT_EQ(splitter->ListKeyFrames(&TIME_FORMAT_MEDIA_TIME, one, &small), S_OK);
  EXPECT_EQ(small, 1u);

  auto* seeking = static_cast<IMediaSeeking*>(splitter);
  LONGLONG at = 30000000;
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  const auto video = PlayAll(0);
  const auto audio = sinks[1]->Samples();
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  // Times are relative to the segment start of 3 s.
  EXPECT_TRUE(video[0].sync);
  EXPECT_EQ(video[0].start, 20000000 - 30000000);
  // The audio frame that holds 2 s (before its priming edit) comes first.
  EXPECT_LE(audio[0].start, 20000000 - 30000000);
  EXPECT_GT(audio[0].start, 20000000 - 30000000 - 500000);
}

// x264 with B-pyramids and its edit list, AAC with its priming: the
// decoders behind the splitter give ffmpeg's frames and PCM; after a seek to
// 3 s (key frames every 2 s) the video decodes clean from the key frame at 2 s.
class IsoReaderFfmpegDecodeTest : public IsoReaderFfmpegTest {
 protected:
  void SetUp() override {
    IsoReaderFfmpegTest::SetUp();
    ASSERT_TRUE(Make("decode.mp4",
                     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 "
                     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=4 " +
                         kX264 + "-x264-params b-pyramid=normal -c:a aac -ac 2"));
    ASSERT_EQ(Extract("-map 0:v -c copy", "video.mp4"), 0);
    reference_ = avctest::ReferenceMd5s(dir_ / "video.mp4");
    ASSERT_EQ(reference_.size(), 100u);
    BuildDecoding(320, 240);
    ASSERT_EQ(decodedSinks.size(), 2u);
  }
  int Extract(const std::string& arguments, const std::string& name) {
    return orvatest::RunCommand("timeout -k 5 60 ffmpeg -v error -y -i '" + path_.string() + "' " + arguments + " '" +
                                (dir_ / name).string() + "' </dev/null");
  }

  std::vector<std::string> reference_;  // ffmpeg's frame MD5s, 25 frames a second
};

TEST_F(IsoReaderFfmpegDecodeTest, FramesAndPcmEqualFfmpegDecode) {
  ASSERT_EQ(Extract("-map 0:a -c copy -f adts", "audio.aac"), 0);
  PlayDecoding();
  EXPECT_EQ(avctest::Md5sOf(decodedSinks[0]->Samples(), 320, 240, dir_.path()), reference_);
  // The ADTS frames keep the priming, as the splitter delivers every frame.
  EXPECT_EQ(
      aactest::PcmDifference(orvatest::DecodeToPcm(dir_ / "audio.aac"), aactest::PcmOf(decodedSinks[1]->Samples())),
      "");
}

TEST_F(IsoReaderFfmpegDecodeTest, ASeekDecodesCleanFromThePrecedingKeyFrame) {
  auto* seeking = static_cast<IMediaSeeking*>(splitter);
  LONGLONG at = 30000000;
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  PlayDecoding();
  const std::vector<videotest::Received> decoded = decodedSinks[0]->Samples();
  ASSERT_FALSE(decoded.empty());
  const std::vector<std::string> md5s = avctest::Md5sOf(decoded, 320, 240, dir_.path());
  ASSERT_EQ(md5s.size(), decoded.size());
  EXPECT_LE(decoded[0].start + at, at);
  // Each frame, placed by its time after the segment start, is ffmpeg's frame of that time.
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    SCOPED_TRACE(i);
    const long long frame = std::llround(static_cast<double>(decoded[i].start + at) / 400000.0);
    ASSERT_GE(frame, 50);
    ASSERT_LT(frame, 100);
    EXPECT_EQ(md5s[i], reference_[static_cast<std::size_t>(frame)]);
  }
  EXPECT_FALSE(aactest::PcmOf(decodedSinks[1]->Samples()).empty());
}

// The process's resident memory (kB) from /proc/self/status: "VmRSS" now or "VmHWM", the peak.
long StatusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Hand-damaged files in a running graph: the damaged track (id 2) is skipped
// or delivers nothing, the good PCM track plays whole, and the peak resident
// memory stays within 64 MiB of what the process held before.
TEST_F(IsoReaderFfmpegTest, DamagedFilesPlayTheirGoodTracksInBoundedMemory) {
  using isotest::Be32;
  using isotest::Bytes;
  using isotest::FullBoxOf;
  isotest::TrackSpec good;
  good.samples = 4800;
  Bytes media(4800 * 4);
  for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<BYTE>(i * 7);
  isotest::TrackSpec damaged = good;
  damaged.id = 2;
  const auto withDamaged = [&](const std::function<void(isotest::TrackSpec*)>& damage) {
    isotest::TrackSpec track = damaged;
    damage(&track);
    return isotest::Movie({good, track}, media);
  };
  // 10,000 nested boxes inside the movie box, beside the good track.
  Bytes nested = isotest::BoxOf("free", {});
  for (int i = 0; i < 10000; ++i) nested = isotest::BoxOf("udta", {nested});
  const Bytes ftyp = isotest::BoxOf("ftyp", {isotest::Code("qt  "), Be32(0)});
  const auto mediaStart = static_cast<std::uint32_t>(ftyp.size() + 8);
  const Bytes deep =
      isotest::Cat({ftyp, isotest::BoxOf("mdat", {media}),
                    isotest::BoxOf("moov", {FullBoxOf("mvhd", {Be32(0), Be32(0), Be32(1000), Be32(1000), Bytes(80, 0)}),
                                            isotest::Trak(good, mediaStart), nested})});
  // A box larger than its parent: the damaged track's "stsz" claims 1 MiB.
  Bytes grown = withDamaged([](isotest::TrackSpec*) {});
  const Bytes stsz = isotest::Code("stsz");
  const auto last = std::find_end(grown.begin(), grown.end(), stsz.begin(), stsz.end()) - 4;
  const Bytes mebibyte = Be32(1 << 20);
  std::copy(mebibyte.begin(), mebibyte.end(), last);

  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"stsz count 2^32 - 1", withDamaged([](auto* t) {
         t->stsz = FullBoxOf("stsz", {Be32(0), Be32(0xFFFFFFFF)});
       })},
      {"stco beyond the file", withDamaged([](auto* t) { t->chunkOffsets = {1u << 30}; })},
      {"a box larger than its parent", grown},
      {"time scale 0", withDamaged([](auto* t) { t->timeScale = 0; })},
      {"10,000 nested boxes", deep},
      {"a 4 GiB sample", withDamaged([](auto* t) {
         t->samples = 1;
         t->stsz = FullBoxOf("stsz", {Be32(0), Be32(1), Be32(0xFFFFFFFF)});
       })},
  };
  // Writing 5 resets the peak to the present resident size.
  const bool peakReset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    path_ = dir_ / "damaged.mov";
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    if (peakReset) std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKb("VmRSS");
    Build();
    ASSERT_FALSE(sinks.empty());
    PlayAll(0);
    Bytes delivered;
    for (const SinkEvent& e : sinks[0]->Samples()) delivered.insert(delivered.end(), e.bytes.begin(), e.bytes.end());
    EXPECT_EQ(delivered, media);
    for (std::size_t i = 1; i < sinks.size(); ++i) EXPECT_TRUE(sinks[i]->Samples().empty());
    if (peakReset) EXPECT_LT(StatusKb("VmHWM") - before, 64 * 1024);
    Rebuild();
  }
}

}  // namespace
