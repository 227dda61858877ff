// The "AllowDomain" host patterns.
#include <gtest/gtest.h>

#include "engine/pipeline/sink_setup_steps.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

// Matching runs against the host alone, in any letter case and without the port:
// `cdn.Example.COM:1935` fits `*.example.com`. One fitting entry of the semicolon-separated list
// is enough, so `beta.example.com` passes through `*beta*` although `*alpha*` fails. An empty list
// and entries made of stars alone match nothing.
TEST(UrlPatternsTest, PatternsMatchTheHostWithWildcardsInOrder) {
  const struct {
    const wchar_t* url;
    const wchar_t* patterns;
    bool matches;
  } cases[] = {
      {L"rtmp://beta.example.com/live+key", L"*alpha*;*beta*", true},
      {L"rtmp://gamma.example.com/live", L"*alpha*;*beta*", false},
      {L"rtmp://ab.example.com/live", L"a*b*", true},
      {L"rtmp://ba.example.com/live", L"a*b*", false},  // fragments in their order
      {L"rtmp://b-a.net/live", L"*a*b*", false},
      {L"rtmp://cdn.Example.COM:1935/live", L"*.example.com", true},
      {L"rtmp://example.com.evil.net/live", L"*.example.com;example.com", false},
      {L"rtmp://evil.net/example.com", L"*example.com*", false},  // the path is not the host
      {L"rtmp://example.com/live", L"example.com", true},
      {L"rtmp://example.com/live", L"", false},
      {L"rtmp://example.com/live", L"*;**", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::UrlMatchesPatternList(c.url, c.patterns), c.matches)
        << winbase::ToNarrow(c.url) << " / " << winbase::ToNarrow(c.patterns);
  }
}

TEST(UrlPatternsTest, AWriterGetsTheStreamNameOnlyWhenItIsLongerThanOneCharacter) {
  engine::OutputConfiguration output;
  output.url = L"rtmp://h/app";
  output.streamName = L"s";
  EXPECT_EQ(engine::WriterDestination(output), L"rtmp://h/app");
  output.streamName = L"st";
  EXPECT_EQ(engine::WriterDestination(output), L"rtmp://h/app+st");
}

}  // namespace
}  // namespace enginetest
