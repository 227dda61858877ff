// The authentication queries, digests and the reading of refusals.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/plugins/rtmppush/rtmp/rtmp_auth.h"

namespace {

TEST(RtmpAuth, DigestsAndQueries) {
  EXPECT_EQ(HexMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Base64Md5("abc"), "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(BuildAuthQuery(kAuthAdobe, "alice"), "authmod=adobe&user=alice");
  EXPECT_EQ(BuildAuthQuery(kAuthLlnw, "alice"), "authmod=llnw&user=alice");
  // The user name is URL-encoded in the query: an '&' or '=' in it cannot add parameters.
  EXPECT_EQ(BuildAuthQuery(kAuthAdobe, "a&b c=~"), "authmod=adobe&user=a%26b%20c%3D~");

  struct Case {
    int mode;
    const char* application;
    const char* user;
    AuthChallenge challenge;
    const char* clientChallenge;
    const char* query;
  };
  const Case cases[] = {
      // No opaque received: the challenge is hashed, and the query still ends in "&opaque=".
      {kAuthAdobe,
       "live",
       "alice",
       {"SALT", "CHAL", "", ""},
       "AAAAAA==",
       "authmod=adobe&user=alice&challenge=AAAAAA==&response=JdY/AcqWXJRAA/1BzAnTXQ==&opaque="},
      // The server keeps its opaque to check the answer: the opaque is hashed.
      {kAuthAdobe,
       "live",
       "alice",
       {"SALT", "CHAL", "OPAQ", ""},
       "AAAAAA==",
       "authmod=adobe&user=alice&challenge=AAAAAA==&response=+ahanC32JZwNj7S3zo2VNg==&opaque=OPAQ"},
      // The digest takes the user name as it is, the query encoded.
      {kAuthAdobe,
       "live",
       "a&b c",
       {"SALT", "CHAL", "", ""},
       "AAAAAA==",
       "authmod=adobe&user=a%26b%20c&challenge=AAAAAA==&response=g3eK/MGmqXMiNZpa6JNN5g==&opaque="},
      // The nonce count is the same seven digits in the digest and in the query. An
      // application without an instance is hashed with its default one, "_definst_".
      {kAuthLlnw,
       "live",
       "alice",
       {"", "", "", "NONCE"},
       "CN",
       "authmod=llnw&user=alice&nonce=NONCE&nc=0000001&cnonce=CN&response=180f8003cca76c99fbaf232ef1c6669f"},
      {kAuthLlnw,
       "live/_definst_?token=t",
       "alice",
       {"", "", "", "NONCE"},
       "CN",
       "authmod=llnw&user=alice&nonce=NONCE&nc=0000001&cnonce=CN&response=180f8003cca76c99fbaf232ef1c6669f"},
      {kAuthLlnw,
       "app/inst",
       "alice",
       {"", "", "", "NONCE"},
       "CN",
       "authmod=llnw&user=alice&nonce=NONCE&nc=0000001&cnonce=CN&response=81a877c3ea7ab798f1854feeaebcad28"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BuildAuthResponse(c.mode, c.application, c.user, "pw", c.challenge, c.clientChallenge), c.query)
        << c.application << " " << c.user;
  }
}

struct RefusalCase {
  const char* description;
  int modeBefore;
  int modeAfter;
  bool asked;
  bool modeChanged;
  bool challenged;
};

TEST(RtmpAuth, RefusalsNameTheSchemeOrCarryTheChallenge) {
  const RefusalCase cases[] = {
      {"[ AccessManager.Reject ] : [ code=403 need auth; authmod=adobe ]", kAuthLlnw, kAuthAdobe, true, true, false},
      {"[ code=403 need auth; authmod=llnw ]", kAuthAdobe, kAuthLlnw, true, true, false},
      {"[ authmod=adobe ] : ?reason=needauth&user=a&salt=S&challenge=C&opaque=O", kAuthAdobe, kAuthAdobe, true, false,
       true},
      {"[ authmod=llnw ] : ?reason=needauth&user=a&nonce=N", kAuthAdobe, kAuthLlnw, true, true, true},
      {"[ authmod=llnw ] : ?reason=needauth&user=a&nonce=N", kAuthLlnw, kAuthLlnw, true, false, true},
      {"[ AccessManager.Reject ] : [ authmod=adobe ] : ?reason=authfailed", kAuthAdobe, kAuthAdobe, false, false, false},
      {"Application folder not found", kAuthAdobe, kAuthAdobe, false, false, false},
  };
  for (const RefusalCase& test : cases) {
    SCOPED_TRACE(test.description);
    int mode = test.modeBefore;
    AuthChallenge challenge;
    const AuthRequest request = ReadAuthRefusal(test.description, &mode, &challenge);
    EXPECT_EQ(mode, test.modeAfter);
    EXPECT_EQ(request.asked, test.asked);
    EXPECT_EQ(request.modeChanged, test.modeChanged);
    EXPECT_EQ(request.challenged, test.challenged);
  }
}

TEST(RtmpAuth, ChallengeValuesAreTheLastOnesAndBounded) {
  int mode = kAuthAdobe;
  AuthChallenge challenge{"old", "old", "old", "old"};
  ReadAuthRefusal("[ authmod=adobe ] : ?reason=needauth&salt=first&challenge=C&salt=second&opaque=O", &mode,
                  &challenge);
  EXPECT_EQ(challenge.salt, "second");
  EXPECT_EQ(challenge.challenge, "C");
  EXPECT_EQ(challenge.opaque, "O");
  // A value past the bound: nothing is taken and the server is not answered.
  const std::string huge =
      "[ authmod=adobe ] : ?reason=needauth&salt=" + std::string(kMaxAuthValue + 1, 's') + "&challenge=X&opaque=Y";
  // So is a value with a control character, which would reach the connect URL and the log.
  for (const std::string& refused :
       {huge, std::string("[ authmod=adobe ] : ?reason=needauth&salt=S\r\nforged&challenge=X&opaque=Y"),
        std::string("[ authmod=adobe ] : ?reason=needauth&salt=S&challenge=X\0Z&opaque=Y", 66),
        std::string("[ authmod=llnw ] : ?reason=needauth&nonce=N\nforged")}) {
    SCOPED_TRACE(refused.substr(0, 60));
    int llnw = kAuthLlnw;
    const AuthRequest request =
        ReadAuthRefusal(refused, refused.find("llnw") != std::string::npos ? &llnw : &mode, &challenge);
    EXPECT_NE(request.invalid, nullptr);
    EXPECT_FALSE(request.asked);
    EXPECT_EQ(challenge.salt, "second");
    EXPECT_EQ(challenge.challenge, "C");
    EXPECT_EQ(challenge.nonce, "old");
  }
}

TEST(RtmpAuth, ClientChallengesAreRandomEveryTime) {
  std::set<std::string> adobe;
  std::set<std::string> llnw;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string challenge = RandomClientChallenge(kAuthAdobe);
    EXPECT_EQ(challenge.size(), 8u);
    EXPECT_EQ(challenge.substr(6), "==");  // 4 bytes in Base64
    adobe.insert(challenge);
    const std::string cnonce = RandomClientChallenge(kAuthLlnw);
    EXPECT_EQ(cnonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(cnonce.size(), 32u);
    llnw.insert(cnonce);
  }
  EXPECT_EQ(adobe.size(), 8u);
  EXPECT_EQ(llnw.size(), 8u);
}

}  // namespace
