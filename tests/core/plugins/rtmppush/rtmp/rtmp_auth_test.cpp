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

  AuthChallenge challenge{"SALT", "CHAL", "", "NONCE"};
  // No opaque received: the query still ends in "&opaque=".
  EXPECT_EQ(BuildAuthResponse(kAuthAdobe, "live", "alice", "pw", challenge, "AAAAAA=="),
            "authmod=adobe&user=alice&challenge=AAAAAA==&response=JdY/AcqWXJRAA/1BzAnTXQ==&opaque=");
  // The nonce count is the same seven digits in the digest and in the query.
  EXPECT_EQ(BuildAuthResponse(kAuthLlnw, "live", "alice", "pw", challenge, "CN"),
            "authmod=llnw&user=alice&nonce=NONCE&nc=0000001&cnonce=CN&response=76e939121f0afbcec1880273209d5e08");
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
  const AuthRequest request = ReadAuthRefusal(huge, &mode, &challenge);
  EXPECT_TRUE(request.invalid);
  EXPECT_FALSE(request.asked);
  EXPECT_EQ(challenge.salt, "second");
  EXPECT_EQ(challenge.challenge, "C");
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
