/*
 * Reads a server's authentication refusal and builds the answer for two schemes, adobe and llnw.
 * ReadAuthRefusal takes the mode, and for a full challenge also its values, from the refusal's
 * description. BuildAuthQuery then names the user, and BuildAuthResponse adds a digest over the
 * password, the stored challenge and a client challenge from RandomClientChallenge. Mode and
 * challenge live with the caller and carry the state from one refusal to the next, so the same
 * pair must be passed each time.
 */
#include "core/plugins/rtmppush/rtmp/rtmp_auth.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>

// Must stand before the Crypto++ headers: md5.h provides the Weak namespace used below only when
// this is defined.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

namespace {

constexpr const char* kNonceCount = "0000001";
constexpr std::size_t kAdobeChallengeBytes = 4;
constexpr std::size_t kCnonceBytes = 16;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool MentionsAdobe(const std::string& text) {
  return Contains(text, "authmod=adobe") || Contains(text, "authmod=a.dobe");
}

bool MentionsLlnw(const std::string& text) { return Contains(text, "authmod=llnw"); }

// Returns the 16 raw digest bytes, which may include zeros; callers encode them as text.
std::string Md5(const std::string& text) {
  CryptoPP::Weak::MD5 md5;
  std::string digest(CryptoPP::Weak::MD5::DIGESTSIZE, '\0');
  md5.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                      reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  return digest;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  // The source pumps all its input in the constructor, so `out` is complete after this line, and
  // it deletes the filters created here. The last argument selects lower-case digits, which
  // matters because hex digests are hashed again as text.
  CryptoPP::StringSource source(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false));
  return out;
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
  // filled. An error throws instead of leaving zero bytes in the result.
  while (filled < count) {
    const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) throw std::runtime_error("the system's random source failed");
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The value after the last "`name`" up to the next '&' or the end; false
// when the name does not occur. `invalid` tells why a value was refused.
bool LastValue(const std::string& text, const std::string& name, std::string* value, const char** invalid) {
  // In "salt=ab&challenge=cd", the name "salt=" gives "ab". Whenever the function returns false,
  // the output value stays untouched.
  const std::size_t at = text.rfind(name);
  if (at == std::string::npos) return false;
  const std::size_t start = at + name.size();
  const std::size_t end = text.find('&', start);
  const std::string found = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (found.size() > kMaxAuthValue) {
    *invalid = "longer than 256 characters";
    return false;
  }
  if (HasControlCharacter(found)) {
    *invalid = "holding a control character";
    return false;
  }
  *value = found;
  return true;
}

// Letters, digits and "-._~" as they are, every other byte as %XX.
std::string UrlEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Needed for bytes from 0x80 up: std::isalnum must not get a negative value, and the shift
    // below would give a wrong table index. A space becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded.push_back(c);
    } else {
      encoded += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
    }
  }
  return encoded;
}

// The llnw digest's uri: "/" + the application without its query, with the
// default instance when the application names none.
std::string LlnwUri(const std::string& application) {
  // "live?x=1" gives "/live/_definst_" and "live/one" gives "/live/one".
  const std::string name = application.substr(0, application.find('?'));
  return "/" + name + (name.find('/') == std::string::npos ? "/_definst_" : "");
}

void SwitchTo(int wanted, int* mode, AuthRequest* request) {
  request->asked = true;
  // Tells the caller of a real switch only; being asked again in the current mode leaves
  // modeChanged unset.
  if (*mode != wanted) request->modeChanged = true;
  *mode = wanted;
}

AuthRequest ReadChallenge(const std::string& description, int* mode, AuthChallenge* challenge) {
  AuthRequest request;
  // Works on a copy, so a name missing from the description keeps its earlier value and a refused
  // value leaves the stored challenge as it was.
  AuthChallenge read = *challenge;
  const bool hasSalt = LastValue(description, "salt=", &read.salt, &request.invalid);
  const bool hasChallenge = LastValue(description, "challenge=", &read.challenge, &request.invalid);
  const bool hasOpaque = LastValue(description, "opaque=", &read.opaque, &request.invalid);
  if (MentionsLlnw(description)) LastValue(description, "nonce=", &read.nonce, &request.invalid);
  if (request.invalid) return request;  // nothing taken from a challenge with an unusable value
  *challenge = read;
  // Set even when no scheme below matches, so challenged without asked means that values were read
  // but no answer was requested.
  request.challenged = true;
  if (*mode == kAuthAdobe) {
    // In adobe mode the three values together are enough, even when the description does not name
    // the scheme.
    if ((hasSalt && hasChallenge && hasOpaque) || MentionsAdobe(description)) {
      request.asked = true;
    } else if (MentionsLlnw(description)) {
      SwitchTo(kAuthLlnw, mode, &request);
    }
    return request;
  }
  if (MentionsAdobe(description)) {
    SwitchTo(kAuthAdobe, mode, &request);
  } else if (MentionsLlnw(description)) {
    request.asked = true;
  }
  return request;
}

}  // namespace

std::string HexMd5(const std::string& text) { return Hex(Md5(text)); }

std::string Base64Md5(const std::string& text) { return Base64Text(Md5(text)); }

std::string Base64Text(const std::string& bytes) {
  std::string out;
  // The last argument turns off line breaks, which would otherwise split a long value used in a
  // query or header.
  CryptoPP::StringSource source(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
  return out;
}

std::string BuildAuthQuery(int mode, const std::string& user) {
  // Only the query gets the encoded name; the digests below are taken over the name as given.
  return (mode == kAuthLlnw ? "authmod=llnw&user=" : "authmod=adobe&user=") + UrlEncoded(user);
}

std::string BuildAuthResponse(int mode, const std::string& application, const std::string& user,
                              const std::string& password, const AuthChallenge& challenge,
                              const std::string& clientChallenge) {
  if (mode == kAuthLlnw) {
    // The llnw answer has the form of HTTP Digest with "auth" protection, using "live" as the
    // realm and "publish" as the method.
    const std::string hash1 = HexMd5(user + ":live:" + password);
    const std::string hash2 = HexMd5("publish:" + LlnwUri(application));
    // The nonce, count and client challenge hashed here must equal those sent in the query below,
    // because the server repeats the calculation with them.
    const std::string response =
        HexMd5(hash1 + ":" + challenge.nonce + ":" + kNonceCount + ":" + clientChallenge + ":auth:" + hash2);
    return BuildAuthQuery(mode, user) + "&nonce=" + challenge.nonce + "&nc=" + kNonceCount +
           "&cnonce=" + clientChallenge + "&response=" + response;
  }
  const std::string hash1 = Base64Md5(user + challenge.salt + password);
  // A non-empty opaque value takes the place of the server's challenge in the digest. The
  // "challenge" field sent below holds the client's own challenge, not the server's.
  const std::string& kept = challenge.opaque.empty() ? challenge.challenge : challenge.opaque;
  const std::string response = Base64Md5(hash1 + kept + clientChallenge);
  return BuildAuthQuery(mode, user) + "&challenge=" + clientChallenge + "&response=" + response +
         "&opaque=" + challenge.opaque;
}

AuthRequest ReadAuthRefusal(const std::string& description, int* mode, AuthChallenge* challenge) {
  // This form only selects the mode and leaves the challenge alone. If the text names both
  // schemes, llnw wins because it is tested last; if it names neither, asked stays unset.
  if (Contains(description, "need auth")) {
    AuthRequest request;
    if (MentionsAdobe(description)) SwitchTo(kAuthAdobe, mode, &request);
    if (MentionsLlnw(description)) SwitchTo(kAuthLlnw, mode, &request);
    return request;
  }
  if (Contains(description, "?reason=needauth")) return ReadChallenge(description, mode, challenge);
  return {};
}

std::string RandomClientChallenge(int mode) {
  // 16 bytes become 32 hex digits here; the 4 bytes of the other mode become 8 Base64 characters
  // ending in "==".
  if (mode == kAuthLlnw) return Hex(RandomBytes(kCnonceBytes));
  return Base64Text(RandomBytes(kAdobeChallengeBytes));
}
