// The escapes of query values, and what the service receives of them.
#include <gtest/gtest.h>

#include "desktop/event_service/url_escape.h"
#include "event_service_fixture.h"
#include "winbase/text.h"

namespace eventservicetest {
namespace {

// Escapes each character alone, then all of them in one string. The joined string catches escaping
// in several passes: if "%" were replaced after the space, "%20" would turn into "%2520".
TEST(EventServiceEscapeTest, EscapesEachOfTheTwentyFiveCharactersOnce) {
  const std::pair<wchar_t, const wchar_t*> escapes[] = {
      {L' ', L"%20"}, {L'"', L"%22"}, {L'#', L"%23"}, {L'$', L"%24"},  {L'%', L"%25"}, {L'&', L"%26"}, {L'+', L"%2B"},
      {L',', L"%2C"}, {L'/', L"%2F"}, {L':', L"%3A"}, {L';', L"%3B"},  {L'<', L"%3C"}, {L'=', L"%3D"}, {L'>', L"%3E"},
      {L'?', L"%3F"}, {L'@', L"%40"}, {L'[', L"%5B"}, {L'\\', L"%5C"}, {L']', L"%5D"}, {L'^', L"%5E"}, {L'`', L"%60"},
      {L'{', L"%7B"}, {L'|', L"%7C"}, {L'}', L"%7D"}, {L'~', L"%7E"}};
  std::wstring all;
  std::wstring allEscaped;
  for (const auto& [character, escape] : escapes) {
    std::wstring text(1, character);
    tavoran::UrlEncodeQueryValue(text);
    EXPECT_EQ(text, escape) << static_cast<char>(character);
    all += character;
    allEscaped += escape;
  }
  tavoran::UrlEncodeQueryValue(all);
  EXPECT_EQ(all, allEscaped);
  // Decoding brings the 75 characters of the 25 escapes back to 25.
  tavoran::UrlDecodeText(all);
  EXPECT_EQ(all.size(), 25u);

  // Letters, digits and "-._" pass through. Characters beyond ASCII are also left as they are, so
  // in the second text only the space changes.
  const std::pair<const wchar_t*, const wchar_t*> unchanged[] = {{L"Az09-._", L"Az09-._"},
                                                                 {L"Café 東京", L"Café%20東京"}};
  for (const auto& [text, expected] : unchanged) {
    std::wstring value = text;
    tavoran::UrlEncodeQueryValue(value);
    EXPECT_EQ(value, expected);
  }
}

// Decoding is a single pass, so "%2520" gives "%20" and not a space. Hex digits may be in either
// case. Only escapes that the encoder writes are decoded: "%41", "%C3%A9", a malformed "%zz" and a
// lone "%" stay as text.
TEST(EventServiceEscapeTest, DecodesEachEscapeOnce) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"My%20Show", L"My Show"}, {L"%2520", L"%20"},
                                                             {L"a%2fb%2Fc", L"a/b/c"},   {L"100%", L"100%"},
                                                             {L"%41%zz", L"%41%zz"},     {L"%C3%A9", L"%C3%A9"}};
  for (const auto& [text, expected] : cases) {
    std::wstring value = text;
    tavoran::UrlDecodeText(value);
    EXPECT_EQ(value, expected) << winbase::ToNarrow(text);
  }
}

// The password with every troublesome character, and a title beyond ASCII,
// reach the service as the operator typed them, one value each.
TEST(EventServiceEscapeTest, ValuesReachTheServiceUnchanged) {
  EventServiceFixture service;
  ASSERT_NE(service.Port(), 0);
  TestDialog dialog;
  dialog.account.castId = kCastId;
  dialog.account.password = winbase::ToWide(kPassword);
  tavoran::EventServiceClient client(dialog, SettingsFor(service));
  std::wstring answer;
  ASSERT_EQ(SendMethod(client, L"account.info", answer), S_OK);
  tavoran::NewEventSettings event;
  event.title = L"Café Grüße 東京 100% #1";
  event.eventTypeName = L"Music & Arts";
  std::wstring url;
  ASSERT_EQ(client.BuildLiveAddUrl(event, url), S_OK);
  ASSERT_EQ(client.SendServiceRequest(url, answer), S_OK);

  const auto requests = service.Requests();
  // The requests are logged in the order sent: the sign-in first, then the new event.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["params"]["password"].asString(), kPassword);
  // The count matters as much as the value: an unescaped "&" in the password would split it and
  // add a parameter.
  EXPECT_EQ(requests[0]["params"].size(), 3u);  // castid, password, method
  EXPECT_EQ(requests[1]["params"]["password"].asString(), kPassword);
  // An unescaped "#" would cut the query off in the middle of this title. The service's log is
  // UTF-8, hence the narrow form.
  EXPECT_EQ(requests[1]["params"]["event_name"].asString(), winbase::ToNarrow(event.title));
  EXPECT_EQ(requests[1]["params"]["event_type"].asString(), "Music & Arts");
  EXPECT_EQ(requests[1]["params"]["was_archived"].asString(), "N");
  EXPECT_EQ(requests[1]["params"]["encoder_type"].asString(), "TCW4");
}

}  // namespace
}  // namespace eventservicetest
