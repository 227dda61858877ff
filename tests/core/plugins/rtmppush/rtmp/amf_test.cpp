// AMF0 and AMF3 encodings, the bounded readers and the JSON conversions.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include <json/value.h>

#include "core/plugins/rtmppush/rtmp/amf_json.h"
#include "core/plugins/rtmppush/rtmp/amf_reader.h"
#include "core/plugins/rtmppush/rtmp/amf_writer.h"
#include "rtmp_test_support.h"

namespace {

using rtmptest::AmfName;
using rtmptest::AmfNumber;
using rtmptest::AmfString;
using rtmptest::Bytes;
using rtmptest::H;
using rtmptest::T;
using rtmptest::ToHex;

TEST(AmfWriter, WritesTheAmf0Encodings) {
  // One call per encoding, joined in a single buffer; the sequence is not a well-formed message,
  // because the writer does not check nesting.
  AmfWriter writer;
  writer.WriteNumber(1.0);
  writer.WriteBoolean(true);
  writer.WriteBoolean(false);
  writer.WriteString("ab");
  writer.WriteObjectStart();
  writer.WritePropertyName("k");
  writer.WriteNull();
  writer.WriteMarker(kAmf0Undefined);
  writer.WriteEcmaArrayStart(0x01020304);
  writer.WriteObjectEnd();
  // A property name has a 16-bit length but no type marker, unlike the string before it. The
  // object end is an empty name followed by marker 09.
  EXPECT_EQ(ToHex(writer.Bytes()), ToHex(Bytes({H("00 3ff0000000000000"), H("01 01"), H("01 00"), H("02 0002 6162"),
                                                 H("03"), H("0001 6b"), H("05"), H("06"), H("08 01020304"),
                                                 H("00 00 09")})));
  EXPECT_FALSE(writer.Failed());
}

TEST(AmfWriter, WritesTheAmf3Encodings) {
  struct IntegerCase {
    std::int32_t value;
    const char* bytes;
  };
  // The values sit on both sides of each length step. An AMF3 integer holds 7 bits per byte, with
  // the top bit meaning that more follow, and 8 bits in a fourth byte: 128 is 81 00. Negative
  // values are stored in 29-bit two's complement, so they always take four bytes.
  const IntegerCase integers[] = {
      {0, "00"},          {127, "7f"},           {128, "81 00"},           {0x3FFF, "ff 7f"},
      {0x4000, "81 80 00"}, {0x1FFFFF, "ff ff 7f"}, {0x200000, "80 c0 80 00"}, {kAmf3IntegerMax, "bf ff ff ff"},
      {-1, "ff ff ff ff"},  {kAmf3IntegerMin, "c0 80 80 00"},
  };
  for (const IntegerCase& c : integers) {
    SCOPED_TRACE(c.value);
    AmfWriter writer;
    EXPECT_TRUE(writer.WriteAmf3Integer(c.value, false, false));
    EXPECT_EQ(ToHex(writer.Bytes()), ToHex(Bytes({H(c.bytes)})));
  }

  AmfWriter writer;
  writer.WriteAmf3Boolean(true, true);
  writer.WriteAmf3Boolean(false, false);
  EXPECT_TRUE(writer.WriteAmf3Integer(5, true, true));
  writer.WriteAmf3String("hi", true);
  writer.WriteAmf3StringBody("k");
  writer.WriteAmf3ObjectStart(2, true);
  // The leading 11 switches from AMF0 to AMF3 and appears only where the flags ask for it. String
  // lengths are shifted left by one with the low bit set for inline text, so "hi" has length byte
  // 05.
  EXPECT_EQ(ToHex(writer.Bytes()),
            ToHex(Bytes({H("11 03"), H("02"), H("11 04 05"), H("11 06 05 6869"), H("03 6b"), H("11 0a 0b 01")})));
}

TEST(AmfWriter, RefusesValuesAmfCannotCarry) {
  AmfWriter writer;
  // AMF3 integers end at 28 bits plus sign. A refused integer returns false and writes nothing,
  // but it does not put the writer in the failed state, so the caller can still choose another
  // encoding.
  EXPECT_FALSE(writer.WriteAmf3Integer(kAmf3IntegerMax + 1, true, true));
  EXPECT_FALSE(writer.WriteAmf3Integer(kAmf3IntegerMin - 1, true, true));
  EXPECT_EQ(writer.Size(), 0u);
  EXPECT_FALSE(writer.Failed());

  writer.WriteString(std::string(65535, 'x'));
  EXPECT_FALSE(writer.Failed());
  EXPECT_EQ(writer.Size(), 3u + 65535u);
  // 65536 no longer fits the 16-bit length. Here the writer does become failed, and the size shows
  // that not even the marker was written.
  writer.WriteString(std::string(65536, 'x'));
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.Size(), 3u + 65535u);
}

TEST(AmfWriter, Amf3StringsAreNeverCut) {
  AmfWriter writer;
  const std::string text(0x100000, 'y');  // beyond the 0xFFFFF the old writer cut at
  writer.WriteAmf3String(text, false);
  ASSERT_EQ(writer.Size(), 1u + 4u + text.size());
  EXPECT_EQ(ToHex({writer.Bytes().begin(), writer.Bytes().begin() + 5}), "06 80 c0 80 01");  // U29 of 0x200001
}

TEST(AmfReader, ReadsNumbersStringsAndValuesAsText) {
  const std::vector<BYTE> bytes =
      Bytes({AmfNumber(3.9), AmfNumber(-2.5), AmfString("NetStream"), H("01 01"), AmfNumber(42), H("05 03")});
  AmfReader reader(bytes.data(), bytes.size());
  // The fraction is cut toward zero, so -2.5 gives -2 and not -3.
  EXPECT_EQ(reader.ReadNumber(), 3);
  EXPECT_EQ(reader.ReadNumber(), -2);
  EXPECT_EQ(reader.ReadString(), "NetStream");
  EXPECT_EQ(reader.ReadValueAsText(), "");  // a boolean is skipped
  EXPECT_EQ(reader.ReadValueAsText(), "42");
  // The result tells the two apart, false for null and true for an object start; both markers are
  // consumed, as the empty remainder shows.
  EXPECT_FALSE(reader.SkipNullOrObjectStart());
  EXPECT_TRUE(reader.SkipNullOrObjectStart());
  EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(AmfReader, ReadsStringsLongerThan255BytesWhole) {
  const std::string text(300, 'z');
  const std::vector<BYTE> bytes = Bytes({AmfString(text), H("05")});
  AmfReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(reader.ReadString(), text);
  // One marker, two length bytes and 300 characters; the null after them stays unread. A length
  // taken from one byte only would give 44, the low byte of 300.
  EXPECT_EQ(reader.Position(), 303u);
}

TEST(AmfReader, NeverReadsPastTheMessageAndLeavesThePositionOnFailure) {
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  const Case cases[] = {
      {"number cut short", Bytes({H("00 3ff00000")})},
      {"string longer than the message", Bytes({H("02 0010"), T("short")})},
      {"string length cut short", Bytes({H("02 00")})},
      {"wrong marker", Bytes({H("05")})},
      {"empty", {}},
  };
  // All three reads use the same reader, so each one also proves that the failed read before it
  // moved nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AmfReader reader(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(reader.ReadNumber());
    EXPECT_FALSE(reader.ReadString());
    EXPECT_FALSE(reader.ReadValueAsText());
    EXPECT_EQ(reader.Position(), 0u);
  }
  // The marker is there but its value is not, so the read must give the marker back too.
  const std::vector<BYTE> shortBoolean = Bytes({H("01")});
  AmfReader reader(shortBoolean.data(), shortBoolean.size());
  EXPECT_FALSE(reader.ReadValueAsText());
  EXPECT_FALSE(reader.ReadUInt16());
  EXPECT_FALSE(reader.Skip(2));
  EXPECT_EQ(reader.Position(), 0u);
}

TEST(AmfReader, NumbersOutsideTheIntegerRangeDoNotOverflow) {
  // Converting a double outside the integer's range is undefined in C++, so the reader has to
  // clamp to the nearest limit and turn NaN into 0 first.
  const std::vector<BYTE> bytes = Bytes({AmfNumber(std::numeric_limits<double>::quiet_NaN()), AmfNumber(1e300),
                                         AmfNumber(-1e300), AmfNumber(-std::numeric_limits<double>::infinity())});
  AmfReader reader(bytes.data(), bytes.size());
  EXPECT_EQ(reader.ReadNumber(), 0);
  EXPECT_EQ(reader.ReadNumber(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(reader.ReadNumber(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(reader.ReadNumber(), std::numeric_limits<std::int64_t>::min());
}

TEST(AppendJsonProperties, WritesMembersAndNestsTwoLevels) {
  Json::Value root;
  // An empty name would start the AMF0 end marker, so writing the nameless member could end the
  // object early. Arrays keep their name but lose their elements: "a" becomes an empty ECMA array.
  ASSERT_TRUE(ParseJsonText(R"({"b": true, "n": 2, "s": "x", "z": null, "a": [1, 2],
                                 "o": {"i": 1, "deep": {"lost": 1}}, "": 5})",
                            &root));
  AmfWriter writer;
  AppendJsonProperties(writer, root, 8192, 0);
  // JsonCpp orders members by name; the nameless member is skipped; the
  // object two levels down stays empty.
  EXPECT_EQ(ToHex(writer.Bytes()),
            ToHex(Bytes({AmfName("a"), H("08 00000000 000009"), AmfName("b"), H("01 01"), AmfName("n"), AmfNumber(2),
                         AmfName("o"), H("03"), AmfName("deep"), H("03 000009"), AmfName("i"), AmfNumber(1),
                         H("000009"), AmfName("s"), AmfString("x"), AmfName("z"), H("05")})));
}

TEST(AppendJsonProperties, SkipsMembersThatDoNotFitAndKeepsLaterSmallerOnes) {
  Json::Value root;
  ASSERT_TRUE(ParseJsonText(R"({"a": "0123456789012345678901234567890123456789", "b": 1})", &root));
  AmfWriter writer;
  writer.WriteString("@setDataFrame");  // 16 bytes already in the body
  // Room: 64 - 16 - 16 = 32 bytes; "a" needs 3 + 43, "b" needs 3 + 9.
  AppendJsonProperties(writer, root, 64, 0);
  EXPECT_EQ(ToHex(writer.Bytes()), ToHex(Bytes({AmfString("@setDataFrame"), AmfName("b"), AmfNumber(1)})));

  AmfWriter tiny;
  // The limit is below the 16 bytes held back, so there is no room at all; an unsigned 15 - 16
  // would instead wrap to a huge one.
  AppendJsonProperties(tiny, root, 15, 0);
  EXPECT_EQ(tiny.Size(), 0u);
}

TEST(AppendConnectArguments, AddsAnObjectOnlyForJsonWithMembers) {
  struct Case {
    const char* json;
    std::vector<BYTE> expected;
  };
  // Only a non-empty object or array adds something. Array elements have no names, so [1, 2]
  // yields an object without members, and a nested array becomes null here rather than the empty
  // ECMA array of AppendJsonProperties.
  const Case cases[] = {
      {"{}", {}},
      {"[]", {}},
      {"7", {}},
      {"{\"x\":", {}},
      {R"({"n": 5, "s": "v", "a": [1]})",
       Bytes({H("03"), AmfName("a"), H("05"), AmfName("n"), AmfNumber(5), AmfName("s"), AmfString("v"), H("000009")})},
      {"[1, 2]", Bytes({H("03 000009")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    AmfWriter writer;
    AppendConnectArguments(writer, c.json);
    EXPECT_EQ(ToHex(writer.Bytes()), ToHex(c.expected));
  }
}

TEST(ParseJsonText, RefusesBrokenAndTooDeeplyNestedTextWithoutThrowing) {
  Json::Value root;
  EXPECT_FALSE(ParseJsonText("{\"open\": ", &root));
  // JsonCpp throws once nesting passes its stack limit; the exception has to become a false
  // result, since one that escaped would fail the test.
  EXPECT_FALSE(ParseJsonText(std::string(100000, '['), &root));
  // Comments in the text are accepted, so hand-written settings with notes still parse.
  EXPECT_TRUE(ParseJsonText("// note\n{\"a\": 1}", &root));
}

}  // namespace
