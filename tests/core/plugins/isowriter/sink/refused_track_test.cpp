// A track whose sample entry the box writer refuses (float PCM: the pins take
// it, the box writer has no entry for it) between two good ones: its units
// are dropped, and every other unit still reaches its own track.
#include <gtest/gtest.h>

#include "sink_run.h"
#include "winbase/text.h"

namespace sinktest {
namespace {

TEST(RefusedTrackTest, ARefusedTrackIsLeftOutAndTheTracksAfterItKeepTheirUnits) {
  orvatest::TempDir dir("isowriter-refused");
  const std::string source =
      e2e::MakeClip(dir, "source.ts",
                    "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
                    "-c:v libx264 -bf 2 -g 25 -pix_fmt yuv420p -c:a aac -ac 2 -f mpegts");
  const e2e::Clip clip = e2e::Demux(source);
  ASSERT_EQ(clip.formats.size(), 2u);
  BS::TrackFormat floatPcm;
  floatPcm.kind = BS::kTrackAudio;
  floatPcm.codec_id = BS::kCodecIeeeFloat;
  floatPcm.audio = {32, 48000, 2};
  ASSERT_NE(MP4Writer_CodecTag(floatPcm), 0u);  // what the pins check

  SinkRun run;
  MP4SinkSettings settings;
  kMP4SinkSettings.SetDefaults(&settings);
  const std::string out = (dir / "out.mp4").string();
  settings.fileName = winbase::ToWide(out);
  ASSERT_TRUE(run.Open(settings));
  for (const BS::TrackFormat& format : {clip.formats[0], floatPcm, clip.formats[1]}) ASSERT_TRUE(run.AddTrack(format));
  constexpr int kTrackOfStream[] = {0, 2};
  for (const e2e::Unit& unit : clip.units) {
    run.Put(kTrackOfStream[unit.stream], unit);
    // 40 ms of float samples beside every picture.
    if (unit.stream == 0) run.Put(1, {1, std::vector<uint8_t>(7680, 0x3F), unit.pts, unit.pts});
  }
  run.Finish();

  const std::vector<e2e::ProbedStream> streams = e2e::ProbeStreams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codecName, "h264");
  EXPECT_EQ(streams[1].codecName, "aac");
  for (int stream : {0, 1}) {
    EXPECT_EQ(e2e::ProbePts(out, stream).size(), clip.UnitCount(stream)) << stream;
    EXPECT_EQ(streams[stream].packets, static_cast<long>(clip.UnitCount(stream))) << stream;
  }
  EXPECT_EQ(e2e::DecodeErrors(out), "");
  EXPECT_EQ(run.Statuses(), std::vector<LONG>{kMP4StatusOpened});
}

}  // namespace
}  // namespace sinktest
