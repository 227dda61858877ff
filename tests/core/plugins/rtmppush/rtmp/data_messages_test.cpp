// The bodies of the host's data and command messages: golden bytes, and
// bodies RTMP cannot carry refused whole.
#include <gtest/gtest.h>

#include <string>

#include <json/value.h>

#include "core/plugins/rtmppush/rtmp/amf_json.h"
#include "core/plugins/rtmppush/rtmp/data_messages.h"
#include "rtmp_test_support.h"

namespace {

using rtmptest::AmfName;
using rtmptest::AmfNumber;
using rtmptest::AmfString;
using rtmptest::Bytes;
using rtmptest::H;
using rtmptest::ToHex;

// Pairs keep the order of the vector. The array starts with 08 and the pair count, 3 here, and
// ends with 00 00 09. The last argument decides the prefix: true sends the name first, false puts
// @setDataFrame before it.
TEST(DataMessages, KeyValueRecordHoldsEveryPairInOrder) {
  const std::vector<RecordPair> pairs{{"title", std::string("cam")}, {"live", true}, {"t", 2.5}};
  const auto body = BuildKeyValueRecord("onCuePoint", pairs, true);
  ASSERT_TRUE(body);
  EXPECT_EQ(ToHex(*body), ToHex(Bytes({AmfString("onCuePoint"), H("08 00000003"), AmfName("title"), AmfString("cam"),
                                       AmfName("live"), H("01 01"), AmfName("t"), AmfNumber(2.5), H("00 00 09")})));
  const auto prefixed = BuildKeyValueRecord("onMetaData", {{"a", 1.0}}, false);
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(ToHex(*prefixed), ToHex(Bytes({AmfString("@setDataFrame"), AmfString("onMetaData"), H("08 00000001"),
                                          AmfName("a"), AmfNumber(1.0), H("00 00 09")})));
}

// Far beyond the old fixed 4096-byte block, everything is carried.
TEST(DataMessages, LargeRecordsGrowInsteadOfBeingCut) {
  std::vector<RecordPair> pairs;
  for (int index = 0; index < 500; ++index) pairs.push_back({"key" + std::to_string(index), std::string(40, 'v')});
  const auto body = BuildKeyValueRecord("big", pairs, false);
  ASSERT_TRUE(body);
  // Each pair takes at least 2 + 4 bytes for its name and 3 + 40 for its text, 49 in all, so 45
  // per pair is a safe lower bound.
  EXPECT_GT(body->size(), 500u * 45);
  EXPECT_EQ(ToHex({body->end() - 3, body->end()}), "00 00 09");
}

// An AMF0 string has a 16-bit length, so 65535 bytes fit and 65536 do not. The limit holds for
// values and for the record name, and the builder returns no body instead of a shortened one.
TEST(DataMessages, RecordsRtmpCannotCarryAreRefused) {
  EXPECT_FALSE(BuildKeyValueRecord("n", {{"text", std::string(65536, 'x')}}, false));
  EXPECT_FALSE(BuildKeyValueRecord(std::string(65536, 'n'), {{"a", 1.0}}, false));
  EXPECT_TRUE(BuildKeyValueRecord("n", {{"text", std::string(65535, 'x')}}, false));
  Json::Value members;
  ASSERT_TRUE(ParseJsonText("{\"long\": \"" + std::string(70000, 'x') + "\"}", &members));
  EXPECT_FALSE(BuildJsonRecord("n", members, false));
}

// JsonCpp keeps members sorted by name, so "a" comes out before "b" although the text has them the
// other way round. The count stays 0 despite two members; the end marker closes the list.
TEST(DataMessages, JsonRecordCarriesTheMembersBehindAnEmptyEcmaArray) {
  Json::Value members;
  ASSERT_TRUE(ParseJsonText("{\"b\": true, \"a\": \"x\" /* comment */}", &members));
  const auto body = BuildJsonRecord("onText", members, false);
  ASSERT_TRUE(body);
  EXPECT_EQ(ToHex(*body), ToHex(Bytes({AmfString("@setDataFrame"), AmfString("onText"), H("08 00000000"), AmfName("a"),
                                       AmfString("x"), AmfName("b"), H("01 01"), H("00 00 09")})));
  // A name of 8170 characters fits now.
  EXPECT_TRUE(BuildJsonRecord(std::string(8170, 'n'), members, false));
}

// A command head is the name, transaction id 0 and an AMF null, the byte 05.
TEST(DataMessages, ClearDataFrameAndCommandHead) {
  EXPECT_EQ(ToHex(BuildClearDataFrame()), ToHex(Bytes({AmfString("@clearDataFrame")})));
  AmfWriter writer;
  WriteCommandHead(writer, "say");
  EXPECT_EQ(ToHex(writer.Bytes()), ToHex(Bytes({AmfString("say"), AmfNumber(0), H("05")})));
}

}  // namespace
