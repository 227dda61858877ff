// The host's data and command messages while publishing: data messages and
// commands with AMF3 arguments reach the server as sent (a scripted server
// keeps every message; nginx's recordings hold no data messages), what RTMP
// cannot carry is refused, and a publication to nginx goes on undisturbed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "../rtmp/rtmp_test_support.h"
#include "core/plugins/rtmppush/sink/name_value_list.h"
#include "sink_test_support.h"
#include "support/scripted_rtmp_server.h"

namespace sinktest {
namespace {

using rtmptest::AmfName;
using rtmptest::AmfNumber;
using rtmptest::AmfString;
using rtmptest::Bytes;
using rtmptest::H;
using rtmptest::ToHex;

// The payloads of the messages of one type and chunk stream on the publishing stream, in order.
std::vector<std::string> OnStream(const orvatest::ScriptedRtmpServer& server, int type, int chunkStreamId) {
  std::vector<std::string> seen;
  for (const RtmpMessage& message : orvatest::MessagesOfType(server.Received(), type)) {
    if (message.header.streamId == 1 && message.header.chunkStreamId == chunkStreamId) {
      seen.push_back(ToHex(message.payload));
    }
  }
  return seen;
}

// The host's pairs of every value type.
struct Pairs {
  const wchar_t* wide = L"camera one";
  BYTE on = 1;
  LONG count = -42;
  double seconds = 1.5;
  const char* narrow = "n8";
  std::wstring tooLong = std::wstring(70000, L'x');
  MetadataValue title{L"title", wide, kMetadataWideText};
  MetadataValue live{L"live", &on, kMetadataBoolean};
  MetadataValue number{L"count", &count, kMetadataInteger};
  MetadataValue time{L"time", &seconds, kMetadataDouble};
  MetadataValue code{L"code", narrow, kMetadataNarrowText};
  MetadataValue oversized{L"big", tooLong.c_str(), kMetadataWideText};
  MetadataValue badType{L"x", &count, 300};
  const MetadataValue* cue[2] = {&title, &time};
  const MetadataValue* record[5] = {&title, &live, &number, &time, &code};
  const MetadataValue* oversizedRecord[2] = {&title, &oversized};
  const MetadataValue* badRecord[2] = {&title, &badType};
};

// Sends every kind of data message and the refused ones, checking the answers.
void SendDataMessages(CRTMPSink& sink, const Pairs& pairs) {
  EXPECT_EQ(sink.SendKeyValuePairs("onCuePoint", pairs.cue, 2, true), S_OK);
  EXPECT_EQ(sink.SendKeyValuePairs("onCustom", pairs.record, 5, false), S_OK);
  EXPECT_EQ(sink.SendInvokeString(L"onText", L"{\"msg\": \"hello\", \"n\": 7}", L"a note", true), S_OK);
  // Refused whole: a text beyond an AMF0 string, JSON that does not parse, a type without an encoding.
  EXPECT_EQ(sink.SendKeyValuePairs("onTooBig", pairs.oversizedRecord, 2, true), E_INVALIDARG);
  EXPECT_EQ(sink.SendInvokeString(L"onBroken", L"{\"a\": ", L"", true), E_INVALIDARG);
  EXPECT_EQ(sink.SendKeyValuePairs("onBad", pairs.badRecord, 2, true), E_INVALIDARG);
  EXPECT_EQ(sink.ClearMetadata(), S_OK);
}

class SinkMessagesTest : public ::testing::Test {
 protected:
  CRTMPSink sink_;
};

TEST_F(SinkMessagesTest, DataMessagesArriveWithTheirNamesTypesAndValues) {
  orvatest::ScriptedRtmpServer server(orvatest::ServePublishing());
  OpenWithBothTracks(sink_, PublishSettings(server.Port()));
  const Pairs pairs;
  SendDataMessages(sink_, pairs);
  const std::vector<std::string> expected{
      ToHex(Bytes({AmfString("onCuePoint"), H("08 00000002"), AmfName("title"), AmfString("camera one"),
                   AmfName("time"), AmfNumber(1.5), H("00 00 09")})),
      ToHex(Bytes({AmfString("@setDataFrame"), AmfString("onCustom"), H("08 00000005"), AmfName("title"),
                   AmfString("camera one"), AmfName("live"), H("01 01"), AmfName("count"), AmfNumber(-42),
                   AmfName("time"), AmfNumber(1.5), AmfName("code"), AmfString("n8"), H("00 00 09")})),
      ToHex(Bytes({AmfString("onText"), H("08 00000000"), AmfName("msg"), AmfString("hello"), AmfName("n"),
                   AmfNumber(7), H("00 00 09")})),
      ToHex(Bytes({AmfString("@clearDataFrame")}))};
  // The client's own "onMetaData" comes first.
  auto hostData = [&] {
    std::vector<std::string> data = OnStream(server, kRtmpAmf0Data, kChunkStreamMedia);
    std::erase_if(data, [](const std::string& hex) { return hex.find("6f 6e 4d 65 74 61 44 61 74 61") != std::string::npos; });
    return data;
  };
  EXPECT_TRUE(WaitUntil([&] { return hostData().size() >= expected.size(); }));
  EXPECT_EQ(hostData(), expected);
  sink_.Close();
}

TEST_F(SinkMessagesTest, CommandsReachTheServerWithTheirAmf3Arguments) {
  orvatest::ScriptedRtmpServer server(orvatest::ServePublishing());
  OpenWithBothTracks(sink_, PublishSettings(server.Port()));
  CNameValueList* inner = CNameValueList::Create();
  ASSERT_EQ(inner->Add(L"k", CComVariant(L"v")), S_OK);
  CNameValueList* arguments = CNameValueList::Create();
  ASSERT_EQ(arguments->Add(L"text", CComVariant(L"hi")), S_OK);
  ASSERT_EQ(arguments->Add(L"flag", CComVariant(true)), S_OK);
  ASSERT_EQ(arguments->Add(L"object", CComVariant(static_cast<IUnknown*>(static_cast<INameValueList*>(inner)))), S_OK);
  CComVariant argumentsVariant(static_cast<IUnknown*>(static_cast<INameValueList*>(arguments)));
  inner->Release();
  arguments->Release();
  EXPECT_EQ(sink_.SendRTMPCommand(L"say", &argumentsVariant), S_OK);
  const CComVariant text(L"ignored");
  EXPECT_EQ(sink_.SendRTMPCommand(L"plain", &text), S_OK);
  // 17 MB of text cannot travel in one message: refused, nothing sent.
  CNameValueList* huge = CNameValueList::Create();
  ASSERT_EQ(huge->Add(L"text", CComVariant(std::wstring(17 << 20, L'x'))), S_OK);
  CComVariant hugeVariant(static_cast<IUnknown*>(static_cast<INameValueList*>(huge)));
  huge->Release();
  EXPECT_EQ(sink_.SendRTMPCommand(L"huge", &hugeVariant), E_INVALIDARG);
  EXPECT_EQ(sink_.SendRTMPCommand(nullptr, &text), E_FAIL);
  EXPECT_EQ(sink_.SendRTMPCommand(L"last", nullptr), S_OK);

  const std::vector<std::string> expected{
      ToHex(Bytes({AmfString("say"), AmfNumber(0), H("05"), H("11 06 05 6869"), H("11 03"),
                   H("11 0A 0B 01 03 6b 06 03 76 01")})),
      ToHex(Bytes({AmfString("plain"), AmfNumber(0), H("05")})),
      ToHex(Bytes({AmfString("last"), AmfNumber(0), H("05")}))};
  EXPECT_TRUE(WaitUntil([&] { return OnStream(server, kRtmpAmf0Command, kChunkStreamCommand).size() >= expected.size(); }));
  EXPECT_EQ(OnStream(server, kRtmpAmf0Command, kChunkStreamCommand), expected);
  sink_.Close();
}

// nginx takes the messages (and the refusals) in the middle of a
// publication and records every frame: the stream is not disturbed.
TEST_F(SinkMessagesTest, MessagesLeaveThePublicationIntact) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const Clip& clip = TestClip(2);
  OpenWithBothTracks(sink_, PublishSettings(nginx.Port()));
  Feeder feeder(sink_, clip, 1, true);
  ASSERT_TRUE(WaitUntil([&] { return sink_.GetQueuedCount(kVideoTrack) > 0 || feeder.Done(); }));
  const Pairs pairs;
  SendDataMessages(sink_, pairs);
  const CComVariant none;
  EXPECT_EQ(sink_.SendRTMPCommand(L"say", &none), S_OK);
  feeder.Join();
  EXPECT_TRUE(
      WaitUntil([&] { return sink_.GetQueuedCount(kVideoTrack) == 0 && sink_.GetQueuedCount(kAudioTrack) == 0; }));
  sink_.Flush(true, true);
  sink_.Close();
  nginx.Stop();
  const Recording recording = Probe(nginx.Recording("test", 1));
  EXPECT_EQ(recording.video.frames, clip.videoFrames);
  EXPECT_EQ(recording.audio.frames, clip.audioFrames);
  EXPECT_TRUE(StrictlyIncreasing(recording.video.dtsMs));
}

}  // namespace
}  // namespace sinktest
