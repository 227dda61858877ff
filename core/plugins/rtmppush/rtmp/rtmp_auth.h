// Server authentication by challenge and response, in the two schemes servers
// announce as "authmod=adobe" and "authmod=llnw": the queries the client
// appends to the application of its connect command, the digests, and the
// reading of the server's refusal texts. The password travels only inside
// the digests. The client's own challenge (adobe) and cnonce (llnw) are
// random per attempt. Pure code apart from the system's random source.
#pragma once

#include <cstddef>
#include <string>

enum RtmpAuthMode : int {
  kAuthAdobe = 0,
  kAuthLlnw = 1,
};

// The server's values from its last challenge; each at most kMaxAuthValue characters.
struct AuthChallenge {
  std::string salt;
  std::string challenge;
  std::string opaque;
  std::string nonce;
};
inline constexpr std::size_t kMaxAuthValue = 256;

// What one refusal text asked for.
struct AuthRequest {
  bool asked = false;        // the server wants credentials (named the scheme or sent a challenge)
  bool modeChanged = false;  // it named the other scheme
  bool challenged = false;   // it sent challenge values, now in the AuthChallenge
  bool invalid = false;      // a challenge value was longer than kMaxAuthValue: nothing was taken
};

// "authmod=adobe&user=USER" or "authmod=llnw&user=USER".
std::string BuildAuthQuery(int mode, const std::string& user);

// The response query. Adobe: "authmod=adobe&user=U&challenge=C&response=R&opaque=O"
// with R = Base64 MD5(Base64 MD5(user salt password) challenge clientChallenge).
// Llnw: "authmod=llnw&user=U&nonce=N&nc=0000001&cnonce=C&response=R" with the
// HTTP digest of realm "live", method "publish" and uri "/" + application.
std::string BuildAuthResponse(int mode, const std::string& application, const std::string& user,
                              const std::string& password, const AuthChallenge& challenge,
                              const std::string& clientChallenge);

// Reads a refusal text: a "need auth" names the scheme; a "?reason=needauth"
// carries the challenge, whose values replace those in `challenge` (the last
// occurrence of each counts). `mode` becomes the scheme the server named.
AuthRequest ReadAuthRefusal(const std::string& description, int* mode, AuthChallenge* challenge);

// A fresh client value for the mode: 8 Base64 characters of 4 random bytes
// (adobe), 32 hex digits of 16 random bytes (llnw).
std::string RandomClientChallenge(int mode);

// The 16-byte MD5 of `text` as 32 lower-case hex digits, and as 24 Base64 characters.
std::string HexMd5(const std::string& text);
std::string Base64Md5(const std::string& text);
