// graphrun publishes an ffmpeg-made clip with the RTMP writer module to
// nginx, as fast as the writer takes it and in real time (--live); nginx's
// recording must hold every frame with the clip's codecs, sizes and duration.
#include <gtest/gtest.h>

#include "clip_suite.h"
#include "graphrun_process.h"
#include "support/nginx_rtmp.h"

namespace e2e {
namespace {

class RtmpPublishTest : public ClipSuite {};

TEST_F(RtmpPublishTest, RecordingHoldsEveryFrameOfTheClip) {
  for (const std::string mode : {"", "--live "}) {
    SCOPED_TRACE(mode.empty() ? "as fast as taken" : "live");
    orvatest::NginxRtmpServer server;
    ASSERT_TRUE(server.Started()) << server.ErrorLog();
    const GraphrunResult run =
        RunGraphrun(mode + "--source " + Clip() + " --sink " + kRtmpWriter + " --dest " + server.Url() + "/test", 60);
    server.Stop();
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("EC_ORVA_RTMP_WRITER_STATUS status=0 id=rtmp://127.0.0.1/live+test"), std::string::npos)
        << run.output;
    // Slot 0 of the statistics record is the send buffer size of the settings.
    EXPECT_NE(run.output.find("EC_ORVA_RTMP_WRITER_STATS id=rtmp://127.0.0.1/live+test output_buffer_size=262144 "),
              std::string::npos)
        << run.output;

    const auto recorded = ProbeMedia(server.Recording("test"));
    ASSERT_EQ(recorded.count("video"), 1u) << server.ErrorLog();
    ASSERT_EQ(recorded.count("audio"), 1u) << server.ErrorLog();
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
    EXPECT_EQ(DecodeErrors(server.Recording("test")), "");
  }
}

}  // namespace
}  // namespace e2e
