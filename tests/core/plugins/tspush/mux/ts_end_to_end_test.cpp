// End to end: ffmpeg-made elementary streams, cut by the writer's parsers and
// multiplexed by the test driver, must be read and decoded by ffprobe/ffmpeg,
// pass the stream checker (CRCs, continuity, PCR, arrival before the decode
// times, random access points), tsreport's PCR and timing report and dvbinfo.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"
#include "es_fixtures.h"
#include "ts_mux_driver.h"
#include "ts_peer_reports.h"
#include "writer/parsers/parser_aac_base.h"
#include "writer/parsers/parser_mpeg2a.h"
#include "writer/parsers/parser_mpeg2video.h"
#include "writer/track_format.h"

using namespace tstest;

namespace {

struct StreamSource {
  std::string file;
  std::string ffmpegArguments;  // input and encoder; the raw format comes last
  int trackType;
  LONG codecId;
  std::function<std::unique_ptr<BS::CBaseParser>()> makeParser;
  std::string codecName;  // as ffprobe names it
  BYTE streamType;
};

const std::string kSeconds = "3";
const std::string kTone = "-f lavfi -i sine=frequency=440:sample_rate=48000 -t " + kSeconds + " -ac 2 ";

std::string Picture(const std::string& rate) {
  return "-f lavfi -i testsrc2=size=320x240:rate=" + rate + " -t " + kSeconds + " ";
}

// `encoder` options follow libx264's defaults (3 B pictures, B pyramid).
StreamSource H264(const std::string& rate = "25", const std::string& encoder = "-bf 2 -g 25") {
  return {"video.h264",
          Picture(rate) + "-c:v libx264 " + encoder + " -pix_fmt yuv420p -f h264",
          BS::kTrackVideo,
          BS::kCodecH264,
          [] {
            auto parser = std::make_unique<CParserH264AnnexB>();
            parser->Init(0xF00000, true);
            parser->SetInsertAccessUnitDelimiter(true);
            return std::unique_ptr<BS::CBaseParser>(std::move(parser));
          },
          "h264",
          0x1B};
}

StreamSource Mpeg2Video() {
  return {"video.m2v",
          Picture("25") + "-c:v mpeg2video -bf 2 -g 12 -f mpeg2video",
          BS::kTrackVideo,
          BS::kCodecMpeg2Video,
          [] {
            auto parser = std::make_unique<BS::CParserMPEG2Video>(0, 0, 1, 1);
            parser->Initialize(0xF00000, 0);
            return std::unique_ptr<BS::CBaseParser>(std::move(parser));
          },
          "mpeg2video",
          0x02};
}

StreamSource Aac(const std::string& bitrate = "128k") {
  return {"audio.aac",
          kTone + "-c:a aac -b:a " + bitrate + " -f adts",
          BS::kTrackAudio,
          BS::kCodecAac,
          [] {
            auto parser = std::make_unique<CParserAACBase>();
            parser->Init(0x100000, false);
            return std::unique_ptr<BS::CBaseParser>(std::move(parser));
          },
          "aac",
          0x0F};
}

StreamSource Mp2() {
  return {"audio.mp2",
          kTone + "-c:a mp2 -b:a 192k -f mp2",
          BS::kTrackAudio,
          BS::kCodecMpeg1Audio,
          [] {
            auto parser = std::make_unique<CParserMPEG2A>();
            parser->Init(0x100000, false);
            return std::unique_ptr<BS::CBaseParser>(std::move(parser));
          },
          "mp2",
          0x03};
}

struct Case {
  std::string name;
  std::vector<StreamSource> sources;
  LONG pcrPid;
  // One PCR per video frame (40 ms), per AAC frame (21 or 22 ms) without
  // video; at most 100 ms where PCR-only packets fill in.
  double maxPcrGapMs;
  LONG muxRate = 0;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::map<std::string, std::string> FlatValues(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream input(text);
  for (std::string line; std::getline(input, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    values[line.substr(0, equals)] = value;
  }
  return values;
}

std::string StreamList(const std::vector<StreamSource>& sources) {
  std::string list;
  for (const StreamSource& source : sources) {
    const LONG pid = source.trackType == BS::kTrackVideo ? kVideoPid : kAudioPid;
    list += (list.empty() ? "" : ",") + std::to_string(pid) + ":" + std::to_string(source.streamType);
  }
  return list;
}

class TsEndToEndTest : public ::testing::TestWithParam<Case> {
 protected:
  // Makes the elementary streams, cuts and multiplexes them into out.ts.
  std::filesystem::path WriteTransportStream(const Case& c) {
    std::deque<std::unique_ptr<BS::track_t>> tracks;
    for (const StreamSource& source : c.sources) {
      const Bytes stream = MakeElementaryStream(dir_, source.file, source.ffmpegArguments);
      const bool video = source.trackType == BS::kTrackVideo;
      const LONG pid = video ? kVideoPid : kAudioPid;
      tracks.push_back(
          CutIntoTrack(*source.makeParser(), stream, source.trackType, source.codecId, pid, pid == c.pcrPid));
      EXPECT_FALSE(tracks.back()->queue.empty()) << source.file;
    }
    MuxDriverSettings settings;
    settings.packetizer.mux_rate = c.muxRate;
    settings.service_name = "Test service";
    const Bytes ts = MultiplexTracks(tracks, settings);
    const auto path = dir_ / "out.ts";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(ts.data()), static_cast<std::streamsize>(ts.size()));
    return path;
  }

  orvatest::TempDir dir_{"tsmux"};
};

TEST_P(TsEndToEndTest, StreamIsReadDecodedAndChecked) {
  const Case& c = GetParam();
  const auto ts = WriteTransportStream(c);

  int status = -1;
  const std::string check = orvatest::RunCommandOutput(
      "python3 " TS_CHECK_SCRIPT " '" + ts.string() + "' --max-pcr-gap-ms " + std::to_string(c.maxPcrGapMs) +
          " --streams " + StreamList(c.sources) + " --pcr-pid " + std::to_string(c.pcrPid),
      &status);
  EXPECT_EQ(status, 0) << check;
  // Every key frame ffprobe finds in the video source is flagged as a random access point.
  const auto video = std::find_if(c.sources.begin(), c.sources.end(),
                                  [](const StreamSource& source) { return source.trackType == BS::kTrackVideo; });
  const int keyFrames = video == c.sources.end() ? 0 : CountKeyFrames(dir_ / video->file);
  EXPECT_NE(check.find("RAP " + std::to_string(keyFrames) + " "), std::string::npos) << check;

  auto probe = FlatValues(orvatest::RunCommandOutput(
      "ffprobe -v error -count_frames -show_programs -show_streams -of flat '" + ts.string() + "'", &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(probe["programs.program.0.nb_streams"], std::to_string(c.sources.size()));
  EXPECT_EQ(probe["programs.program.0.pcr_pid"], std::to_string(c.pcrPid));
  if (c.muxRate > 0) {  // the SDT is written at a constant rate only
    EXPECT_EQ(probe["programs.program.0.tags.service_name"], "Test service");
    EXPECT_EQ(probe["programs.program.0.tags.service_provider"], "Undefined");
  }
  for (size_t i = 0; i < c.sources.size(); ++i) {
    const StreamSource& source = c.sources[i];
    const std::string stream = "programs.program.0.streams.stream." + std::to_string(i) + ".";
    EXPECT_EQ(probe[stream + "codec_name"], source.codecName);
    const int expectedFrames = CountFrames(dir_ / source.file, source.trackType == BS::kTrackVideo ? "v" : "a");
    EXPECT_GT(expectedFrames, 0);
    EXPECT_EQ(probe[stream + "nb_read_frames"], std::to_string(expectedFrames)) << source.file;
  }

  EXPECT_EQ(orvatest::RunCommandOutput("ffmpeg -v error -i '" + ts.string() + "' -f null - 2>&1"), "");
  const TsReport report = ReadTsReport(ts);
  EXPECT_EQ(report.badGaps, 0);
  EXPECT_LE(report.maxGapTicks, static_cast<long>(c.maxPcrGapMs * 90) + 1);  // +1: the base is cut to 90 kHz
  EXPECT_GE(report.minTimestampLead, 0);
  EXPECT_EQ(DvbinfoCounterJumps(ts), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TsEndToEndTest,
    ::testing::Values(  // Audio goes on after the last picture: PCR-only packets 100 ms apart.
        Case{"H264Aac", {H264(), Aac()}, kVideoPid, 100.0},
        Case{"Mpeg2VideoMp2", {Mpeg2Video(), Mp2()}, kVideoPid, 40.0},
        Case{"AacWithoutVideo", {Aac()}, kAudioPid, 22.0},
        // A PCR every 100 packets (50 ms at 3 Mbit/s), on the next video packet.
        Case{"H264AacConstantRate", {H264(), Aac()}, kVideoPid, 100.0, 3000000},
        // 26 packets in 100 ms: PCR-only packets where no video packet comes.
        Case{"H264AacAt400kbit", {H264("30000/1001", "-b:v 150k"), Aac("48k")}, kVideoPid, 100.0, 400000},
        // 200 ms between frames: a PCR-only packet half way.
        Case{"H264AacAt5fps", {H264("5", ""), Aac()}, kVideoPid, 100.0},
        // About 450 kbit/s of content: the rate grows, the PCR
        // stays behind the decode times.
        Case{"H264AacAboveMuxRate", {H264("25", ""), Aac()}, kVideoPid, 100.0, 300000}),
    [](const auto& info) { return info.param.name; });

}  // namespace
