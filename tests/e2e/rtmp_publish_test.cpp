// graphrun publishes an ffmpeg-made clip with the RTMP writer module. Live,
// to nginx and to ffmpeg's own RTMP server, the recordings hold every frame
// with the clip's codecs, sizes and duration, their times rising, and decode
// without a message. As fast as the writer takes it, a clip longer than the
// writer's queues reaches the drop levels: frames are lost, but only so that
// the recording still decodes cleanly. graphrun never prints the stream key
// or the URL's token whole.
#include <gtest/gtest.h>

#include "clip_suite.h"
#include "graphrun_process.h"
#include "support/ffmpeg_rtmp_listener.h"
#include "support/nginx_rtmp.h"

namespace e2e {
namespace {

class RtmpPublishTest : public ClipSuite {
 protected:
  static std::string Arguments(const std::string& mode, const std::string& clip, const std::string& destination) {
    return mode + "--source " + clip + " --sink " + kRtmpWriter + " --dest " + destination;
  }

  // Every frame of the clip, in order, decodable.
  static void ExpectEveryFrame(const std::filesystem::path& recording, const std::string& serverLog) {
    const auto recorded = ProbeMedia(recording);
    ASSERT_EQ(recorded.count("video"), 1u) << serverLog;
    ASSERT_EQ(recorded.count("audio"), 1u) << serverLog;
    for (const char* kind : {"video", "audio"}) {
      SCOPED_TRACE(kind);
      const StreamProbe& clip = clip_probe_.at(kind);
      const StreamProbe& got = recorded.at(kind);
      EXPECT_EQ(got.codec, clip.codec);
      EXPECT_EQ(got.decodeTimes.size(), clip.decodeTimes.size());
      EXPECT_EQ(NotIncreasing(got.decodeTimes), "");
      EXPECT_NEAR(Span(got.presentationTimes), Span(clip.presentationTimes), kFrameSeconds);
    }
    // Decoded frames: the clip's first AAC frame is encoder priming, which
    // its container tells the decoder to skip and FLV cannot.
    EXPECT_EQ(recorded.at("video").frames, clip_probe_.at("video").frames);
    EXPECT_GE(recorded.at("audio").frames, clip_probe_.at("audio").frames);
    EXPECT_EQ(recorded.at("video").width, clip_probe_.at("video").width);
    EXPECT_EQ(recorded.at("video").height, clip_probe_.at("video").height);
    EXPECT_EQ(DecodeErrors(recording), "");
  }
};

TEST_F(RtmpPublishTest, LiveToNginxRecordsEveryFrameAndPrintsNoSecret) {
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  const GraphrunResult run =
      RunGraphrun(Arguments("--live ", Clip(), server.Url() + "/cam1secretkey?token=abcdef"), 60);
  server.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("EC_ORVA_RTMP_WRITER_STATUS status=0 id=rtmp://127.0.0.1/live+cam1****"),
            std::string::npos)
      << run.output;
  // Slot 0 of the statistics record is the send buffer size of the settings.
  EXPECT_NE(run.output.find("EC_ORVA_RTMP_WRITER_STATS id=rtmp://127.0.0.1/live+cam1**** output_buffer_size=262144 "),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("secretkey"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("abcdef"), std::string::npos) << run.output;
  ExpectEveryFrame(server.Recording("cam1secretkey"), server.ErrorLog());
}

TEST_F(RtmpPublishTest, LiveToFfmpegsServerRecordsEveryFrame) {
  orvatest::FfmpegRtmpListener server("live", "test");
  ASSERT_TRUE(server.Started()) << server.Log();
  const GraphrunResult run = RunGraphrun(Arguments("--live ", Clip(), server.Url()), 60);
  EXPECT_EQ(server.WaitForEnd(10000), 0) << server.Log();
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectEveryFrame(server.Recording(), server.Log());
}

TEST_F(RtmpPublishTest, AFastPublishOfALongClipDropsFramesButStaysDecodable) {
  // 500 pictures delivered at once: far more than the 150 the video queue holds.
  const auto clip = Dir() / "long10.mp4";
  ASSERT_TRUE(MakeClip(ClipArguments(10), clip));
  const StreamProbe source = ProbeMedia(clip).at("video");
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  const GraphrunResult run = RunGraphrun(Arguments("", clip.string(), server.Url() + "/test"), 60);
  server.Stop();
  ASSERT_EQ(run.status, 0) << run.output;

  const auto recorded = ProbeMedia(server.Recording("test"));
  ASSERT_EQ(recorded.count("video"), 1u) << server.ErrorLog();
  EXPECT_LT(recorded.at("video").frames, source.frames);  // the drop levels were reached
  EXPECT_GT(recorded.at("video").frames, 0);
  EXPECT_EQ(NotIncreasing(recorded.at("video").decodeTimes), "");
  EXPECT_EQ(NotIncreasing(recorded.at("audio").decodeTimes), "");
  EXPECT_EQ(DecodeErrors(server.Recording("test")), "");
}

}  // namespace
}  // namespace e2e
