// The profile layouts without an engine: where a settings argument comes
// from, the file encodings, the value readers, the live-encoder reader's
// edge cases and the limits on hostile input.
#include "engine/config/profile_layouts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/log_capture.h"
#include "common/string_utils.h"
#include "engine/config/profile_file.h"
#include "engine/config/profile_limits.h"
#include "engine/config/profile_lines.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

using namespace engine;

// ProfileFileBytes puts the two-byte mark FF FE in front of the text, so cutting two bytes leaves
// the same UTF-16 without its mark.
std::string Utf16Bytes(const std::wstring& text, bool bom) {
  const std::string bytes = ProfileFileBytes(text);
  return bom ? bytes : bytes.substr(2);
}

// Wraps the body in a profile root and parses it. The check is an EXPECT because gtest's ASSERT
// macros need a void function; after a failed parse the record is still returned and the caller's
// checks run on it.
PluginOptions LiveEncoder(const std::string& body) {
  PluginOptions record;
  EXPECT_TRUE(ParseFmleProfileXml(Utf8ToWide("<profile>" + body + "</profile>"), record)) << body;
  return record;
}

class ProfileFilesTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so files and log lines from one test do not reach
  // the next.
  orvatest::TempDir dir_{"orva-profiles"};
  commontest::LogCapture log_{9};
};

// 2 to 259 characters whose second is not '<' name a file; the rest is the text itself.
TEST_F(ProfileFilesTest, AnArgumentNamesAFileOrIsTheText) {
  // 1 + 259 = 260 characters, one more than the longest argument taken as a file name. The
  // 259-character case beside it is still tried as a file.
  const std::wstring inline260 = L"x" + std::wstring(259, L'y');
  const struct {
    std::wstring argument;
    bool readsFile;
    std::wstring result;
  } cases[] = {
      {std::wstring(259, L'a'), true, L""},
      {inline260, false, inline260},
      {L"<profile></profile>", false, L"<profile></profile>"},
      {L"x<y/>", false, L"x<y/>"},
      {L"\r\n<?xml version=\"1.0\"?><profile/>", true, L""},
      {L"C:\\profiles\\a.xml", true, L""},
      {L"", false, L""},
      {L"x", false, L"x"},
  };
  // The text starting with a line break counts as a file name, since its second character is a
  // newline and not '<'; no such file exists, so the result is empty. "x" is too short to be a
  // name and comes back unchanged.
  for (const auto& c : cases) {
    // The log keeps growing over the cases, so each case looks only at what was added after this
    // point.
    const std::string before = log_.Text();
    EXPECT_EQ(LoadXmlText(c.argument), c.result);
    const std::string logged = log_.Text().substr(before.size());
    EXPECT_EQ(logged.find("Trying to read xml file") != std::string::npos, c.readsFile) << c.argument.size();
    // A result of fewer than two characters is reported as invalid, which covers "x" although it
    // is also returned.
    EXPECT_EQ(logged.find("Invalid / no XML") != std::string::npos, c.result.size() < 2);
  }
}

TEST_F(ProfileFilesTest, FilesAreReadAsUtf16ByTheirDeclarationElseAsUtf8) {
  // The upper-case declaration shows that letter case does not matter in finding the encoding. The
  // emoji lies above U+FFFF and so takes a surrogate pair in the file.
  const std::wstring upper = L"<?XML VERSION=\"1.0\" ENCODING=\"UTF-16\"?>\r\n<profile>\U0001F600</profile>";
  const std::string utf8 = "<profile><capture><video><device>Cámara Ñ</device></video></capture></profile>";
  // Starts with the UTF-16 mark but has no declaration. The expected text is these same bytes
  // decoded as UTF-8, so the mark alone does not select UTF-16.
  const std::string commentFirst = Utf16Bytes(L"<!-- c --><profile/>", true);
  const struct {
    const char* name;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"utf16-upper-declaration", Utf16Bytes(upper, true), upper},
      {"utf16-without-bom", Utf16Bytes(upper, false), upper},
      {"utf16-without-declaration", commentFirst, Utf8ToWide(commentFirst)},
      {"utf8-non-ascii", utf8, Utf8ToWide(utf8)},
      {"no-last-line-end", "<profile>\r\n<description>d</description>", L"<profile>\r\n<description>d</description>"},
      {"broken-utf8", "<profile>\xC3\x28\xFF</profile>", L"<profile>\xFFFD(\xFFFD</profile>"},
  };
  // In the broken UTF-8 case C3 lacks its continuation byte and becomes U+FFFD, 28 stays as '(',
  // and FF becomes a second U+FFFD: bad bytes are replaced and the rest of the file is kept.
  for (const auto& c : cases) {
    orvatest::WriteFileText(dir_ / c.name, c.bytes);
    EXPECT_EQ(ReadXmlFile((dir_ / c.name).wstring()), c.text) << c.name;
  }
}

// What is no regular profile file reads as nothing, at once (a FIFO never blocks).
TEST_F(ProfileFilesTest, UnusableFilesReadAsNothing) {
  // Nobody opens the writing end, so a plain blocking open would hang the test here instead of
  // failing it.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // One byte over the limit.
  orvatest::WriteFileText(dir_ / "large", std::string(kProfileSizeLimit + 1, ' '));
  for (const char* name : {"fifo", "large", "missing", "."}) {
    EXPECT_EQ(ReadXmlFile((dir_ / name).wstring()), L"") << name;
  }
  // Error 2 is ENOENT and comes from the "missing" entry.
  EXPECT_NE(log_.Text().find("Could not open file, following error occurred: 2"), std::string::npos);
  EXPECT_NE(log_.Text().find("is not a regular file"), std::string::npos);
}

// Byte strings here are built with an explicit length because they contain zero bytes, at which a
// plain literal would end. In the last check D83D has no low half and becomes U+FFFD, 0041 is read
// as A, and the single byte 42 is dropped. The expected literal is split so that the A is not
// taken as another hex digit.
TEST(ProfileEncodingTest, Utf16TextRoundTripsWithSurrogatePairs) {
  EXPECT_EQ(ProfileFileBytes(L"ab"), std::string("\xFF\xFE\x61\x00\x62\x00", 6));
  const std::wstring text = L"A\U0001F600\u00E9";
  // U+1F600 less 10000 is F600; its upper ten bits are 3D and its lower ten 200, giving D83D and
  // DE00, stored low byte first. With the mark that makes 2 + 2 + 4 + 2 = 10 bytes.
  EXPECT_EQ(ProfileFileBytes(text), std::string("\xFF\xFE\x41\x00\x3D\xD8\x00\xDE\xE9\x00", 10));
  EXPECT_EQ(WideFromUtf16Le(ProfileFileBytes(text).substr(2)), text);
  // A lone surrogate and an odd last byte.
  EXPECT_EQ(WideFromUtf16Le(std::string("\x3D\xD8\x41\x00\x42", 5)),
            L"\xFFFD"
            L"A");
}

TEST(ProfileValuesTest, IntegersFlagsAndListsReadLikeTheirLayouts) {
  // Blanks are ignored even inside a word, true and false become 1 and 0, and a number ends at its
  // first non-digit. "abc" still sets the option, with 0; only an empty element leaves it unset.
  const struct {
    const char* text;
    bool set;
    int value;
  } integers[] = {{" 42 ", true, 42},  {"T R u E", true, 1}, {"False", true, 0},
                  {"12abc", true, 12}, {"abc", true, 0},     {"", false, 0}};
  for (const auto& c : integers) {
    const std::string element = c.text[0] ? std::string("<CapMode>") + c.text + "</CapMode>" : "<CapMode/>";
    const IntOption mode = LiveEncoder("<capture><video>" + element + "</video></capture>").capture.video[0].sourceMode;
    EXPECT_EQ(mode.set, c.set) << c.text;
    if (c.set) {
      EXPECT_EQ(mode.value, c.value) << c.text;
    }
  }
  // Commas and semicolons both separate entries, and empty pieces add none, so ";;800" gives one
  // value and not three.
  const struct {
    const char* text;
    std::vector<int> values;
  } lists[] = {{"500,1000;1500", {500, 1000, 1500}}, {";;800", {800}}, {"", {}}};
  for (const auto& c : lists) {
    const std::string element = std::string("<datarate>") + c.text + "</datarate>";
    std::vector<int> values;
    for (const IntOption& entry : LiveEncoder("<encode><video>" + element + "</video></encode>").encode.videoBitrates) {
      values.push_back(entry.value);
    }
    EXPECT_EQ(values, c.values) << c.text;
  }
}

TEST(ProfileValuesTest, TheFileLimitFlagTakesOnlyTrueAndFalse) {
  commontest::LogCapture log(9);
  const struct {
    const char* enable;
    bool limited;  // the duration becomes -1 (set) for a false flag
  } cases[] = {{" 1 ", false}, {"0", true}, {"FALSE", true}, {"Yes", false}};
  // A false flag overwrites the 60 with -1, while "Yes" is neither true nor false: it is logged in
  // lower case and the 60 stays.
  for (const auto& c : cases) {
    const PluginOptions record = LiveEncoder(std::string("<output><file><path>/a.mp4</path></file><limitbyduration><enable>") +
                                      c.enable + "</enable><duration>60</duration></limitbyduration></output>");
    EXPECT_EQ(record.output.fileDuration.value, c.limited ? -1 : 60) << c.enable;
    // The flag shows only through the duration; its own option stays unset.
    EXPECT_FALSE(record.output.fileDurationEnable.set);
  }
  EXPECT_NE(log.Text().find("Illegal Option Value: yes"), std::string::npos);
}

TEST(ProfileLiveEncoderReaderTest, SplitValuesDestinationsAndReconnection) {
  // The pieces of a split value go to the first and second video source in turn. An empty piece
  // holds no place, so ";240" gives 240 to the first source and leaves the second unset, as does
  // the single frame rate.
  const PluginOptions split = LiveEncoder(
      "<capture><video><size><width>640;320</width><height>;240</height></size><frame_rate>25</frame_rate>"
      "</video></capture>");
  EXPECT_EQ(split.capture.video[0].captureWidth.value, 640);
  EXPECT_EQ(split.capture.video[1].captureWidth.value, 320);
  EXPECT_EQ(split.capture.video[0].captureHeight.value, 240);
  EXPECT_FALSE(split.capture.video[1].captureHeight.set);
  EXPECT_EQ(split.capture.video[0].frameRate.value, 25);
  EXPECT_FALSE(split.capture.video[1].frameRate.set);

  std::string twelve;
  // Twelve destinations are offered, but the count stops at ten.
  for (int i = 0; i < 12; ++i)
    twelve += "<output><stream><url>udp://127.0.0.1:" + std::to_string(5000 + i) + "</url></stream></output>";
  EXPECT_EQ(LiveEncoder(twelve).output.destinationCount, 10);
  // One output element can give several destinations: the first gives the stream at index 0 and
  // the file at index 1. The empty rtmp element still takes index 3, with no URL set.
  const PluginOptions both = LiveEncoder(
      "<output><stream><url>udp://127.0.0.1:1</url></stream><file><path>/r.mp4</path></file></output>"
      "<output><rtmp><url>rtmp://h/app</url><stream>live</stream></rtmp></output><output><rtmp/></output>");
  ASSERT_EQ(both.output.destinationCount, 4);
  EXPECT_EQ(both.output.urls[1].value, L"/r.mp4");
  EXPECT_EQ(both.output.streamNames[2].value, L"live");
  EXPECT_FALSE(both.output.urls[3].set);

  // restartgraph is stored inverted, 1 as 0 and 0 as 1. In the last case it would give 0, but the
  // explicit internalreconnect decides.
  const struct {
    const char* body;
    int internal;
  } reconnects[] = {{"<restartgraph>1</restartgraph>", 0},
                    {"<restartgraph>0</restartgraph>", 1},
                    {"<restartgraph>1</restartgraph><internalreconnect>1</internalreconnect>", 1}};
  for (const auto& c : reconnects) {
    EXPECT_EQ(
        LiveEncoder(std::string("<reconnectinterval>") + c.body + "</reconnectinterval>").reconnect.internalReconnect.value,
        c.internal)
        << c.body;
  }
}

TEST(ProfileLiveEncoderReaderTest, DeviceOptionsAndTheOptionList) {
  commontest::LogCapture log(9);
  std::string deep = "<left>5</left>";
  // Builds from the inside out, so n70 is the innermost element, holding top and left, and n1 the
  // outermost.
  for (int level = 70; level >= 1; --level) {
    const std::string name = "n" + std::to_string(level);
    deep = "<" + name + ">" + (level == 70 ? "<top>7</top>" : "") + deep + "</" + name + ">";
  }
  // The wrap element follows the too-deep branch and is still read, so the depth limit drops that
  // branch and not its later siblings. Keys and values pair up by position: three keys with two
  // values give two entries.
  const PluginOptions record = LiveEncoder("<capture><video><device_options><display>2</display>" + deep +
                                    "<wrap><right>640</right><bottom>480</bottom></wrap></device_options>"
                                    "<device2_options><name>A &amp; B</name></device2_options></video></capture>"
                                    "<option><key>A</key><key>B</key><key>C</key><value>1</value><value/></option>");
  const VideoSourceOptions& first = record.capture.video[0];
  EXPECT_EQ(first.display.value, 2);
  EXPECT_FALSE(first.regionLeft.set) << "an element below level 64 is not read";
  EXPECT_EQ(first.regionRight.value, 640);
  EXPECT_EQ(first.regionBottom.value, 480);
  EXPECT_EQ(record.capture.video[1].windowName.value, L"A & B");
  EXPECT_NE(log.Text().find("ParseXMLOptions: Error - Recursion depth exeeding limit 65"), std::string::npos);
  ASSERT_EQ(record.options.size(), 2u);
  EXPECT_TRUE(record.options[0].set);
  EXPECT_EQ(record.options[0].key, L"A");
  EXPECT_FALSE(record.options[1].set) << "an empty value leaves its pair unset";
}

TEST(ProfileParseTest, RootsDecideTheReader) {
  // The plugin reader accepts any root element, the live-encoder reader only the two profile
  // roots. Both refuse text without an element or with an unclosed one.
  const struct {
    const char* text;
    bool plugin, fmle;
  } cases[] = {
      {"<profile/>", true, true},
      {"<flashmedialiveencoder_profile/>", true, true},
      {"<orvantisVelcasterPluginOptions/>", true, false},
      {"<other/>", true, false},
      {"no element at all", false, false},
      {"<profile><unclosed></profile>", false, false},
  };
  for (const auto& c : cases) {
    PluginOptions record;
    EXPECT_EQ(ParsePluginOptionsXml(Utf8ToWide(c.text), record), c.plugin) << c.text;
    EXPECT_EQ(ParseFmleProfileXml(Utf8ToWide(c.text), record), c.fmle) << c.text;
  }
}

// Outside input that would exhaust the stack or memory is refused before
// TinyXML sees it; entities are never expanded.
TEST(ProfileParseTest, HostileDocumentsAreRefusedOrReadInBounds) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  // The root plus kProfileNestingLimit - 1 inner elements reaches exactly the limit, the deepest
  // document that must still parse.
  std::string within = "<profile>";
  for (int i = 0; i < kProfileNestingLimit - 1; ++i) within += "<a>";
  for (int i = 0; i < kProfileNestingLimit - 1; ++i) within += "</a>";
  within += "</profile>";
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;\">"
      "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;\">]><profile><description>&lol3;</description></profile>";
  const struct {
    std::string text;
    bool parses;
  } cases[] = {
      {"<profile>" + std::string(10 * 1024 * 1024, ' ') + "</profile>", false},
      {deep, false},
      {within, true},
      {"<profile><a x='>'><!-- <b><b><b> --><![CDATA[<c><c>]]></a></profile>", true},
      {laughs, false},  // the internal subset ends the document before its root
      {"<profile><capture><video><size><width>wide</width></size></video></capture></profile>", true},
  };
  // A '>' inside an attribute value and tags inside a comment or CDATA must not count as nesting.
  // A width that is no number does not fail the parse either.
  for (const auto& c : cases) {
    PluginOptions record;
    // Only the start is printed, as a case can be over 10 MiB long.
    EXPECT_EQ(ParseFmleProfileXml(Utf8ToWide(c.text), record), c.parses) << c.text.substr(0, 60);
    EXPECT_LT(record.description.value.size(), 100u) << "no entity is expanded";
  }
  // Siblings do not add up: b and c both sit at depth 2 under a.
  EXPECT_EQ(ElementNestingDepth("<a><b/><c></c></a>"), 2);
  // Closing tags without an opening one do not take the depth below zero; otherwise the two here
  // would cancel a and b and hide their nesting.
  EXPECT_EQ(ElementNestingDepth("</x></x><a><b>"), 2);
}

// The writers append to the same string, so one comparison at the end covers content, order and
// line ends. The last SaveNode argument is the number of leading tabs.
TEST(ProfileLinesTest, TextsAreEscapedAndNumbersFormattedAsStreamsDo) {
  std::wstring out;
  StringOption name;
  name.Set(L"A & B <x> \"q\"");
  SaveNode(out, name, L"Device", 3);
  DoubleOption rate;
  for (double value : {25.0, 29.97, 0.5}) {
    rate.Set(value);
    SaveNode(out, rate, L"Framerate", 1);
  }
  // The second entry is not set yet is written all the same; the empty list on the next line adds
  // nothing, not even an empty element.
  SaveListNode(out, {{true, 500000}, {false, 1000000}}, L"Datarate");
  SaveListNode(out, {}, L"Width");
  EXPECT_EQ(
      out,
      L"\t\t\t<Device>A &amp; B &lt;x&gt; &quot;q&quot;</Device>\r\n\t<Framerate>25</Framerate>\r\n"
      L"\t<Framerate>29.97</Framerate>\r\n\t<Framerate>0.5</Framerate>\r\n<Datarate>500000;1000000</Datarate>\r\n");
}

TEST(ProfileLinesTest, DestinationKinds) {
  const struct {
    const wchar_t* url;
    bool rtmp, file;
  } cases[] = {
      {L"rtmp://h/app", true, false},   {L"RTMP://h/app", true, false},          {L"rtmp://h/rtmp://x", false, false},
      {L"rtmpt://h/app", false, false}, {L"C:\\rec\\a.mp4", false, true},        {L"file:///tmp/a.mp4", false, true},
      {L"/tmp/a.mp4", false, true},     {L"udp://127.0.0.1:1234", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRtmpUrl(c.url), c.rtmp) << c.url;
    EXPECT_EQ(IsFileOutputUrl(c.url), c.file) << c.url;
  }
}

}  // namespace
}  // namespace enginetest
