// The client's sending once published: timecodes before video, buffered and
// direct sending, the restart flag, data messages and the stream metadata.
#include <gtest/gtest.h>

#include <memory>

#include "client_test_support.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"
#include "core/plugins/rtmppush/rtmp/rtmp_metadata.h"
#include "rtmp_test_support.h"
#include "support/scripted_rtmp_server.h"

namespace rtmptest {
namespace {

// A client published to a fake server; the messages the server saw after publishing.
class PublishedClient : public ::testing::Test {
 protected:
  void SetUp() override {
    SetWaitDelay(1500);
    server_ = std::make_unique<ScriptedRtmpServer>(ServePublishing(script_));
  }

  void Publish(RTMPConnectionSettings settings) {
    ASSERT_EQ(client_.Connect(settings, 10), kConnectPublished);
    ASSERT_TRUE(WaitUntil([&] { return server_->Received().size() >= 6; }));  // through the acknowledgement
    // Marks where connecting ends. If the acknowledgement came in after this count, After() would
    // begin with it and the indexes in the tests would be off by one.
    published_ = server_->Received().size();
  }
  void Publish() { Publish(LoopbackSettings(server_->Port())); }
  void PublishUnbuffered() {
    RTMPConnectionSettings settings = LoopbackSettings(server_->Port());
    // Without an output buffer, queued messages go out at once, so a test does not need a final
    // direct send to push them through.
    settings.outputBufferSize = 0;
    Publish(settings);
  }

  // Works on a copy of what the server has received so far, so a later call can return more
  // messages than an earlier one.
  std::vector<RtmpMessage> After() const {
    const std::vector<RtmpMessage> all = server_->Received();
    return {all.begin() + static_cast<std::ptrdiff_t>(published_), all.end()};
  }
  bool WaitForAfter(std::size_t count) {
    // Waits for at least this many messages. Tests that need an exact number check the size
    // themselves afterwards.
    return WaitUntil([&] { return After().size() >= count; });
  }

  static MediaPacketPtr Video(LONGLONG dts) {
    // A four-byte start code and 0x41, the header of a non-key H.264 slice. This is enough for
    // tests that look at the message headers and the order of sending.
    MediaPacketPtr packet = PacketFromBytes({0x00, 0x00, 0x00, 0x01, 0x41}, dts, dts);
    packet->frame_type = BS::kFrameP;
    return packet;
  }

  PublishingScript script_;  // set before SetUp starts the server
  std::unique_ptr<ScriptedRtmpServer> server_;
  CRTMPClient client_;
  std::size_t published_ = 0;
};

TEST_F(PublishedClient, TimecodesGoBeforeVideoOncePerInterval) {
  PublishUnbuffered();
  // 1614834367 is 4 March 2021, 05:06:07 UTC, in Unix seconds, the time expected in the first
  // timecode. The interval is 1000 milliseconds, and the last argument is the mode, where 0 would
  // send no timecodes.
  client_.SetTimecode(1614834367, 0, 1000, 1);
  for (int i = 0; i < 60; ++i) {
    MediaPacketPtr video = Video(i * 40);
    client_.SendQueued(video.get(), kChunkStreamMedia, kRtmpVideo, client_.GetStreamId(), false);
  }
  // 60 video messages and three timecodes. At 40 ms a frame, the interval of 1000 is reached every
  // 25 frames, at frames 0, 25 and 50.
  ASSERT_TRUE(WaitForAfter(63));
  const std::vector<RtmpMessage> messages = After();
  std::vector<std::size_t> timecodes;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (messages[i].header.type != kRtmpAmf0Data) continue;
    timecodes.push_back(i);
    EXPECT_EQ(messages[i].header.chunkStreamId, kChunkStreamTimecode);
    // Stops here if a timecode is the last message, since the next two checks read the one behind
    // it.
    ASSERT_LT(i + 1, messages.size());
    EXPECT_EQ(messages[i + 1].header.type, kRtmpVideo);
    EXPECT_EQ(messages[i].header.timestamp, messages[i + 1].header.timestamp);
  }
  // Each timecode already sent shifts the later ones by one place, so frame 25 has its timecode at
  // index 26 and frame 50 at index 52.
  EXPECT_EQ(timecodes, (std::vector<std::size_t>{0, 26, 52}));  // before video 0, 25 and 50
  EXPECT_TRUE(Contains(messages[0].payload, "onFI"));
  EXPECT_TRUE(Contains(messages[0].payload, "04-03-2021"));
  EXPECT_TRUE(Contains(messages[0].payload, "05:06:07.000"));
  // The second timecode belongs to the frame at 1000 ms, so its clock time is exactly one second
  // later.
  EXPECT_TRUE(Contains(messages[26].payload, "05:06:08.000"));
}

TEST_F(PublishedClient, NoTimecodesInModeZero) {
  PublishUnbuffered();
  client_.SetTimecode(1614834367, 0, 1000, 0);
  // 30 frames run up to 1160 ms, past one full interval, so with timecodes switched on they would
  // be due at 0 and at 1000.
  for (int i = 0; i < 30; ++i) {
    MediaPacketPtr video = Video(i * 40);
    client_.SendQueued(video.get(), kChunkStreamMedia, kRtmpVideo, client_.GetStreamId(), false);
  }
  ASSERT_TRUE(WaitForAfter(30));
  for (const RtmpMessage& message : After()) EXPECT_EQ(message.header.type, kRtmpVideo);
}

TEST_F(PublishedClient, UnbufferedQueuedSendingKeepsTheHeaderChoice) {
  PublishUnbuffered();
  MediaPacketPtr first = PacketFromBytes({0xAF, 0x01, 0x00}, 0, 0);
  MediaPacketPtr second = PacketFromBytes({0xAF, 0x01, 0x00}, 23, 23);
  MediaPacketPtr third = PacketFromBytes({0xAF, 0x01, 0x00}, 46, 46);
  client_.SendQueued(first.get(), 5, kRtmpAudio, client_.GetStreamId(), false);
  client_.SendQueued(second.get(), 5, kRtmpAudio, client_.GetStreamId(), false);
  // The last argument asks for a full header. The two calls before leave the choice to the client.
  client_.SendQueued(third.get(), 5, kRtmpAudio, client_.GetStreamId(), true);
  ASSERT_TRUE(WaitForAfter(3));
  const std::vector<RtmpMessage> messages = After();
  // Eight bytes are the one-byte basic header and seven bytes without the message stream id, which
  // is possible because the chunk stream already carried a message. Twelve bytes are the full form
  // with the stream id and an absolute timestamp, here 46.
  EXPECT_EQ(messages[1].header.headerLength, 8);
  EXPECT_EQ(messages[2].header.headerLength, 12);
  EXPECT_EQ(messages[2].header.timestamp, 46);
}

TEST_F(PublishedClient, BufferedSendingDropsWhileTheStreamRestarts) {
  Publish();
  MediaPacketPtr dropped = PacketFromBytes(std::vector<BYTE>(100, 0x01), 0, 0);
  MediaPacketPtr kept = PacketFromBytes(std::vector<BYTE>(100, 0x02), 40, 40);
  MediaPacketPtr last = PacketFromBytes(std::vector<BYTE>(100, 0x03), 80, 80);
  client_.SetRestarting(true);
  // Handed over while the flag is set, this packet must be discarded at once and not held back
  // until the restart is over.
  client_.SendQueued(dropped.get(), kChunkStreamMedia, kRtmpAudio, client_.GetStreamId(), false);
  client_.SetRestarting(false);
  client_.SendQueued(kept.get(), kChunkStreamMedia, kRtmpAudio, client_.GetStreamId(), false);
  client_.Send(last.get(), kChunkStreamMedia, kRtmpAudio, client_.GetStreamId(), true, false);  // sends all
  ASSERT_TRUE(WaitForAfter(2));
  const std::vector<RtmpMessage> messages = After();
  // The exact count shows that the first packet did not arrive late. The two others keep their
  // order, the buffered one ahead of the direct one that pushed it out.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].payload, std::vector<BYTE>(100, 0x02));
  EXPECT_EQ(messages[1].payload, std::vector<BYTE>(100, 0x03));
}

TEST_F(PublishedClient, SendCommandDataRefusesMissingData) {
  Publish();
  LogCapture log;
  // The three refusals take away one thing at a time: the packet, then its data pointer although a
  // size is given, then the size although there is a pointer. Each has its own log text.
  EXPECT_FALSE(client_.SendCommandData(nullptr, kChunkStreamMedia, kRtmpAmf0Data));
  EXPECT_TRUE(log.Contains("Error: SendCommandData failed - no data"));
  BS::MediaPacket packet{};
  packet.size = 4;
  EXPECT_FALSE(client_.SendCommandData(&packet, kChunkStreamMedia, kRtmpAmf0Data));
  EXPECT_TRUE(log.Contains("Error: SendCommandData failed - no data ptr"));
  BYTE byte = 0;
  packet.data = &byte;
  packet.size = 0;
  EXPECT_FALSE(client_.SendCommandData(&packet, kChunkStreamMedia, kRtmpAmf0Data));
  EXPECT_TRUE(log.Contains("Error: SendCommandData failed - no data size"));

  // A complete AMF0 string: marker 2, the length 1 in two bytes, and the character x.
  MediaPacketPtr data = PacketFromBytes({0x02, 0x00, 0x01, 'x'}, 500, 500);
  EXPECT_TRUE(client_.SendCommandData(data.get(), kChunkStreamMedia, kRtmpAmf0Data));
  // Channel 4 is the media chunk stream, type 18 is AMF0 data, and the time is the one given to
  // the packet.
  EXPECT_TRUE(log.Contains("SendCommandData: channel: 4  type 18  time 500"));
}

TEST_F(PublishedClient, TrackMetadataFromTheFormats) {
  PublishUnbuffered();
  BS::TrackFormat none;
  // With neither a video nor an audio track there is nothing to describe, so no message goes out
  // and the sent flag stays off.
  client_.SendTrackMetadata(none, none, false, true);
  EXPECT_FALSE(client_.IsMetadataSent());

  BS::TrackFormat video;
  video.kind = BS::kTrackVideo;
  video.bitrate = 2000000;
  video.video.width = 640;
  video.video.height = 360;
  video.video.frame_rate = 25;
  // The fields named for MPEG-2 carry the H.264 values here: profile 77 is Main, and level 30
  // means 3.0.
  video.video.mpeg2_profile = 77;
  video.video.mpeg2_level = 30;
  BS::TrackFormat audio;
  audio.kind = BS::kTrackAudio;
  audio.bitrate = 128000;
  audio.audio.sample_rate = 48000;
  audio.audio.channels = 2;
  audio.codec_private[0] = 0x11;  // AudioSpecificConfig of AAC LC
  // Together the bytes 0x11 0x90 hold object type 2 in five bits, rate index 3 for 48000 Hz in
  // four bits, and 2 channels in four bits.
  audio.codec_private[1] = 0x90;
  audio.codec_private_size = 2;
  // Must win over the track's own bitrate of 2000000, so the metadata is expected to show 1500.
  client_.SetVideoDataRateOverride(1500000);
  client_.SendTrackMetadata(video, audio, false, true);
  EXPECT_TRUE(client_.IsMetadataSent());
  // With true as third argument the empty metadata is sent, even though both formats are unset.
  client_.SendTrackMetadata(none, none, true, false);
  ASSERT_TRUE(WaitForAfter(2));

  StreamMetadata expected;
  expected.width = 640;
  expected.height = 360;
  expected.frameRate = 25;
  expected.videoCodec = kVideoCodecAvc;
  // Data rates in the metadata are in kilobits per second, so 1500000 becomes 1500 and the audio's
  // 128000 becomes 128.
  expected.videoDataRate = 1500;
  expected.avcProfile = 77;
  expected.avcLevel = 30;
  expected.audioCodec = kAudioCodecAac;
  expected.audioSampleRate = 48000;
  expected.audioDataRate = 128;
  expected.audioChannels = 2;
  expected.aacObjectType = 2;
  const std::vector<RtmpMessage> messages = After();
  // Two messages, not three: the first call with the unset formats left no trace on the wire.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].header.type, kRtmpAmf0Data);
  EXPECT_EQ(messages[0].header.chunkStreamId, kChunkStreamMedia);
  EXPECT_EQ(ToHex(messages[0].payload), ToHex(PacketBytes(BuildMetadata(expected))));
  EXPECT_EQ(ToHex(messages[1].payload), ToHex(PacketBytes(BuildEmptyMetadata())));
}

class FCCommandsTest : public PublishedClient {
 protected:
  // The hook is set in the constructor because SetUp, which hands the script to the server, runs
  // after it.
  FCCommandsTest() {
    script_.otherCommand = [](RtmpServerConnection& connection, const ServerCommand& command) {
      AmfWriter writer;
      if (command.name == "FCUnpublish") writer.WriteUInt8(0);  // AMF3 command: a leading byte
      writer.WriteString(command.name == "FCUnpublish" ? "onFCUnpublish" : "onFCPublish");
      writer.WriteNumber(0);
      writer.WriteNull();
      // The answer to FCUnpublish goes out as an AMF3 command and any other as AMF0. This
      // difference in type is what the test below relies on.
      connection.SendMessage(kChunkStreamCommand, command.name == "FCUnpublish" ? kRtmpAmf3Command : kRtmpAmf0Command,
                             0, writer.Bytes());
    };
  }
};

TEST_F(FCCommandsTest, OnlyStatusOrAmf3AnswersEndTheWait) {
  Publish();
  EXPECT_TRUE(client_.FCUnpublishAndWait(6, 1500));
  // The server does answer this command, so false shows that the wait passes over an answer of the
  // wrong type and runs out.
  EXPECT_FALSE(client_.FCPublishAndWait(2));  // AMF0 onFCPublish does not count
  const std::vector<SeenCommand> commands = Commands(After());
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].name, "FCUnpublish");
  EXPECT_EQ(commands[0].transactionId, 6);
  // The command itself has to carry the whole stream name, as the server needs it to know which
  // stream ends; only the log masks it.
  EXPECT_TRUE(Contains(commands[0].message.payload, "cam1secretkey"));
}

}  // namespace
}  // namespace rtmptest
