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
  // Why a challenge value was refused (longer than kMaxAuthValue, or holding a
  // control character, which would end up in the connect URL and the log):
  // nothing was taken. Null when none was.
  const char* invalid = nullptr;
};

// "authmod=adobe&user=USER" or "authmod=llnw&user=USER", the user name
// URL-encoded (every byte but letters, digits and "-._~" as %XX).
std::string BuildAuthQuery(int mode, const std::string& user);

// The response query, the user name URL-encoded as above; the digests take it
// as it is. Adobe: "authmod=adobe&user=U&challenge=C&response=R&opaque=O" with
// R = Base64 MD5(Base64 MD5(user salt password) V clientChallenge), where V is
// the server's opaque, or its challenge when it sent no opaque: the value the
// scheme's servers keep to check the answer. Llnw:
// "authmod=llnw&user=U&nonce=N&nc=0000001&cnonce=C&response=R" with the HTTP
// digest of realm "live", method "publish" and uri "/" + the application
// without its query, and with "/_definst_" (the default instance) added when
// the application names no instance.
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
// The bytes in Base64 (standard alphabet, "=" padding, no line breaks).
std::string Base64Text(const std::string& bytes);
