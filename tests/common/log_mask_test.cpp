// The masking of secrets in log lines and printed output, and the escaping
// of outside text: no password, key or token shows beyond its first
// characters, and no control character can forge a line.
#include "common/log_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text;
  std::string masked;
};

TEST(LogMask, UrlsDestinationsAndSinkIds) {
  const Case urls[] = {
      {"rtmp://h/live", "rtmp://h/live"},
      {"rtmp://h/live?token=secret", "rtmp://h/live?toke****"},
      // The user name masked, the password left out, however short the name.
      {"rtmp://alice:Pw-123@h:1935/live", "rtmp://alic****@h:1935/live"},
      {"rtmp://al:Pw-123@h/live", "rtmp://****@h/live"},
      {"rtmp://Pw-123@h/live", "rtmp://Pw-1****@h/live"},
      {"http://a:b@c@h/x", "http://****@h/x"},
      {"rtmp://h/live/a@b", "rtmp://h/live/a@b"},
  };
  for (const Case& c : urls) EXPECT_EQ(MaskUrl(c.text), c.masked) << c.text;

  const Case destinations[] = {
      {"rtmp://h/live/streamkey", "rtmp://h/live/stre****"},
      {"rtmp://h/live+streamkey", "rtmp://h/live+stre****"},
      {"rtmp://alice:Pw-123@h/live/streamkey", "rtmp://alic****@h/live/stre****"},
      // A '/' in the query is no split: the stream name stays masked.
      {"rtmp://h/live/streamkey?token=a/b", "rtmp://h/live/stre****?toke****"},
      {"rtmp://h", "rtmp://h"},
  };
  for (const Case& c : destinations) EXPECT_EQ(MaskDestination(c.text), c.masked) << c.text;

  const Case sinkIds[] = {
      {"rtmp://127.0.0.1/live+St-Key-4f9c1", "rtmp://127.0.0.1/live+St-K****"},
      {"rtmp://h/live?token=abcdef+key", "rtmp://h/live?toke****"},
      {"rtmp://u:p@h/live+key", "rtmp://****@h/live+****"},
      {"rtmp://h/live", "rtmp://h/live"},
  };
  for (const Case& c : sinkIds) EXPECT_EQ(MaskSinkId(c.text), c.masked) << c.text;

  const Case texts[] = {
      {R"({"sinkId" : "rtmp://h/live?token=S3cret&r=true+key", "size" : 1})",
       R"({"sinkId" : "rtmp://h/live?toke****", "size" : 1})"},
      {"to rtmp://h/live+streamkey, then udp://239.0.0.1:1234", "to rtmp://h/live+stre****, then udp://239.0.0.1:1234"},
      {"no address here", "no address here"},
  };
  for (const Case& c : texts) EXPECT_EQ(MaskUrlsInText(c.text), c.masked) << c.text;
}

TEST(LogMask, ControlCharactersAreEscaped) {
  EXPECT_EQ(EscapeControls("plain text"), "plain text");
  EXPECT_EQ(EscapeControls(std::string("a\r\nb\t\0c\x1b\x7f", 9)), "a\\r\\nb\\t\\0c\\x1B\\x7F");
  EXPECT_EQ(EscapeControls("caf\xc3\xa9"), "caf\xc3\xa9");  // UTF-8 stays as it is
}

}  // namespace
