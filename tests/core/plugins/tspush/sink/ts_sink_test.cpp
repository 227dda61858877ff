// The transport stream sink driven directly, as the writer filter drives it:
// opened with an open record, tracks added, elementary streams made by
// ffmpeg handed over in chunks, then drained and closed. ffprobe reads what
// it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/sink/net_ts_sink.h"
#include "es_fixtures.h"
#include "strmbase/uuids.h"
#include "support/wait_until.h"
#include "udp_receiver.h"

namespace {

using tstest::Bytes;

const std::string kTone = "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 ";

BS::TrackFormat Format(LONG kind, LONG codecId) {
  BS::TrackFormat format;
  format.kind = kind;
  format.codec_id = codecId;
  format.bitrate = 128000;
  return format;
}

// The sink as the writer drives it, keeping each output buffer with the time
// the sink asks the pacing timer to send it at, and sending it at once: the
// schedule is read from the sink, not from a clock a busy machine disturbs.
class ScheduleRecordingSink : public CNetTSSink {
 public:
  struct Buffer {
    double due;  // s
    Bytes bytes;
  };

  // The multiplex thread ends before this class's part goes: it calls the overrides.
  ~ScheduleRecordingSink() override { Cleanup(); }

  LONGLONG GetPacketTime(const BS::MediaPacket*) override { return BS::kNoTime; }
  void WritePacket(BS::MediaPacket* packet) override {
    buffers.push_back({static_cast<double>(packet->dts) / 1000.0, Bytes(packet->data, packet->data + packet->size)});
    CNetTSSink::WritePacket(packet);
    if (std::exchange(resetAtFirstBuffer, false)) {
      Flush(false, true);
      reset = true;
    }
  }

  std::vector<Buffer> buffers;  // written on the multiplex thread, read after Close
  // The first buffer written resets the stream, as a Flush does that comes
  // while a unit is half written; `reset` tells when the Flush is over.
  bool resetAtFirstBuffer = false;  // set before Open, then the multiplex thread's
  std::atomic<bool> reset{false};
};

class TsSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The failure's code: the system's error (a missing folder, a full disk), else E_FAIL.
    sink_.SetOutputFailureHandler([this](HRESULT error) {
      EXPECT_TRUE(FAILED(error));
      failure_ = error;
      ++failures_;
    });
  }

  bool Open(NetSinkOpenParams params) { return sink_.Open(&params); }
  NetSinkOpenParams FileParams(const std::string& destination) {
    destination_ = (dir_ / destination).string();
    NetSinkOpenParams params;
    params.destination = destination_.c_str();
    return params;
  }

  bool AddTrack(const BS::TrackFormat& format) {
    sink_.Lock();
    const bool added = sink_.AddTrack(format, format.kind, new MPEG2TSSpecificData);
    sink_.Unlock();
    return added;
  }

  // The stream in 4096-byte samples, the first stamped 0 ms.
  void Feed(int track, const Bytes& stream) {
    for (size_t position = 0; position < stream.size(); position += 4096) {
      const size_t size = std::min<size_t>(4096, stream.size() - position);
      const LONGLONG time = position == 0 ? 0 : BS::kNoTime;
      BS::MediaPacket* chunk = BS::NewMediaPacket(static_cast<LONG>(size), time, time, BS::kNoTime);
      std::memcpy(chunk->data, stream.data() + position, size);
      sink_.PutData(chunk, track, true);
    }
    sink_.SetEndOfStream(track);
  }

  void Finish() {
    sink_.Flush(true, true);
    sink_.Close();
  }

  orvatest::TempDir dir_{"tssink"};
  std::string destination_;
  ScheduleRecordingSink sink_;
  std::atomic<int> failures_{0};
  std::atomic<HRESULT> failure_{S_OK};  // the last one
};

// One AAC frame fills fewer packets than one output buffer holds: they are
// written when the sink closes.
TEST_F(TsSinkTest, ThePacketsOfAPartialBufferAreWrittenAtClose) {
  const Bytes aac = tstest::MakeElementaryStream(dir_, "one.aac", kTone + "-frames:a 1 -c:a aac -f adts");
  ASSERT_TRUE(Open(FileParams("out.ts")));
  ASSERT_TRUE(AddTrack(Format(BS::kTrackAudio, BS::kCodecAac)));
  Feed(0, aac);
  Finish();
  const auto size = std::filesystem::file_size(destination_);
  EXPECT_GT(size, 2u * 188);  // PAT, PMT and the frame
  EXPECT_EQ(size % 188, 0u);
  EXPECT_EQ(tstest::CountFrames(destination_, "a", "mpegts"), 1);
  EXPECT_EQ(failures_, 0);
}

// A reset that comes while a unit is half written drops the rest of it: the
// next video packet starts a unit, and the stream fed after the reset is whole.
TEST_F(TsSinkTest, AResetDropsTheRestOfTheUnitBeingWritten) {
  const Bytes h264 = tstest::MakeElementaryStream(
      dir_, "v.h264",
      "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.6 -vf noise=alls=100:allf=t -c:v libx264 -crf 0 -f h264");
  ASSERT_GT(h264.size(), 1500000u);  // more than the first buffer takes
  sink_.resetAtFirstBuffer = true;
  ASSERT_TRUE(Open(FileParams("out.ts")));
  ASSERT_TRUE(AddTrack(Format(BS::kTrackVideo, BS::kCodecH264)));
  Feed(0, h264);
  ASSERT_TRUE(orvatest::WaitUntil([this] { return sink_.reset.load(); }));
  Feed(0, h264);
  Finish();

  ASSERT_FALSE(sink_.buffers.empty());
  const size_t firstBufferPackets = sink_.buffers.front().bytes.size() / 188;
  std::ifstream file(destination_, std::ios::binary);
  const std::vector<tstest::TsPacket> packets =
      tstest::ReadPackets(Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
  ASSERT_GT(packets.size(), firstBufferPackets);
  EXPECT_FALSE(packets[firstBufferPackets - 1].unitStart);  // the reset came within the first unit
  const auto next = std::find_if(packets.begin() + static_cast<std::ptrdiff_t>(firstBufferPackets), packets.end(),
                                 [](const tstest::TsPacket& packet) { return packet.pid == 769; });
  ASSERT_NE(next, packets.end());
  EXPECT_TRUE(next->unitStart);
  EXPECT_GE(tstest::CountFrames(destination_, "v", "mpegts"), 15);
  EXPECT_EQ(failures_, 0);
}

// A low-rate stream fills a file's buffer slowly: what it holds goes out
// once it spans a second, not only when it is full or the file closes.
TEST_F(TsSinkTest, AFileBufferGoesOutOnceItHoldsASecond) {
  const Bytes aac = tstest::MakeElementaryStream(dir_, "a.aac", kTone + "-t 3 -c:a aac -b:a 64k -f adts");
  ASSERT_TRUE(Open(FileParams("out.ts")));
  ASSERT_TRUE(AddTrack(Format(BS::kTrackAudio, BS::kCodecAac)));
  Feed(0, aac);
  EXPECT_TRUE(orvatest::WaitUntil([this] { return std::filesystem::file_size(destination_) > 0; }));
  Finish();
  EXPECT_EQ(tstest::CountFrames(destination_, "a", "mpegts"), tstest::CountFrames(dir_ / "a.aac", "a"));
}

// A file the system takes no bytes for (a full disk) stops the output with
// the system's reason.
TEST_F(TsSinkTest, AFullDiskStopsTheOutputWithItsError) {
  const Bytes aac = tstest::MakeElementaryStream(dir_, "a.aac", kTone + "-t 4 -c:a aac -f adts");
  NetSinkOpenParams params;
  params.destination = "/dev/full";
  ASSERT_TRUE(Open(params));
  ASSERT_TRUE(AddTrack(Format(BS::kTrackAudio, BS::kCodecAac)));
  Feed(0, aac);
  Finish();
  EXPECT_EQ(failures_, 1);
  EXPECT_EQ(failure_, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
}

// MPEG-2 audio has no codec of its own in the framework's table; the filter
// gives it MPEG audio's, whose parser the sink attaches.
TEST_F(TsSinkTest, Mpeg2AudioTracksGetTheMpegAudioParser) {
  const Bytes mp2 = tstest::MakeElementaryStream(dir_, "a.mp2", kTone + "-ar 24000 -t 1 -c:a mp2 -f mp2");
  ASSERT_TRUE(Open(FileParams("out.ts")));
  ASSERT_TRUE(AddTrack(Format(BS::kTrackAudio, BS::kCodecMpeg1AudioPayload)));
  Feed(0, mp2);
  Finish();
  EXPECT_EQ(tstest::CountFrames(destination_, "a"), tstest::CountFrames(dir_ / "a.mp2", "a"));
}

// The second segment's folder does not exist: the output stops with an
// error instead of writing through a missing file.
TEST_F(TsSinkTest, ASegmentFileThatCannotBeOpenedStopsTheOutputWithAnError) {
  const Bytes h264 = tstest::MakeElementaryStream(
      dir_, "v.h264", "-f lavfi -i testsrc2=size=160x120:rate=25 -t 3 -c:v libx264 -g 25 -f h264");
  std::filesystem::create_directory(dir_ / "part1");
  NetSinkOpenParams params = FileParams("part%d/seg.ts");
  params.segment_size = 1;
  ASSERT_TRUE(Open(params));
  ASSERT_TRUE(AddTrack(Format(BS::kTrackVideo, BS::kCodecH264)));
  Feed(0, h264);
  Finish();
  EXPECT_EQ(failures_, 1);
  EXPECT_FALSE(sink_.IsOutputReady());
  EXPECT_GT(tstest::CountFrames(dir_ / "part1" / "seg.ts", "v"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "part2"));
}

TEST_F(TsSinkTest, ARefusedSegmentPatternFailsTheOpen) {
  NetSinkOpenParams params = FileParams("seg%s.ts");
  params.segment_size = 10;
  EXPECT_FALSE(Open(params));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

// A datagram the system refuses (larger than UDP carries) is reported, and
// the sink stops taking the output for ready.
TEST_F(TsSinkTest, AFailedSendIsReported) {
  const Bytes h264 = tstest::MakeElementaryStream(
      dir_, "v.h264", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -crf 1 -f h264");
  ASSERT_GT(h264.size(), 70000u);
  udptest::UdpReceiver receiver("127.0.0.1");
  NetSinkOpenParams params;
  params.destination = "127.0.0.1";
  params.port = receiver.Port();
  params.output_kind = kOutputNetwork;
  params.datagram_size = 70000;
  ASSERT_TRUE(Open(params));
  ASSERT_TRUE(AddTrack(Format(BS::kTrackVideo, BS::kCodecH264)));
  EXPECT_TRUE(sink_.IsOutputReady());
  Feed(0, h264);
  Finish();
  EXPECT_EQ(failures_, 1);
  EXPECT_FALSE(receiver.Receive(100));
}

// Network output sends each buffer when the receiver's clock, the PCRs, says
// it is due: at a constant rate evenly by the mux rate (one 1316-byte buffer
// every 5.264 ms at 2 Mbit/s), at a variable rate each buffer with a PCR at
// that PCR. A sender that sends a frame's packets in one burst gives them its
// frame's time, up to a frame away from their PCRs (at 5 frames/s half the
// PCRs are PCR-only packets between frames). Times are kept in milliseconds.
TEST_F(TsSinkTest, NetworkBuffersAreDueWhenTheirPcrsSay) {
  const struct {
    const char* name;
    LONG muxRate;
    const char* ffmpeg;
  } cases[] = {
      {"2 Mbit/s", 2000000, "-f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v libx264 -bf 3 -b:v 300k -f h264"},
      {"variable rate, 5 frames/s", 0, "-f lavfi -i testsrc2=size=160x120:rate=5 -t 4 -c:v libx264 -bf 3 -f h264"},
  };
  constexpr double kMillisecond = 0.001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink_.buffers.clear();
    const Bytes h264 = tstest::MakeElementaryStream(dir_, "paced.h264", c.ffmpeg);
    udptest::UdpReceiver receiver("127.0.0.1");
    NetSinkOpenParams params;
    params.destination = "127.0.0.1";
    params.port = receiver.Port();
    params.output_kind = kOutputNetwork;
    params.mux_rate = c.muxRate;
    ASSERT_TRUE(Open(params));
    ASSERT_TRUE(AddTrack(Format(BS::kTrackVideo, BS::kCodecH264)));
    Feed(0, h264);
    Finish();
    ASSERT_GT(sink_.buffers.size(), 20u);

    const double packetTime = c.muxRate > 0 ? 188.0 * 8 / c.muxRate : 0;
    std::optional<double> offset;  // PCR minus due time, from the first buffer with a PCR
    int withPcr = 0;
    for (size_t i = 0; i < sink_.buffers.size(); ++i) {
      const auto& buffer = sink_.buffers[i];
      if (c.muxRate > 0 && i > 0) {
        EXPECT_NEAR(buffer.due - sink_.buffers[i - 1].due, 7 * packetTime, kMillisecond) << "buffer " << i;
      }
      const std::vector<tstest::TsPacket> packets = tstest::ReadPackets(buffer.bytes);
      for (size_t k = 0; k < packets.size(); ++k) {
        if (packets[k].pcr < 0) continue;
        // At a constant rate the buffer is due with its first packet, the
        // PCR's packet k packets later; at a variable rate with its first PCR.
        const double dueAtPcr = buffer.due + static_cast<double>(k) * packetTime;
        if (!offset) offset = packets[k].pcr - dueAtPcr;
        EXPECT_NEAR(dueAtPcr, packets[k].pcr - *offset, kMillisecond) << "buffer " << i << ", packet " << k;
        ++withPcr;
        break;
      }
    }
    EXPECT_GT(withPcr, 10);
    EXPECT_EQ(failures_, 0);
  }
}

}  // namespace
