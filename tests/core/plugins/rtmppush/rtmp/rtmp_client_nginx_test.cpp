// Publishing to a real RTMP server: nginx with the RTMP module records what
// the client sends; ffprobe reads the recording back. A publish that nginx's
// on_publish hook refuses is a failure.
#include <gtest/gtest.h>

#include <json/json.h>

#include <map>
#include <memory>

#include "client_test_support.h"
#include "core/plugins/rtmppush/rtmp/amf_json.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"
#include "mp4_fixture.h"
#include "rtmp_test_support.h"
#include "support/nginx_rtmp.h"

namespace rtmptest {
namespace {

// Sends a short H.264 and AAC clip through CRTMPClient to an nginx process and checks what arrived
// by probing the file nginx wrote. The clip is made and read once for the suite and shared by the
// tests, while each test starts an nginx of its own. After Connect, PublishClip sends metadata,
// configurations and media units and closes the client. nginx is then stopped before its log and
// recording are examined. Probe turns ffprobe's output into codec data and packet sizes, which
// must match the clip's units one by one.
constexpr const char* kStreamName = "orvatest";
// Follows the ids of the connect sequence, where publish takes 4 and the second publish of the
// record mode takes 5.
constexpr int kFCUnpublishTransaction = 6;
constexpr DWORD kFCUnpublishWaitMs = 500;

// Describes the track for the metadata message only. The decoder configuration is not part of it,
// because PublishClip sends that as a message of its own.
BS::TrackFormat VideoFormat(const ClipTrack& video) {
  BS::TrackFormat format;
  format.kind = BS::kTrackVideo;
  format.codec_id = BS::kCodecH264;
  format.video.width = video.width;
  format.video.height = video.height;
  format.video.frame_rate = 25;
  return format;
}

BS::TrackFormat AudioFormat(const ClipTrack& audio) {
  BS::TrackFormat format;
  format.kind = BS::kTrackAudio;
  format.codec_id = BS::kCodecAac;
  format.audio.sample_rate = audio.sampleRate;
  format.audio.channels = audio.channels;
  // The configuration bytes are copied into the format itself, so the result does not depend on
  // the clip staying alive.
  std::copy(audio.configuration.begin(), audio.configuration.end(), format.codec_private);
  format.codec_private_size = static_cast<LONG>(audio.configuration.size());
  return format;
}

// An audio message: the AAC tag header (0xAF) and packet type (0 configuration, 1 frame) before the bytes.
MediaPacketPtr AudioMessage(BYTE packetType, const std::vector<BYTE>& bytes, LONGLONG dts) {
  std::vector<BYTE> body(bytes.size() + 2);
  // 0xAF is format 10 for AAC in the high four bits, then the flags for 44 kHz, 16 bit and stereo.
  // AAC uses these flags whatever its real rate, which a decoder takes from the configuration, so
  // the byte also suits the 48000 Hz clip.
  body[0] = 0xAF;
  body[1] = packetType;
  std::copy(bytes.begin(), bytes.end(), body.begin() + 2);
  // Audio units are not reordered, so decode and presentation time are the same.
  return PacketFromBytes(body, dts, dts);
}

// What the sink does: metadata, both configurations, the units in decode
// order (video first on equal times), FCUnpublish, close.
void PublishClip(CRTMPClient& client, const Clip& clip) {
  const DWORD stream = client.GetStreamId();
  client.SendTrackMetadata(VideoFormat(clip.video), AudioFormat(clip.audio), false, true);
  // Video data is passed on as the clip holds it. Only audio gets its two header bytes here, from
  // AudioMessage.
  MediaPacketPtr avcConfiguration = PacketFromBytes(clip.video.configuration, 0, 0);
  avcConfiguration->marker = 1;
  client.SendQueued(avcConfiguration.get(), kChunkStreamMedia, kRtmpVideo, stream, false);
  // Packet type 0 marks the configuration. It has to precede the frames of type 1, which cannot be
  // decoded without it.
  MediaPacketPtr aacConfiguration = AudioMessage(0, clip.audio.configuration, 0);
  aacConfiguration->marker = 1;
  client.SendQueued(aacConfiguration.get(), kChunkStreamMedia, kRtmpAudio, stream, false);

  std::size_t video = 0;
  std::size_t audio = 0;
  while (video < clip.video.units.size() || audio < clip.audio.units.size()) {
    // Once audio has run out, the first part decides alone, and the loop condition guarantees that
    // a video unit is left. Otherwise the bounds check on video comes before its time is read.
    // With video at 0 and 40 and audio at 0, 21 and 42, the order is video 0, audio 0, audio 21,
    // video 40, audio 42.
    const bool takeVideo = audio == clip.audio.units.size() ||
                           (video < clip.video.units.size() && clip.video.units[video].dts <= clip.audio.units[audio].dts);
    if (takeVideo) {
      const ClipUnit& unit = clip.video.units[video++];
      // Video passes both times because frames may be shown in another order than they are
      // decoded. A frame that is no key frame is marked as P.
      MediaPacketPtr packet = PacketFromBytes(unit.data, unit.dts, unit.pts);
      packet->frame_type = unit.key ? BS::kFrameSync : BS::kFrameP;
      client.SendQueued(packet.get(), kChunkStreamMedia, kRtmpVideo, stream, false);
    } else {
      const ClipUnit& unit = clip.audio.units[audio++];
      MediaPacketPtr packet = AudioMessage(1, unit.data, unit.dts);
      client.SendQueued(packet.get(), kChunkStreamMedia, kRtmpAudio, stream, false);
    }
  }
  // The end is announced before the connection closes. The result is ignored, so the recording is
  // judged the same way whether or not the server answers.
  client.FCUnpublishAndWait(kFCUnpublishTransaction, kFCUnpublishWaitMs);
  client.Close();
}

struct ProbedStream {
  std::string codec;
  int frames = 0;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  std::vector<int> packetSizes;
};

// ffprobe's view of a file, by codec type ("video", "audio").
std::map<std::string, ProbedStream> Probe(const std::filesystem::path& file) {
  // timeout ends a hanging ffprobe after 60 seconds and kills it 5 seconds later if it is still
  // there. -count_frames makes ffprobe decode the streams, which is where nb_read_frames comes
  // from.
  const std::string output = orvatest::RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -count_frames -show_streams -show_packets -of json " + file.string());
  Json::Value root;
  std::map<std::string, ProbedStream> streams;
  // Output that is no JSON gives an empty map, which the caller notices as a wrong number of
  // streams.
  if (!ParseJsonText(output, &root)) return streams;
  std::map<int, std::string> kinds;
  for (const Json::Value& stream : root["streams"]) {
    const std::string kind = stream["codec_type"].asString();
    // Packets name their stream only by index, so this table has to be complete before the packets
    // are read.
    kinds[stream["index"].asInt()] = kind;
    ProbedStream& probed = streams[kind];
    probed.codec = stream["codec_name"].asString();
    // ffprobe writes this count and the sample rate as strings, but width and height as numbers.
    // The defaults cover fields a stream does not have, such as the sample rate of video.
    probed.frames = std::stoi(stream.get("nb_read_frames", "0").asString());
    probed.width = stream.get("width", 0).asInt();
    probed.height = stream.get("height", 0).asInt();
    probed.sampleRate = std::stoi(stream.get("sample_rate", "0").asString());
  }
  for (const Json::Value& packet : root["packets"]) {
    streams[kinds[packet["stream_index"].asInt()]].packetSizes.push_back(std::stoi(packet["size"].asString()));
  }
  return streams;
}

std::vector<int> UnitSizes(const ClipTrack& track) {
  std::vector<int> sizes;
  // Counts the bytes of the unit alone. The two bytes AudioMessage puts in front are transport
  // framing and do not show in ffprobe's packet sizes.
  for (const ClipUnit& unit : track.units) sizes.push_back(static_cast<int>(unit.data.size()));
  return sizes;
}

// Looks for the levels from error upwards, so warnings and notices in nginx's log do not fail a
// test.
bool HasProblems(const std::string& errorLog) {
  for (const char* level : {"[error]", "[crit]", "[alert]", "[emerg]"}) {
    if (errorLog.find(level) != std::string::npos) return true;
  }
  return false;
}

class NginxPublishTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<orvatest::TempDir>("orva-rtmp-clip");
    clip_ = std::make_unique<Clip>();
    std::string error;
    const auto path = folder_->path() / "clip.mp4";
    // ReadClip runs only if MakeClip succeeded, and error then holds the reason of whichever
    // failed. It is kept as text because the tests report it later, from SetUp.
    clipError_ = MakeClip(path, &error) && ReadClip(path, clip_.get(), &error) ? "" : error;
  }
  static void TearDownTestSuite() {
    clip_.reset();
    folder_.reset();
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a clip
    // that was not made.
    ASSERT_EQ(clipError_, "");
    SetWaitDelay(3000);
  }

  // `nginxTypes`: the publish types nginx logs, in order.
  void PublishAndCheckTheRecording(int mode, const std::vector<std::string>& nginxTypes) {
    orvatest::NginxRtmpServer nginx;
    ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
    CRTMPClient client;
    client.SetPublishMode(mode);
    RTMPConnectionSettings settings = LoopbackSettings(nginx.Port(), kStreamName);
    settings.tcUrl = nginx.Url();
    ASSERT_EQ(client.Connect(settings, 10), kConnectPublished);
    PublishClip(client, *clip_);
    // nginx has to be stopped first, so that the log and the recording are no longer being written
    // when they are read.
    nginx.Stop();

    const std::string log = nginx.ErrorLog();
    std::size_t at = 0;
    for (const std::string& type : nginxTypes) {
      // Each search starts at the previous match, so "record" only counts if it is logged after
      // "live". A missing type leaves the position at npos, and the types after it are then
      // reported missing too.
      at = log.find(std::string("publish: name='") + kStreamName + "' args='' type=" + type, at);
      EXPECT_NE(at, std::string::npos) << type << "\n" << log;
    }
    EXPECT_NE(log.find("disconnect"), std::string::npos) << log;
    EXPECT_FALSE(HasProblems(log)) << log;

    const auto recording = nginx.Recording(kStreamName);
    std::map<std::string, ProbedStream> streams = Probe(recording);
    // Checked before the lookups below, because operator[] would add an empty entry for a kind
    // that is not there.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams["video"].codec, "h264");
    EXPECT_EQ(streams["video"].frames, 50);
    EXPECT_EQ(streams["video"].width, 320);
    EXPECT_EQ(streams["video"].height, 240);
    // Equal size lists mean that no unit was lost, added, merged or moved past one of another
    // size, which the frame count alone would not show.
    EXPECT_EQ(streams["video"].packetSizes, UnitSizes(clip_->video));
    EXPECT_EQ(streams["audio"].codec, "aac");
    EXPECT_EQ(streams["audio"].frames, static_cast<int>(clip_->audio.units.size()));
    EXPECT_EQ(streams["audio"].sampleRate, 48000);
    EXPECT_EQ(streams["audio"].packetSizes, UnitSizes(clip_->audio));
    // Decodes the whole recording and throws the pictures and sound away. Only errors are printed,
    // and they are redirected into the output, so an empty string means that decoding reported
    // none.
    EXPECT_EQ(orvatest::RunCommandOutput("timeout -k 5 60 ffmpeg -v error -i " + recording.string() + " -f null - 2>&1"),
              "");
  }

  static std::unique_ptr<orvatest::TempDir> folder_;
  static std::unique_ptr<Clip> clip_;
  static std::string clipError_;
};

std::unique_ptr<orvatest::TempDir> NginxPublishTest::folder_;
std::unique_ptr<Clip> NginxPublishTest::clip_;
std::string NginxPublishTest::clipError_;

TEST_F(NginxPublishTest, PublishesLiveAndNginxRecordsEveryFrame) { PublishAndCheckTheRecording(kPublishLive, {"live"}); }

TEST_F(NginxPublishTest, PublishesInRecordModeWithASecondPublish) {
  // nginx has to log two publishes of the same name on this connection, first as live and then as
  // record.
  PublishAndCheckTheRecording(kPublishRecord, {"live", "record"});
}

TEST_F(NginxPublishTest, APublishRefusedByTheServerIsAFailure) {
  orvatest::RefusingHttpHook hook;
  ASSERT_NE(hook.Port(), 0);
  orvatest::NginxRtmpOptions options;
  // The hook has to be listening before nginx is configured, because its URL goes into the options
  // nginx starts with.
  options.onPublishUrl = hook.Url();
  orvatest::NginxRtmpServer nginx(options);
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  EventCapture events;
  CRTMPClient client;
  RTMPConnectionSettings settings = LoopbackSettings(nginx.Port(), kStreamName);
  settings.tcUrl = nginx.Url();
  EXPECT_EQ(client.Connect(settings, 10), kConnectFailed);
  // nginx refuses by closing the connection.
  EXPECT_TRUE(events.Has("error", "Connection failed: the server closed the connection after publish"));
  nginx.Stop();
  // The notify line shows that nginx did call the hook, so the closed connection can be put down
  // to the refusal and not to some other failure.
  EXPECT_NE(nginx.ErrorLog().find("notify: publish"), std::string::npos) << nginx.ErrorLog();
  EXPECT_FALSE(std::filesystem::exists(nginx.Recording(kStreamName)));
}

}  // namespace
}  // namespace rtmptest
