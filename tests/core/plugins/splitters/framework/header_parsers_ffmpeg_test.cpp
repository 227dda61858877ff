// The elementary-stream header parsers over streams ffmpeg writes, checked
// against the fields ffprobe reads from the same files.
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <sstream>

#include "bit_fixture.h"
#include "support/temp_dir.h"

namespace {

using splittertest::ParsedFile;

// Make and Probe work as a pair through path_: Probe describes the file of the latest Make, so it
// has to be called before the next one.
class HeaderParsersFfmpegTest : public ::testing::Test {
 protected:
  // Writes `name` with ffmpeg from lavfi sources; empty bytes when ffmpeg failed.
  std::vector<BYTE> Make(const std::string& name, const std::string& arguments) {
    path_ = dir_ / name;
    // A hanging ffmpeg is ended after 120 seconds and killed 5 seconds later. The -y lets loops
    // reuse a file name, and /dev/null keeps ffmpeg from waiting for console input.
    const std::string command =
        "timeout -k 5 120 ffmpeg -v error -y " + arguments + " '" + path_.string() + "' </dev/null";
    if (orvatest::RunCommand(command) != 0) return {};
    // Binary mode and istreambuf_iterator take the bytes as they are, without skipping whitespace.
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // ffprobe's first stream of the last file made.
  Json::Value Probe() {
    const std::string output =
        orvatest::RunCommandOutput("timeout -k 5 60 ffprobe -v error -of json -show_streams '" + path_.string() + "'");
    Json::Value root;
    std::istringstream(output) >> root;
    return root["streams"][0];
  }

 private:
  orvatest::TempDir dir_{"headerparsers"};
  std::filesystem::path path_;
};

// "16:9" as 16 * 1000 / 9, to compare reduced and unreduced ratios.
long RatioOf(const std::string& text) {
  // Integer division truncates, so 16:9 and 64:36 both give 1777. The text needs a number on each
  // side of the colon and a nonzero second one; stol throws on text such as "N/A".
  const std::size_t colon = text.find(':');
  return std::stol(text.substr(0, colon)) * 1000 / std::stol(text.substr(colon + 1));
}

TEST_F(HeaderParsersFfmpegTest, MpegVideoSequenceHeaders) {
  struct Case {
    const char* what;
    std::string arguments;
    bool mpeg2;
    bool interlaced;
    int chroma;
  };
  // The trailing space matters, since each case appends its encoder options directly.
  const std::string source = "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 ";
  // The -f option fixes the raw stream format whatever the file extension is. Chroma 1 stands for
  // 4:2:0 and 2 for 4:2:2, and it is compared only for MPEG-2.
  const Case cases[] = {
      {"mpeg1video", "-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 3 -c:v mpeg1video -f mpeg1video", false, false,
       1},
      {"mpeg2video 4:2:0", source + "-c:v mpeg2video -pix_fmt yuv420p -f mpeg2video", true, false, 1},
      {"mpeg2video 4:2:2", source + "-c:v mpeg2video -pix_fmt yuv422p -f mpeg2video", true, false, 2},
      {"mpeg2video interlaced", source + "-c:v mpeg2video -flags +ildct+ilme -top 1 -f mpeg2video", true, true, 1},
      {"mpeg2video 16:9", source + "-c:v mpeg2video -aspect 16:9 -f mpeg2video", true, false, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::vector<BYTE> bytes = Make("video" + std::to_string(n++) + ".mpv", c.arguments);
    ASSERT_FALSE(bytes.empty()) << c.what;
    const Json::Value probe = Probe();
    ParsedFile file(bytes);
    CBaseSplitterFileEx::SequenceHeader header;
    CMediaType type;
    ASSERT_TRUE(file->ReadSequenceHeader(&header, 1024, &type)) << c.what;
    EXPECT_EQ(header.width, probe["width"].asInt()) << c.what;
    EXPECT_EQ(header.height, probe["height"].asInt()) << c.what;
    // The frame time is in units of 100 ns: 10,000,000 / 25 = 400000.
    EXPECT_EQ(header.ifps, 400000u) << c.what;
    // The header and ffprobe may reduce the ratio differently, so both sides are scaled by 1000
    // and truncated before the comparison.
    EXPECT_EQ(header.arx * 1000 / header.ary, RatioOf(probe["display_aspect_ratio"].asString())) << c.what;
    EXPECT_EQ(type.subtype, c.mpeg2 ? MEDIASUBTYPE_MPEG2_VIDEO : MEDIASUBTYPE_MPEG1Payload) << c.what;
    // MPEG-1 stops here because the checks below read the format block as MPEG2VIDEOINFO.
    if (!c.mpeg2) continue;
    EXPECT_EQ(header.chroma, c.chroma) << c.what;
    ASSERT_EQ(type.formattype, FORMAT_MPEG2Video) << c.what;
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
    EXPECT_EQ(info->hdr.dwInterlaceFlags != 0, c.interlaced) << c.what;
    // The sequence header is a variable tail of the structure, so the block's size is the tail's
    // offset plus its length; sizeof would also count the declared first element.
    EXPECT_EQ(type.cbFormat, offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + info->cbSequenceHeader) << c.what;
    // The raw stream opens with its sequence header. Start code and fixed fields take 4 + 8 = 12
    // bytes, which must appear in the format block in file order.
    EXPECT_EQ(std::memcmp(info->dwSequenceHeader, bytes.data(), 12), 0) << c.what;
  }
}

// Rewrites every 4-byte start code as a 3-byte one, as ffmpeg's TS muxer leaves most of x264's.
std::vector<BYTE> ThreeByteStartCodes(const std::vector<BYTE>& bytes) {
  std::vector<BYTE> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dropping the first zero turns 00 00 00 01 67 into 00 00 01 67. The bound keeps the
    // look-ahead inside the vector, and a longer run of zeros loses just one.
    if (i + 3 < bytes.size() && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 1) continue;
    out.push_back(bytes[i]);
  }
  return out;
}

TEST_F(HeaderParsersFfmpegTest, X264StreamsCroppedWithSampleAspect) {
  // 4:2:0 as cameras and encoders deliver, and 4:4:4, whose crop offsets count single rows.
  for (const std::string format : {"yuv420p", "yuv444p"}) {
    const std::vector<BYTE> bytes = Make("video.h264",
                                         "-f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v 4 "
                                         "-vf setsar=4/3,format=" +
                                             format +
                                             " -c:v libx264 -preset ultrafast -bf 3 "
                                             "-x264-params b-pyramid=normal -f h264");
    ASSERT_FALSE(bytes.empty()) << format;
    const Json::Value probe = Probe();
    // Maps ffprobe's profile names to the numeric profile of the stream. A name outside the table
    // makes at() throw and fails the test.
    const std::map<std::string, int> profiles = {
        {"Constrained Baseline", 66}, {"Main", 77}, {"High", 100}, {"High 4:4:4 Predictive", 244}};
    const int profile = profiles.at(probe["profile"].asString());
    // The parser must read the same fields from both start code lengths, so the values ffprobe
    // gave for the original file serve for the rewritten stream too.
    for (const auto& stream : {bytes, ThreeByteStartCodes(bytes)}) {
      ParsedFile file(stream);
      CBaseSplitterFileEx::AvcHeader header;
      CMediaType type;
      ASSERT_TRUE(file->ReadAvcHeader(&header, static_cast<std::int64_t>(stream.size()), &type)) << format;
      EXPECT_EQ(static_cast<int>(header.cropped_width), probe["width"].asInt()) << format;
      EXPECT_EQ(static_cast<int>(header.cropped_height), probe["height"].asInt()) << format;
      // Coded height comes in macroblocks of 16 rows: 1080 / 16 is 67.5, so 68 rows of blocks give
      // 1088 and cropping removes 8 lines. In 4:2:0 the crop offset counts pairs of lines and is
      // 4, in 4:4:4 it is 8.
      EXPECT_EQ(header.height, 1088u) << format;
      EXPECT_EQ(std::to_string(header.sar_width) + ":" + std::to_string(header.sar_height),
                probe["sample_aspect_ratio"].asString())
          << format;
      const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
      // A null pbFormat stays null through the cast, so this has to come before the fields are
      // read.
      ASSERT_NE(info, nullptr) << format;
      // The picture ratio includes the sample aspect: 1920 * 4 to 1080 * 3 is 7680:3240, or 2370
      // after scaling, the same as the reduced 64:27.
      EXPECT_EQ(info->hdr.dwPictAspectRatioX * 1000 / info->hdr.dwPictAspectRatioY,
                RatioOf(probe["display_aspect_ratio"].asString()))
          << format;
      EXPECT_EQ(static_cast<int>(info->dwProfile), profile) << format;
    }
  }
}

TEST_F(HeaderParsersFfmpegTest, MpegAudioAtThreeRates) {
  struct Case {
    std::string codec;
    int rate;
    int layer;
  };
  // Layer II runs at the three MPEG-1 rates; the Layer III cases add 22050 and 16000, the lower
  // rates of MPEG-2, whose headers use other bit rate and sampling tables.
  for (const Case& c : {Case{"mp2", 48000, 2}, Case{"mp2", 44100, 2}, Case{"mp2", 32000, 2},
                        Case{"libmp3lame", 44100, 3}, Case{"libmp3lame", 22050, 3}, Case{"libmp3lame", 16000, 3}}) {
    const std::string what = c.codec + " " + std::to_string(c.rate);
    // Without the Xing frame and the ID3v2 tag, an MP3 file starts directly with an audio frame,
    // so the header found is one of the encoded sound.
    const std::vector<BYTE> bytes = Make(
        "audio.mpa", "-f lavfi -i sine=frequency=1000:sample_rate=" + std::to_string(c.rate) + " -t 0.3 -ac 2 -c:a " +
                         c.codec + " -b:a 64k -write_xing 0 -id3v2_version 0 -f " + (c.layer == 2 ? "mp2" : "mp3"));
    ASSERT_FALSE(bytes.empty()) << what;
    const Json::Value probe = Probe();
    ParsedFile file(bytes);
    CBaseSplitterFileEx::MpegAudioHeader header;
    CMediaType type;
    ASSERT_TRUE(file->ReadMpegAudioHeader(&header, 4096, false, &type)) << what;
    EXPECT_EQ(header.layer, c.layer) << what;
    EXPECT_EQ(static_cast<int>(header.nSamplesPerSec), std::stoi(probe["sample_rate"].asString())) << what;
    // The header holds bytes per second and ffprobe reports bits: 64k is 8000 * 8.
    EXPECT_EQ(static_cast<int>(header.nBytesPerSec) * 8, std::stoi(probe["bit_rate"].asString())) << what;
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nChannels, probe["channels"].asInt()) << what;
  }
}

TEST_F(HeaderParsersFfmpegTest, AacInAdtsMonoAndSurround) {
  // One and six channels cover both ends of the range in which the ADTS channel configuration
  // equals the channel count.
  for (const int channels : {1, 6}) {
    const std::vector<BYTE> bytes = Make("audio.aac", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.3 -ac " +
                                                          std::to_string(channels) + " -c:a aac -f adts");
    ASSERT_FALSE(bytes.empty());
    const Json::Value probe = Probe();
    ParsedFile file(bytes);
    CBaseSplitterFileEx::AdtsHeader header;
    CMediaType type;
    ASSERT_TRUE(file->ReadAdtsHeader(&header, 4096, &type)) << channels;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    EXPECT_EQ(wave->nChannels, probe["channels"].asInt());
    EXPECT_EQ(static_cast<int>(wave->nSamplesPerSec), std::stoi(probe["sample_rate"].asString()));
    EXPECT_EQ(probe["profile"].asString(), "LC");
    // ADTS stores the audio object type minus one, so AAC LC, which is type 2, appears as 1.
    EXPECT_EQ(header.fields.profile, 1);
  }
}

TEST_F(HeaderParsersFfmpegTest, Ac3AndDts) {
  const std::vector<BYTE> ac3 =
      Make("audio.ac3", "-f lavfi -i sine=sample_rate=48000 -t 0.3 -ac 6 -c:a ac3 -b:a 384k -f ac3");
  ASSERT_FALSE(ac3.empty());
  // Has to run before the DTS file is made, since that moves path_ on.
  Json::Value probe = Probe();
  ParsedFile ac3File(ac3);
  CBaseSplitterFileEx::Ac3Header ac3Header;
  CMediaType type;
  ASSERT_TRUE(ac3File->ReadAc3Header(&ac3Header, 4096, &type));
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(wave->nChannels, probe["channels"].asInt());
  EXPECT_EQ(static_cast<int>(wave->nSamplesPerSec), std::stoi(probe["sample_rate"].asString()));
  // 384k in the command means 48000 bytes per second here.
  EXPECT_EQ(static_cast<int>(wave->nAvgBytesPerSec) * 8, std::stoi(probe["bit_rate"].asString()));

  const std::vector<BYTE> dts =
      Make("audio.dts", "-f lavfi -i sine=sample_rate=48000 -t 0.3 -ac 2 -c:a dca -strict -2 -f dts");
  ASSERT_FALSE(dts.empty());
  probe = Probe();
  ParsedFile dtsFile(dts);
  CBaseSplitterFileEx::DtsHeader dtsHeader;
  ASSERT_TRUE(dtsFile->ReadDtsHeader(&dtsHeader, 4096, &type));
  // ReadDtsHeader refills the same type, so the pointer must be taken anew; the old one belonged
  // to the AC-3 format block.
  wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(wave->nChannels, probe["channels"].asInt());
  EXPECT_EQ(static_cast<int>(wave->nSamplesPerSec), std::stoi(probe["sample_rate"].asString()));
}

TEST_F(HeaderParsersFfmpegTest, DvdLpcmInAVob) {
  const std::vector<BYTE> vob =
      Make("audio.vob", "-f lavfi -i sine=sample_rate=48000 -t 0.3 -ac 2 -c:a pcm_dvd -f vob");
  ASSERT_FALSE(vob.empty());
  const Json::Value probe = Probe();
  ParsedFile file(vob);
  // The first private stream 1 packet: its PES header, the substream id, frame count and pointer, the LPCM header.
  BYTE code = 0;
  // Each call goes on from where the last one stopped, with the limit measured again from there.
  // The loop ends at the packet or when no start code is left, and the assertion below tells the
  // two apart.
  while (file->FindStartCode(&code, file->GetRemaining()) && code != 0xBD) {
  }
  ASSERT_EQ(code, 0xBD);
  CBaseSplitterFileEx::PesHeader pes;
  // The start code is already consumed, so its last byte is handed over to tell the parser which
  // stream the packet belongs to.
  ASSERT_TRUE(file->ReadPesHeader(&pes, code));
  // 0xA0 is the substream id of the first LPCM track. ReadBits counts in bits while Skip counts in
  // bytes, so the next call passes one byte of frame count and two of pointer.
  EXPECT_EQ(file->ReadBits(8), 0xA0u);
  file->Skip(3);
  CBaseSplitterFileEx::LpcmHeader lpcm;
  CMediaType type;
  // This parser reads from the current position, so the steps above must have consumed exactly the
  // bytes before the LPCM fields.
  ASSERT_TRUE(file->ReadLpcmHeader(&lpcm, &type));
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(wave->nChannels, probe["channels"].asInt());
  EXPECT_EQ(static_cast<int>(wave->nSamplesPerSec), std::stoi(probe["sample_rate"].asString()));
}

}  // namespace
