// The MPEG splitter in graphs (File Source (Async) -> splitter -> recording
// sinks) over streams ffmpeg writes, compared with what ffprobe reads from
// the same files: pins, duration, packet times and payloads; also stream
// selection, seeking, and cut or spliced files.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "aacunpack/aac_fixture.h"
#include "avcunpack/h264_clips.h"
#include "com/cocreate.h"
#include "com/taskmem.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "graphrun_process.h"
#include "mpeg_fixtures.h"
#include "platform/dshow/graph_fixture.h"
#include "splitter_test_filters.h"
#include "strmbase/evcode.h"
#include "support/audio_compare.h"
#include "support/temp_dir.h"
#include "support/video_test_filters.h"
#include "support/wait_until.h"

namespace {

using Bytes = std::vector<BYTE>;
using splittertest::RecordingSink;
using splittertest::SinkEvent;

const std::filesystem::path& FixtureDir() {
  static orvatest::TempDir dir{"mpgreader"};
  return dir.path();
}

std::filesystem::path Fixture(const std::string& name) { return FixtureDir() / name; }

// Writes the fixture once per run (ffmpeg from lavfi sources); false when ffmpeg failed.
bool Make(const std::string& name, const std::string& arguments) {
  if (std::filesystem::exists(Fixture(name))) return true;
  const std::string command =
      "timeout -k 5 120 ffmpeg -v error -y " + arguments + " '" + Fixture(name).string() + "' </dev/null";
  return orvatest::RunCommand(command) == 0;
}

Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Json::Value Probe(const std::string& name, const std::string& what) {
  const std::string output = orvatest::RunCommandOutput("timeout -k 5 60 ffprobe -v error -of json " + what + " '" +
                                                        Fixture(name).string() + "'");
  Json::Value root;
  std::istringstream(output) >> root;
  return root;
}

// 90 kHz ticks to 100 ns, truncated as the splitter does.
REFERENCE_TIME From90kHz(std::int64_t ticks) { return ticks * 10000 / 90; }

// The payloads of an ADTS file's frames, without their headers.
std::vector<Bytes> AdtsPayloads(const Bytes& adts) {
  std::vector<Bytes> frames;
  for (std::size_t at = 0; at + 7 <= adts.size();) {
    const std::size_t length = (adts[at + 3] & 3) << 11 | adts[at + 4] << 3 | adts[at + 5] >> 5;
    const std::size_t header = (adts[at + 1] & 1) ? 7 : 9;
    if (length <= header || at + length > adts.size()) break;
    frames.emplace_back(adts.begin() + static_cast<std::ptrdiff_t>(at + header),
                        adts.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return frames;
}

// Whether an access unit is a chain of 4-byte lengths that fill it exactly.
bool IsLengthPrefixed(const Bytes& unit) {
  std::size_t at = 0;
  while (at + 4 <= unit.size()) {
    const std::size_t length = std::size_t{unit[at]} << 24 | unit[at + 1] << 16 | unit[at + 2] << 8 | unit[at + 3];
    if (length == 0) return false;
    at += 4 + length;
  }
  return at == unit.size();
}

// What a sink received, as frames for a decoder's source; an untimed one lasts `duration`.
std::vector<videotest::Frame> FramesOf(const std::vector<SinkEvent>& samples, REFERENCE_TIME duration) {
  std::vector<videotest::Frame> frames;
  for (const SinkEvent& s : samples) {
    videotest::Frame frame;
    frame.bytes = s.bytes;
    frame.timed = s.timed;
    frame.start = s.start;
    frame.stop = s.stop > s.start ? s.stop : s.start + duration;
    frame.discontinuity = s.discontinuity;
    frames.push_back(std::move(frame));
  }
  return frames;
}

class MpegSplitterFfmpegTest : public dshowtest::GraphTest {
 protected:
  // Builds source -> splitter -> one sink per output pin; the splitter's load result.
  HRESULT Build(const std::filesystem::path& path) {
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&source_)),
              S_OK);
    CComPtr<IFileSourceFilter> load;
    EXPECT_EQ(source_.QueryInterface(&load), S_OK);
    EXPECT_EQ(load->Load(path.wstring().c_str(), nullptr), S_OK);
    EXPECT_EQ(Add(source_, L"Source"), S_OK);
    HRESULT hr = S_OK;
    splitter = new CMpegSplitterFilter(nullptr, &hr);
    splitterFilter_ = static_cast<IBaseFilter*>(static_cast<CBaseSplitterFilter*>(splitter));
    EXPECT_EQ(Add(splitterFilter_, L"Splitter"), S_OK);
    CComPtr<IEnumPins> pins;
    source_->EnumPins(&pins);
    CComPtr<IPin> output;
    EXPECT_EQ(pins->Next(1, &output, nullptr), S_OK);
    hr = graph->ConnectDirect(output, splitter->InputPin(), nullptr);
    if (FAILED(hr)) return hr;
    for (int i = 0; i + 1 < splitter->GetPinCount(); ++i) {
      auto* sink = new RecordingSink();
      sinkFilters_.emplace_back(static_cast<IBaseFilter*>(sink));
      sinks.push_back(sink);
      EXPECT_EQ(Add(sinkFilters_.back(), (L"Sink " + std::to_wstring(i)).c_str()), S_OK);
      EXPECT_EQ(graph->ConnectDirect(splitter->GetPin(i), sink->Input(), nullptr), S_OK);
    }
    return S_OK;
  }
  std::wstring PinName(int n) {
    PIN_INFO info{};
    splitter->GetPin(n)->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
  }
  CMediaType PinType(int n) {
    AM_MEDIA_TYPE type{};
    splitter->GetPin(n)->ConnectionMediaType(&type);
    const CMediaType copy(type);
    FreeMediaType(type);
    return copy;
  }
  GUID PinSubtype(int n) {
    AM_MEDIA_TYPE type{};
    static_cast<CBasePin*>(splitter->GetPin(n))->ConnectionMediaType(&type);
    const GUID subtype = type.subtype;
    FreeMediaType(type);
    return subtype;
  }
  // A new graph for the next file.
  void Restart() {
    TearDown();
    sinks.clear();
    sinkFilters_.clear();
    splitterFilter_ = nullptr;
    source_ = nullptr;
    SetUp();
  }
  IBaseFilter* splitterFilter() { return splitterFilter_; }
  bool RunToEnd() {
    if (FAILED(control->Run())) return false;
    for (RecordingSink* sink : sinks) {
      if (!sink->WaitForEndOfStream()) return false;
    }
    return true;
  }

  CMpegSplitterFilter* splitter = nullptr;
  std::vector<RecordingSink*> sinks;

 private:
  CComPtr<IBaseFilter> source_;
  CComPtr<IBaseFilter> splitterFilter_;
  std::vector<CComPtr<IBaseFilter>> sinkFilters_;
};

const std::string kVideo = "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 ";
// The audio starts 0.3 s after the video.
const std::string kTone = "-itsoffset 0.3 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2.5 ";
const std::string kX264 = "-c:v libx264 -preset veryfast -bf 3 -b-pyramid normal -g 25 -pix_fmt yuv420p ";

bool MakeTransport() {
  return Make("av.ts", kVideo + kTone + "-map 0:v -map 1:a " + kX264 + "-c:a aac -b:a 96k -f mpegts") &&
         Make("av.m2ts",
              kVideo + kTone + "-map 0:v -map 1:a " + kX264 + "-c:a aac -b:a 96k -mpegts_m2ts_mode 1 -f mpegts");
}

// The same clip recorded by our own TS writer (graphrun with tspush.so).
bool MakeOwnRecording() {
  if (!Make("own-source.mov", kVideo + kTone + "-map 0:v -map 1:a " + kX264 + "-c:a aac -b:a 96k")) return false;
  if (std::filesystem::exists(Fixture("own.ts"))) return true;
  const e2e::GraphrunResult run = e2e::RunGraphrun(
      "--source '" + Fixture("own-source.mov").string() +
          "' --sink 'tspush.so:{2C6E92AB-523E-4C90-8A01-394FC0FC273C}' --dest '" + Fixture("own.ts").string() + "'",
      120);
  EXPECT_EQ(run.status, 0) << run.output;
  return run.status == 0;
}

// The H.264/AAC transport stream in 188- and 192-byte packets, behind a recorder header and as our
// own TS writer records it: pins,
// duration, video times and AAC payloads against ffprobe's packets.
TEST_F(MpegSplitterFfmpegTest, TransportStreamsMatchFfprobe) {
  ASSERT_TRUE(MakeTransport());
  ASSERT_TRUE(MakeOwnRecording());
  Bytes recorder(1660, 0);
  std::copy_n("TFrc", 4, recorder.begin());
  const Bytes ts = ReadAll(Fixture("av.ts"));
  recorder.insert(recorder.end(), ts.begin(), ts.end());
  WriteAll(Fixture("av.rec"), recorder);
  const struct {
    const char* name;
    const char* probed;  // the same streams as ffmpeg wrote them
    std::wstring videoPin;
    std::wstring audioPin;
  } cases[] = {
      {"av.ts", "av.ts", L"Video (PID 256 PRG 1)", L"Audio (PID 257 PRG 1)"},
      {"av.m2ts", "av.m2ts", L"Video (PID 4113 PRG 1)", L"Audio (PID 4352 PRG 1)"},
      {"av.rec", "av.ts", L"Video (PID 256 PRG 1)", L"Audio (PID 257 PRG 1)"},
      {"own.ts", "own.ts", L"Video (PID 769 PRG 1)", L"Audio (PID 770 PRG 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string aac = std::string(c.probed) + ".aac";
    ASSERT_TRUE(Make(aac, "-i '" + Fixture(c.probed).string() + "' -map 0:a -c:a copy -f adts"));
    const std::vector<Bytes> aacFrames = AdtsPayloads(ReadAll(Fixture(aac)));
    ASSERT_FALSE(aacFrames.empty());
    const Json::Value probe = Probe(c.probed, "-show_packets -show_format");
    std::vector<REFERENCE_TIME> videoPts;
    std::vector<REFERENCE_TIME> audioPts;
    for (const Json::Value& packet : probe["packets"]) {
      const REFERENCE_TIME pts = From90kHz(packet["pts"].asInt64());
      (packet["stream_index"].asInt() == 0 ? videoPts : audioPts).push_back(pts);
    }
    Restart();
    ASSERT_EQ(Build(Fixture(c.name)), S_OK);
    ASSERT_EQ(splitter->GetPinCount(), 3);
    EXPECT_EQ(PinName(0), c.videoPin);
    EXPECT_EQ(PinName(1), c.audioPin);
    EXPECT_EQ(PinSubtype(0), MEDIASUBTYPE_AVC1);
    EXPECT_EQ(PinSubtype(1), MEDIASUBTYPE_AAC);
    LONGLONG duration = 0;
    ASSERT_EQ(static_cast<IMediaSeeking*>(splitter)->GetDuration(&duration), S_OK);
    // Estimated from the byte rate (H.264 types carry no frame duration to round to).
    EXPECT_NEAR(duration / 1e7, std::stod(probe["format"]["duration"].asString()), 0.15);

    ASSERT_TRUE(RunToEnd());
    const auto video = sinks[0]->Samples();
    const auto audio = sinks[1]->Samples();
    ASSERT_EQ(video.size(), videoPts.size());
    ASSERT_TRUE(video[0].timed);
    const REFERENCE_TIME base = videoPts[0] - video[0].start;
    for (std::size_t i = 0; i < video.size(); ++i) {
      ASSERT_TRUE(video[i].timed) << i;
      EXPECT_EQ(video[i].start + base, videoPts[i]) << i;
      EXPECT_TRUE(IsLengthPrefixed(video[i].bytes)) << i;
    }
    EXPECT_TRUE(video[0].discontinuity);
    ASSERT_EQ(audio.size(), aacFrames.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
      EXPECT_EQ(audio[i].bytes, aacFrames[i]) << i;
      if (audio[i].timed) EXPECT_EQ(audio[i].start + base, audioPts[i]) << i;
    }
    ASSERT_TRUE(audio[0].timed);
    EXPECT_NEAR((audio[0].start - video[0].start) / 1e7, 0.3, 0.05) << "the audio starts later";
    control->Stop();
  }
}

// Program streams: pins and types, and the payloads joined again are the elementary streams.
// A transport stream's payloads reach the pin as one packet per PES packet, in 188- and
// 192-byte packets, across a stretch without sync; a lost packet makes what follows it in its
// PES packet a packet of its own (untimed, a discontinuity). MPEG audio goes out unreframed.
TEST_F(MpegSplitterFfmpegTest, TransportPayloadsJoinIntoOnePacketPerPes) {
  constexpr WORD kPmtPid = 0x100;
  constexpr WORD kAudioPid = 0x101;
  constexpr int kFrames = 40;
  constexpr int kLostIn = 10;                   // its second transport packet is lost
  constexpr int kGapAfter = 20;                 // garbage follows its last packet
  constexpr std::size_t kHeadBytes = 184 - 14;  // the PES header takes 14 bytes of the first packet
  std::vector<Bytes> frames;
  std::vector<Bytes> packets = {mpegtest::TsPacket(0, true, 0, mpegtest::Pat({{1, kPmtPid}})),
                                mpegtest::TsPacket(kPmtPid, true, 0, mpegtest::Pmt(1, {kAudioPid}))};
  std::size_t gapBefore = 0;  // the packet the garbage precedes
  BYTE counter = 0;
  for (int i = 0; i < kFrames; ++i) {
    Bytes frame = mpegtest::Mp2Frame();
    frame[4] = static_cast<BYTE>(i);
    frames.push_back(frame);
    const Bytes pes = mpegtest::Pes(0xC0, 10000000 + i * 240000, frame);
    for (std::size_t at = 0; at < pes.size(); at += 184) {
      const Bytes part(pes.begin() + static_cast<std::ptrdiff_t>(at),
                       pes.begin() + static_cast<std::ptrdiff_t>(std::min(at + 184, pes.size())));
      const Bytes packet = mpegtest::TsPacket(kAudioPid, at == 0, counter++, part);
      if (i != kLostIn || at != 184) packets.push_back(packet);
    }
    if (i == kGapAfter) gapBefore = packets.size();
  }
  // What the pin delivers. The counter before the first packet is unknown: the first packet
  // counts as following a loss, like the one after the lost packet, and the packet after it
  // starts afresh; so the first PES packet arrives in three parts.
  struct Expected {
    Bytes bytes;
    REFERENCE_TIME start;
    bool discontinuity;
  };
  const auto part = [](const Bytes& frame, std::size_t from, std::size_t to) {
    return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from),
                 frame.begin() + static_cast<std::ptrdiff_t>(std::min(to, frame.size())));
  };
  std::vector<Expected> expected = {{part(frames[0], 0, kHeadBytes), 0, true},
                                    {part(frames[0], kHeadBytes, kHeadBytes + 184), kNoPacketTime, false},
                                    {part(frames[0], kHeadBytes + 184, SIZE_MAX), kNoPacketTime, false}};
  for (int i = 1; i < kFrames; ++i) {
    const REFERENCE_TIME start = i * 240000;
    if (i != kLostIn) {
      expected.push_back({frames[i], start, false});
      continue;
    }
    expected.push_back({part(frames[i], 0, kHeadBytes), start, false});
    expected.push_back({part(frames[i], kHeadBytes + 184, SIZE_MAX), kNoPacketTime, true});
  }
  for (const int prefix : {0, 4}) {
    SCOPED_TRACE(prefix);
    Restart();
    Bytes stream;
    for (std::size_t n = 0; n < packets.size(); ++n) {
      if (n == gapBefore) mpegtest::Append(&stream, Bytes(50, 0x33));
      mpegtest::Append(&stream, Bytes(static_cast<std::size_t>(prefix), 0));
      mpegtest::Append(&stream, packets[n]);
    }
    const auto path = Fixture("joined.ts");
    WriteAll(path, stream);
    ASSERT_EQ(Build(path), S_OK);
    ASSERT_EQ(sinks.size(), 1u);
    ASSERT_TRUE(RunToEnd());
    const std::vector<SinkEvent> samples = sinks[0]->Samples();
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t n = 0; n < samples.size(); ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(samples[n].bytes, expected[n].bytes);
      EXPECT_EQ(samples[n].timed, expected[n].start != kNoPacketTime);
      if (samples[n].timed) EXPECT_EQ(samples[n].start, expected[n].start);
      EXPECT_EQ(samples[n].discontinuity, expected[n].discontinuity);
    }
  }
}

TEST_F(MpegSplitterFfmpegTest, ProgramStreamsCarryTheElementaryStreams) {
  const std::string mpeg2 = "-c:v mpeg2video -b:v 1M -g 12 ";
  const struct {
    const char* name;
    std::string arguments;
    GUID videoType;
    GUID audioType;
    std::wstring audioPin;
    const char* audioCopy;  // ffmpeg's format for the audio alone, or none
  } cases[] = {
      {"mp2.vob", kVideo + kTone + mpeg2 + "-c:a mp2 -f vob", MEDIASUBTYPE_MPEG2_VIDEO, FourCCGuid(WAVE_FORMAT_MPEG),
       L"Audio (PID 0 PRG 0)", "mp2"},
      {"ac3.vob", kVideo + kTone + mpeg2 + "-c:a ac3 -f vob", MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_DOLBY_AC3,
       L"Audio (PID 0 PRG 0)", "ac3"},
      {"lpcm.vob", kVideo + kTone + mpeg2 + "-c:a pcm_dvd -f vob", MEDIASUBTYPE_MPEG2_VIDEO,
       MEDIASUBTYPE_DVD_LPCM_AUDIO, L"Audio (PID 0 PRG 0)", nullptr},
      {"mpeg1.mpg", kVideo + kTone + "-c:v mpeg1video -b:v 1M -c:a mp2 -f mpeg", MEDIASUBTYPE_MPEG1Payload,
       FourCCGuid(WAVE_FORMAT_MPEG), L"Audio (PID 0 PRG 0)", "mp2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Make(c.name, c.arguments));
    const std::string videoFormat = c.videoType == MEDIASUBTYPE_MPEG1Payload ? "mpeg1video" : "mpeg2video";
    const std::string videoCopy = std::string(c.name) + ".m2v";
    ASSERT_TRUE(Make(videoCopy, "-i '" + Fixture(c.name).string() + "' -map 0:v -c copy -f " + videoFormat));
    Restart();
    ASSERT_EQ(Build(Fixture(c.name)), S_OK);
    ASSERT_EQ(splitter->GetPinCount(), 3);
    EXPECT_EQ(PinName(0), L"Video (PID 0 PRG 0)");
    EXPECT_EQ(PinName(1), c.audioPin);
    EXPECT_EQ(PinSubtype(0), c.videoType);
    EXPECT_EQ(PinSubtype(1), c.audioType);
    const Json::Value probe = Probe(c.name, "-show_format");
    LONGLONG duration = 0;
    ASSERT_EQ(static_cast<IMediaSeeking*>(splitter)->GetDuration(&duration), S_OK);
    // The byte-rate estimate, rounded to whole frames (or the video range and a frame when near it).
    EXPECT_NEAR(duration / 1e7, std::stod(probe["format"]["duration"].asString()), 0.3);
    if (c.videoType == MEDIASUBTYPE_MPEG2_VIDEO) EXPECT_EQ(duration % 400000, 0);
    ASSERT_TRUE(RunToEnd());
    Bytes video;
    for (const auto& s : sinks[0]->Samples()) video.insert(video.end(), s.bytes.begin(), s.bytes.end());
    EXPECT_TRUE(video == ReadAll(Fixture(videoCopy))) << video.size();
    if (c.audioCopy) {
      const std::string audioCopy = std::string(c.name) + "." + c.audioCopy;
      ASSERT_TRUE(Make(audioCopy, "-i '" + Fixture(c.name).string() + "' -map 0:a -c copy -f " + c.audioCopy));
      Bytes audio;
      for (const auto& s : sinks[1]->Samples()) audio.insert(audio.end(), s.bytes.begin(), s.bytes.end());
      EXPECT_TRUE(audio == ReadAll(Fixture(audioCopy))) << audio.size();
    }
    control->Stop();
  }
}

// Two audio PIDs: the second is offered, and Enable moves the audio pin to it.
TEST_F(MpegSplitterFfmpegTest, StreamSelectionMovesTheAudioPin) {
  ASSERT_TRUE(Make("two.ts", kVideo + kTone + "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=2.5 " +
                                 "-map 0:v -map 1:a -map 2:a " + kX264 + "-c:a aac -b:a 96k -f mpegts"));
  ASSERT_TRUE(Make("two-second.aac", "-i '" + Fixture("two.ts").string() + "' -map 0:a:1 -c:a copy -f adts"));
  ASSERT_EQ(Build(Fixture("two.ts")), S_OK);
  ASSERT_EQ(splitter->GetPinCount(), 4);
  CComPtr<IAMStreamSelect> select;
  ASSERT_EQ(splitterFilter()->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select)), S_OK);
  DWORD count = 0;
  ASSERT_EQ(select->Count(&count), S_OK);
  ASSERT_EQ(count, 3u);
  WCHAR* name = nullptr;
  DWORD flags = 0;
  DWORD group = 9;
  ASSERT_EQ(select->Info(2, nullptr, &flags, nullptr, &group, &name, nullptr, nullptr), S_OK);
  EXPECT_STREQ(name, L"Audio (0102,c0,00)");
  CoTaskMemFree(name);
  EXPECT_EQ(group, 1u);
  EXPECT_EQ(flags, AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE);
  EXPECT_EQ(select->Enable(2, 0), E_NOTIMPL);
  EXPECT_EQ(select->Enable(7, AMSTREAMSELECTENABLE_ENABLE), S_FALSE);
  // The two audio pins: move the first one onto the second PID, which then has its pin twice; keep
  // the sink of the second audio pin as the one that receives it.
  ASSERT_EQ(select->Enable(2, AMSTREAMSELECTENABLE_ENABLE), S_OK);
  ASSERT_TRUE(RunToEnd());
  const std::vector<Bytes> second = AdtsPayloads(ReadAll(Fixture("two-second.aac")));
  Bytes expected;
  for (const Bytes& frame : second) expected.insert(expected.end(), frame.begin(), frame.end());
  Bytes got;
  for (const auto& s : sinks[1]->Samples()) got.insert(got.end(), s.bytes.begin(), s.bytes.end());
  EXPECT_TRUE(got == expected) << got.size() << " of " << expected.size();
}

// Cut and garbage-spliced transport and program streams end with end of stream, or fail to load.
TEST_F(MpegSplitterFfmpegTest, CutAndSplicedFilesEndCleanly) {
  ASSERT_TRUE(MakeTransport());
  ASSERT_TRUE(Make("mp2.vob", kVideo + kTone + "-c:v mpeg2video -b:v 1M -g 12 -c:a mp2 -f vob"));
  std::vector<std::pair<std::string, Bytes>> variants;
  for (const char* base : {"av.ts", "mp2.vob"}) {
    const Bytes whole = ReadAll(Fixture(base));
    variants.emplace_back(std::string(base) + ".half", Bytes(whole.begin(), whole.begin() + whole.size() / 2 + 77));
    Bytes spliced = whole;
    for (std::size_t at = 10000; at + 3000 < spliced.size(); at += 50000) {
      for (std::size_t i = 0; i < 3000; ++i) spliced[at + i] = static_cast<BYTE>(i * 131 + at);
    }
    variants.emplace_back(std::string(base) + ".spliced", spliced);
    Bytes zeroed = whole;
    std::fill(zeroed.begin() + 20000, zeroed.begin() + 25000, 0);
    zeroed.insert(zeroed.end(), 100, 0);
    variants.emplace_back(std::string(base) + ".zeroed", zeroed);
    variants.emplace_back(std::string(base) + ".head", Bytes(whole.begin(), whole.begin() + 5000));
  }
  for (const auto& [name, bytes] : variants) {
    SCOPED_TRACE(name);
    WriteAll(Fixture(name), bytes);
    Restart();
    const HRESULT hr = Build(Fixture(name));
    if (FAILED(hr)) {
      EXPECT_EQ(splitter->GetPinCount(), 1) << "a failed load offers no outputs";
      continue;
    }
    ASSERT_GE(splitter->GetPinCount(), 2);
    ASSERT_TRUE(RunToEnd());
    for (const auto& s : sinks[0]->Samples()) {
      if (PinSubtype(0) == MEDIASUBTYPE_AVC1) EXPECT_TRUE(IsLengthPrefixed(s.bytes));
    }
    control->Stop();
  }
}

}  // namespace

namespace {

// A seek while running: each pin's first packet after it is a discontinuity at the new segment's
// start, and the splitter resumes 1 to 1.5 s before the target.
TEST_F(MpegSplitterFfmpegTest, SeekWhileRunningResumesBeforeTheTarget) {
  ASSERT_TRUE(Make("long.ts",
                   "-f lavfi -i testsrc2=size=320x240:rate=25:duration=20 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 " +
                       kX264 + "-c:a aac -b:a 96k -f mpegts"));
  const Json::Value probe = Probe("long.ts", "-show_packets");
  std::vector<REFERENCE_TIME> videoPts;
  for (const Json::Value& packet : probe["packets"]) {
    if (packet["stream_index"].asInt() == 0) videoPts.push_back(From90kHz(packet["pts"].asInt64()));
  }
  ASSERT_EQ(Build(Fixture("long.ts")), S_OK);
  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(sinks[0]->WaitForSamples(10));
  const REFERENCE_TIME target = 100000000;
  LONGLONG current = target;
  for (RecordingSink* sink : sinks) sink->ClearEvents();
  ASSERT_EQ(static_cast<IMediaSeeking*>(splitter)->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                                                AM_SEEKING_NoPositioning),
            S_OK);
  // A new segment, then the end of the stream after it.
  for (RecordingSink* sink : sinks) {
    ASSERT_TRUE(sink->WaitForEvents([](const std::vector<SinkEvent>& events) {
      const auto segment = std::find_if(events.rbegin(), events.rend(),
                                        [](const SinkEvent& e) { return e.kind == SinkEvent::kSegment; });
      return segment != events.rend() && std::any_of(events.rbegin(), segment, [](const SinkEvent& e) {
               return e.kind == SinkEvent::kEndOfStream;
             });
    }));
  }

  std::vector<SinkEvent> videoAfter;
  std::vector<REFERENCE_TIME> firstTimes;
  for (std::size_t n = 0; n < sinks.size(); ++n) {
    const auto events = sinks[n]->Events();
    std::size_t segment = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i].kind == SinkEvent::kSegment) segment = i;
    }
    ASSERT_LT(segment, events.size());
    EXPECT_EQ(events[segment].start, target);
    std::vector<SinkEvent> after;
    for (std::size_t i = segment + 1; i < events.size(); ++i) {
      if (events[i].kind == SinkEvent::kSample) after.push_back(events[i]);
    }
    ASSERT_FALSE(after.empty()) << n;
    EXPECT_TRUE(after[0].discontinuity) << n;
    const auto timed = std::find_if(after.begin(), after.end(), [](const SinkEvent& e) { return e.timed; });
    ASSERT_NE(timed, after.end());
    firstTimes.push_back(timed->start);
    for (const auto& s : after) {
      if (PinSubtype(static_cast<int>(n)) == MEDIASUBTYPE_AVC1) EXPECT_TRUE(IsLengthPrefixed(s.bytes));
    }
    if (n == 0) videoAfter = after;
  }
  // The program's first time after the seek is the segment's start; the other pin's lies near it.
  EXPECT_EQ(*std::min_element(firstTimes.begin(), firstTimes.end()) == 0 ||
                *std::max_element(firstTimes.begin(), firstTimes.end()) == 0,
            true);
  for (REFERENCE_TIME t : firstTimes) EXPECT_LT(std::abs(t), 5000000);
  // The access units after the seek begin at the packet whose time lies 1 to 1.5 s before the
  // target (give or take the reordering of B-frames).
  ASSERT_GT(videoAfter.size(), 0u);
  ASSERT_LE(videoAfter.size(), videoPts.size());
  const REFERENCE_TIME resumed = videoPts[videoPts.size() - videoAfter.size()] - videoPts[0];
  EXPECT_GE(resumed, target - 15000000 - 1600000);
  EXPECT_LE(resumed, target - 10000000 + 1600000);
  const CMediaType avc1 = PinType(0);
  control->Stop();

  // Decoding resumes at the next IDR picture: from there on every picture is ffmpeg's.
  const avctest::Decoded pictures =
      avctest::DecodeFrames(avc1, FramesOf(videoAfter, 400000), videotest::VideoType(MEDIASUBTYPE_I420, 320, 240));
  ASSERT_EQ(pictures.run, S_OK);
  ASSERT_FALSE(pictures.samples.empty());
  ASSERT_TRUE(Make("long-video.ts", "-i '" + Fixture("long.ts").string() + "' -map 0:v -c copy -f mpegts"));
  const std::vector<std::string> all = avctest::ReferenceMd5s(Fixture("long-video.ts"));
  ASSERT_LE(pictures.samples.size(), all.size());
  const std::vector<std::string> tail(all.end() - static_cast<std::ptrdiff_t>(pictures.samples.size()), all.end());
  EXPECT_EQ(avctest::Md5sOf(pictures.samples, 320, 240, FixtureDir()), tail);
  // The first picture shown is a key frame's: at most one second (-g 25) after the resumed packet.
  EXPECT_LE(videoAfter.size() - pictures.samples.size(), 25u + 3u);
}

}  // namespace

namespace {

// Two programs, each of video and audio: every stream gets a pin named by its program, and
// Enable on the second program's audio moves the video pin to that program's video too.
TEST_F(MpegSplitterFfmpegTest, TwoProgramsNameTheirPinsAndSwitchTogether) {
  ASSERT_TRUE(Make("programs.ts", kVideo + kTone + kVideo + kTone + "-map 0:v -map 1:a -map 2:v -map 3:a " + kX264 +
                                      "-c:a aac -b:a 96k -program program_num=1:st=0:st=1 "
                                      "-program program_num=2:st=2:st=3 -f mpegts"));
  ASSERT_EQ(Build(Fixture("programs.ts")), S_OK);
  ASSERT_EQ(splitter->GetPinCount(), 5);
  EXPECT_EQ(PinName(0), L"Video (PID 256 PRG 1)");
  EXPECT_EQ(PinName(1), L"Video (PID 258 PRG 2)");
  EXPECT_EQ(PinName(2), L"Audio (PID 257 PRG 1)");
  EXPECT_EQ(PinName(3), L"Audio (PID 259 PRG 2)");
  CComPtr<IAMStreamSelect> select;
  ASSERT_EQ(splitterFilter()->QueryInterface(IID_IAMStreamSelect, reinterpret_cast<void**>(&select)), S_OK);
  ASSERT_EQ(select->Enable(3, AMSTREAMSELECTENABLE_ENABLE), S_OK);  // audio of program 2
  EXPECT_EQ(splitter->FindPinTrack(static_cast<CBaseSplitterOutputPin*>(splitter->GetPin(0))), 258u);
  EXPECT_EQ(splitter->FindPinTrack(static_cast<CBaseSplitterOutputPin*>(splitter->GetPin(2))), 259u);
  ASSERT_TRUE(RunToEnd());
  EXPECT_FALSE(sinks[0]->Samples().empty());
  EXPECT_FALSE(sinks[2]->Samples().empty());
}

}  // namespace

namespace {

// Push mode: the transport stream pushed in chunks of 188 bytes to 64 KiB builds the outputs
// after 10 MiB (EC_GRAPH_CHANGED); after the restart the streams play to their end.
TEST_F(MpegSplitterFfmpegTest, PushedTransportStreamBuildsItsOutputsAndPlays) {
  ASSERT_TRUE(Make("pushed.ts",
                   "-f lavfi -i testsrc2=size=640x360:rate=25:duration=12,noise=alls=60:allf=t "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=12 "
                   "-c:v libx264 -preset ultrafast -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M "
                   "-bf 3 -g 25 -pix_fmt yuv420p -c:a aac -b:a 96k -f mpegts"));
  const Bytes bytes = ReadAll(Fixture("pushed.ts"));
  ASSERT_GT(bytes.size(), 11u * 1048576);
  const std::size_t sizes[] = {188, 65536, 1000, 4096, 30000, 7777};
  std::vector<videotest::Frame> chunks;
  for (std::size_t at = 0, n = 0; at < bytes.size(); ++n) {
    videotest::Frame chunk;
    const std::size_t size = std::min(sizes[n % std::size(sizes)], bytes.size() - at);
    chunk.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    chunk.timed = false;
    chunks.push_back(std::move(chunk));
    at += size;
  }
  CMediaType type;
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIASUBTYPE_MPEG2_TRANSPORT;
  type.formattype = FORMAT_None;
  auto* pusher = new videotest::FrameSource(type, std::move(chunks));
  CComPtr<IBaseFilter> pusherFilter = static_cast<IBaseFilter*>(pusher);
  HRESULT hr = S_OK;
  splitter = new CMpegSplitterFilter(nullptr, &hr);
  CComPtr<IBaseFilter> splitterFilter = static_cast<IBaseFilter*>(static_cast<CBaseSplitterFilter*>(splitter));
  ASSERT_EQ(Add(pusherFilter, L"Pusher"), S_OK);
  ASSERT_EQ(Add(splitterFilter, L"Splitter"), S_OK);
  ASSERT_EQ(graph->ConnectDirect(pusher->Output(), splitter->InputPin(), nullptr), S_OK);
  ASSERT_TRUE(splitter->InputPin()->IsPushMode());

  ASSERT_EQ(control->Run(), S_OK);
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) return false;
    events->FreeEventParams(code, p1, p2);
    return code == EC_GRAPH_CHANGED;
  }));
  ASSERT_EQ(control->Stop(), S_OK);
  ASSERT_EQ(splitter->GetPinCount(), 3);
  EXPECT_EQ(PinName(0), L"Video (PID 256 PRG 1)");
  EXPECT_EQ(PinName(1), L"Audio (PID 257 PRG 1)");
  std::vector<CComPtr<IBaseFilter>> sinkFilters;
  for (int i = 0; i < 2; ++i) {
    auto* sink = new RecordingSink();
    sinkFilters.emplace_back(static_cast<IBaseFilter*>(sink));
    sinks.push_back(sink);
    ASSERT_EQ(Add(sinkFilters.back(), (L"Sink " + std::to_wstring(i)).c_str()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(splitter->GetPin(i), sink->Input(), nullptr), S_OK);
  }
  ASSERT_TRUE(RunToEnd());
  const auto video = sinks[0]->Samples();
  ASSERT_GT(video.size(), 25u);
  for (const auto& s : video) EXPECT_TRUE(IsLengthPrefixed(s.bytes));
  REFERENCE_TIME previous = INT64_MIN;
  for (const auto& s : sinks[1]->Samples()) {
    if (!s.timed) continue;
    EXPECT_GT(s.start, previous) << "audio times rise";
    previous = s.start;
  }
  EXPECT_GT(sinks[1]->Samples().size(), 50u);
  ASSERT_EQ(control->Stop(), S_OK);
}

}  // namespace

namespace {

// The access units and the format block of the H.264 pin decode with the H.264 decoder to the
// frames ffmpeg decodes from the file.
// Both streams through our decoders: every H.264 picture and every PCM sample as ffmpeg decodes them.
TEST_F(MpegSplitterFfmpegTest, StreamsDecodeAsFfmpegDecodesTheFile) {
  ASSERT_TRUE(MakeTransport());
  ASSERT_EQ(Build(Fixture("av.ts")), S_OK);
  const CMediaType avc1 = PinType(0);
  const CMediaType aac = PinType(1);
  ASSERT_TRUE(RunToEnd());
  std::vector<videotest::Frame> units = FramesOf(sinks[0]->Samples(), 400000);
  std::vector<videotest::Frame> frames = FramesOf(sinks[1]->Samples(), 213333);
  control->Stop();

  const std::size_t count = units.size();
  const avctest::Decoded pictures =
      avctest::DecodeFrames(avc1, std::move(units), videotest::VideoType(MEDIASUBTYPE_I420, 320, 240));
  ASSERT_EQ(pictures.run, S_OK);
  ASSERT_TRUE(Make("av-video.ts", "-i '" + Fixture("av.ts").string() + "' -map 0:v -c copy -f mpegts"));
  const std::vector<std::string> expected = avctest::ReferenceMd5s(Fixture("av-video.ts"));
  ASSERT_EQ(expected.size(), count);
  EXPECT_EQ(avctest::Md5sOf(pictures.samples, 320, 240, FixtureDir()), expected);

  const aactest::Decoded sound = aactest::DecodeFrames(aac, std::move(frames));
  ASSERT_EQ(sound.run, S_OK);
  ASSERT_TRUE(Make("av-audio.aac", "-i '" + Fixture("av.ts").string() + "' -map 0:a -c copy -f adts"));
  EXPECT_EQ(aactest::PcmDifference(orvatest::DecodeToPcm(Fixture("av-audio.aac")), aactest::PcmOf(sound.samples)), "");
}

}  // namespace
