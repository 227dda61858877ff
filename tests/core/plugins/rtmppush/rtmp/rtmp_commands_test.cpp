// Golden bodies of the commands, data messages and control payloads the client sends.
#include <gtest/gtest.h>

#include "core/plugins/rtmppush/rtmp/rtmp_commands.h"
#include "core/plugins/rtmppush/rtmp/rtmp_metadata.h"
#include "rtmp_test_support.h"

namespace {

using rtmptest::AmfName;
using rtmptest::AmfNumber;
using rtmptest::AmfString;
using rtmptest::Bytes;
using rtmptest::H;
using rtmptest::PacketBytes;
using rtmptest::ToHex;

const char* const kFlashVersion = "FMLE/3.0 (compatible; FMSc/1.0)";

std::vector<BYTE> ConnectBody(const std::string& app, bool withType, const std::string& tcUrl) {
  std::vector<BYTE> body = Bytes({AmfString("connect"), AmfNumber(1), H("03"), AmfName("app"), AmfString(app)});
  if (withType) {
    const auto type = Bytes({AmfName("type"), AmfString("nonprivate")});
    body.insert(body.end(), type.begin(), type.end());
  }
  const auto rest = Bytes({AmfName("flashVer"), AmfString(kFlashVersion), AmfName("tcUrl"), AmfString(tcUrl),
                           H("000009")});
  body.insert(body.end(), rest.begin(), rest.end());
  return body;
}

TEST(BuildConnect, PublisherPropertiesInTheirOrder) {
  ConnectCommand command{"example.org", "live", "", false, kFlashVersion, ""};
  EXPECT_EQ(ToHex(PacketBytes(BuildConnect(command))),
            ToHex(ConnectBody("live", false, "rtmp://example.org/live")));

  command.tunnelled = true;
  EXPECT_EQ(ToHex(PacketBytes(BuildConnect(command))),
            ToHex(ConnectBody("live", false, "rtmpt://example.org/live")));
}

TEST(BuildConnect, AQueryJoinsTheApplicationAndAddsTheType) {
  ConnectCommand command{"h", "live", "authmod=adobe&user=u", false, kFlashVersion, ""};
  EXPECT_EQ(ToHex(PacketBytes(BuildConnect(command))),
            ToHex(ConnectBody("live?authmod=adobe&user=u", true, "rtmp://h/live?authmod=adobe&user=u")));

  command.application = "live?x=1";
  EXPECT_EQ(ToHex(PacketBytes(BuildConnect(command))),
            ToHex(ConnectBody("live?x=1&authmod=adobe&user=u", true, "rtmp://h/live?x=1&authmod=adobe&user=u")));
}

TEST(BuildConnect, JsonArgumentsFollowTheCommandObject) {
  ConnectCommand command{"h", "live", "", false, kFlashVersion, R"({"n": 5, "s": "v", "a": [1]})"};
  std::vector<BYTE> expected = ConnectBody("live", false, "rtmp://h/live");
  const auto arguments = Bytes({H("03"), AmfName("a"), H("05"), AmfName("n"), AmfNumber(5), AmfName("s"),
                                AmfString("v"), H("000009")});
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(ToHex(PacketBytes(BuildConnect(command))), ToHex(expected));

  command.connectArgumentsJson = "{}";
  EXPECT_EQ(ToHex(PacketBytes(BuildConnect(command))), ToHex(ConnectBody("live", false, "rtmp://h/live")));
}

TEST(BuildConnect, LongTextsAreCarriedWholeUpToTheAmf0Limit) {
  const std::string application(5000, 'a');  // beyond the old 4096-byte body
  ConnectCommand command{"h", application, "", false, kFlashVersion, ""};
  EXPECT_EQ(ToHex(PacketBytes(BuildConnect(command))), ToHex(ConnectBody(application, false, "rtmp://h/" + application)));

  rtmptest::LogCapture log;
  command.application = std::string(70000, 'a');
  EXPECT_EQ(BuildConnect(command), nullptr);
  EXPECT_TRUE(log.Contains("Error: connect not built: a text is too long for AMF"));
}

TEST(StreamCommands, GoldenBodies) {
  struct Case {
    const char* name;
    MediaPacketPtr packet;
    std::vector<BYTE> expected;
  };
  Case cases[] = {
      {"createStream", BuildCreateStream(3), Bytes({AmfString("createStream"), AmfNumber(3), H("05")})},
      {"releaseStream", BuildReleaseStream(1, "key"),
       Bytes({AmfString("releaseStream"), AmfNumber(1), H("05"), AmfString("key")})},
      {"FCPublish", BuildFCPublish(2, "key"), Bytes({AmfString("FCPublish"), AmfNumber(2), H("05"), AmfString("key")})},
      {"FCUnpublish", BuildFCUnpublish(6, "key"),
       Bytes({AmfString("FCUnpublish"), AmfNumber(6), H("05"), AmfString("key")})},
      {"publish live", BuildPublish(4, "key", kPublishLive),
       Bytes({AmfString("publish"), AmfNumber(4), H("05"), AmfString("key"), AmfString("live")})},
      {"publish record", BuildPublish(5, "key", kPublishRecord),
       Bytes({AmfString("publish"), AmfNumber(5), H("05"), AmfString("key"), AmfString("record")})},
      {"publish append", BuildPublish(5, "key", kPublishAppend),
       Bytes({AmfString("publish"), AmfNumber(5), H("05"), AmfString("key"), AmfString("append")})},
      {"publish mode 3", BuildPublish(4, "key", 3),
       Bytes({AmfString("publish"), AmfNumber(4), H("05"), AmfString("key"), AmfString("live")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.packet, nullptr);
    EXPECT_EQ(c.packet->dts, 0);
    EXPECT_EQ(ToHex(PacketBytes(c.packet)), ToHex(c.expected));
  }
}

TEST(ControlPayloads, GoldenBodies) {
  EXPECT_EQ(ToHex(PacketBytes(BuildSetChunkSize(256))), "00 00 01 00");
  EXPECT_EQ(ToHex(PacketBytes(BuildAcknowledgement(0x01020304))), "01 02 03 04");
  EXPECT_EQ(ToHex(PacketBytes(BuildWindowAckSize(2500000))), "00 26 25 a0");
  EXPECT_EQ(ToHex(PacketBytes(BuildSetPeerBandwidth(2500000))), "00 26 25 a0 02");
  EXPECT_EQ(ToHex(PacketBytes(BuildPingResponse(0xA0B0C0D0))), "00 07 a0 b0 c0 d0");
}

std::vector<BYTE> NumberProperty(const char* name, double value) { return Bytes({AmfName(name), AmfNumber(value)}); }
std::vector<BYTE> BooleanProperty(const char* name, bool value) {
  return Bytes({AmfName(name), H(value ? "01 01" : "01 00")});
}
std::vector<BYTE> StringProperty(const char* name, const char* value) {
  return Bytes({AmfName(name), AmfString(value)});
}
std::vector<BYTE> Join(std::initializer_list<std::vector<BYTE>> parts) {
  std::vector<BYTE> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(BuildMetadata, VideoAndAudioWithOddSizeClippingInPropertyOrder) {
  StreamMetadata metadata;
  metadata.width = 1279;
  metadata.height = 719;
  metadata.frameRate = 25;
  metadata.videoCodec = kVideoCodecAvc;
  metadata.videoDataRate = 2000;
  metadata.avcProfile = 100;
  metadata.avcLevel = 31;
  metadata.audioCodec = kAudioCodecAac;
  metadata.audioSampleRate = 48000;
  metadata.audioDataRate = 128;
  metadata.audioChannels = 2;
  metadata.aacObjectType = 2;
  const std::vector<BYTE> expected = Join({
      Bytes({AmfString("@setDataFrame"), AmfString("onMetaData"), H("08 00000016")}),  // 2 + 6 + 2 + 4 + 7 + 1 = 22
      BooleanProperty("hasVideo", true),
      NumberProperty("width", 1280),
      NumberProperty("height", 720),
      NumberProperty("framerate", 25),
      StringProperty("videocodecid", "avc1"),
      NumberProperty("videodatarate", 2000),
      BooleanProperty("videoonly", false),
      NumberProperty("avcprofile", 100),
      NumberProperty("avclevel", 31),
      NumberProperty("clipleft", 0),
      NumberProperty("cliptop", 0),
      NumberProperty("clipright", 1),
      NumberProperty("clipbottom", 1),
      BooleanProperty("hasAudio", true),
      StringProperty("audiocodecid", "mp4a"),
      NumberProperty("audiosamplerate", 48000),
      NumberProperty("audiodatarate", 128),
      NumberProperty("audiochannels", 2),
      BooleanProperty("stereo", true),
      NumberProperty("audiosamplesize", 16),
      BooleanProperty("audioonly", false),
      NumberProperty("aacaot", 1),
      Bytes({H("000009")}),
  });
  EXPECT_EQ(ToHex(PacketBytes(BuildMetadata(metadata))), ToHex(expected));
}

TEST(BuildMetadata, AudioOnly) {
  StreamMetadata metadata;
  metadata.audioCodec = kAudioCodecAac;
  metadata.audioSampleRate = 44100;
  metadata.audioDataRate = 96;
  metadata.audioChannels = 1;
  const std::vector<BYTE> expected = Join({
      Bytes({AmfString("@setDataFrame"), AmfString("onMetaData"), H("08 00000009")}),
      BooleanProperty("hasVideo", false),
      BooleanProperty("hasAudio", true),
      StringProperty("audiocodecid", "mp4a"),
      NumberProperty("audiosamplerate", 44100),
      NumberProperty("audiodatarate", 96),
      NumberProperty("audiochannels", 1),
      BooleanProperty("stereo", false),
      NumberProperty("audiosamplesize", 16),
      BooleanProperty("audioonly", true),
      Bytes({H("000009")}),
  });
  EXPECT_EQ(ToHex(PacketBytes(BuildMetadata(metadata))), ToHex(expected));
}

TEST(BuildMetadata, EmptyMetadata) {
  EXPECT_EQ(ToHex(PacketBytes(BuildEmptyMetadata())),
            ToHex(Bytes({AmfString("@setDataFrame"), AmfString("onMetaData"), H("08 00000000 000009")})));
}

TEST(BuildTimecode, DateOnlyAfter1980) {
  EXPECT_EQ(ToHex(PacketBytes(BuildTimecode(3725, 250000))),
            ToHex(Bytes({AmfString("onFI"), H("08 00000001"), AmfName("st"), AmfString("01:02:05.250"),
                         H("000009")})));
  // 2021-03-04 05:06:07 UTC.
  EXPECT_EQ(ToHex(PacketBytes(BuildTimecode(1614834367, 9000))),
            ToHex(Bytes({AmfString("onFI"), H("08 00000002"), AmfName("sd"), AmfString("04-03-2021"), AmfName("st"),
                         AmfString("05:06:07.009"), H("000009")})));
}

}  // namespace
