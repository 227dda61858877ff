#include "core/plugins/rtmppush/rtmp/rtmp_auth.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <stdexcept>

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

std::string Md5(const std::string& text) {
  CryptoPP::Weak::MD5 md5;
  std::string digest(CryptoPP::Weak::MD5::DIGESTSIZE, '\0');
  md5.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                      reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  return digest;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  CryptoPP::StringSource source(bytes, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false));
  return out;
}

std::string Base64(const std::string& bytes) {
  std::string out;
  CryptoPP::StringSource source(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
  return out;
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0) throw std::runtime_error("the system's random source failed");
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

// The value after the last "`name`" up to the next '&' or the end; false
// when the name does not occur. `tooLong` is set for a value beyond the bound.
bool LastValue(const std::string& text, const std::string& name, std::string* value, bool* tooLong) {
  const std::size_t at = text.rfind(name);
  if (at == std::string::npos) return false;
  const std::size_t start = at + name.size();
  const std::size_t end = text.find('&', start);
  const std::string found = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (found.size() > kMaxAuthValue) {
    *tooLong = true;
    return false;
  }
  *value = found;
  return true;
}

void SwitchTo(int wanted, int* mode, AuthRequest* request) {
  request->asked = true;
  if (*mode != wanted) request->modeChanged = true;
  *mode = wanted;
}

AuthRequest ReadChallenge(const std::string& description, int* mode, AuthChallenge* challenge) {
  AuthRequest request;
  AuthChallenge read = *challenge;
  const bool hasSalt = LastValue(description, "salt=", &read.salt, &request.invalid);
  const bool hasChallenge = LastValue(description, "challenge=", &read.challenge, &request.invalid);
  const bool hasOpaque = LastValue(description, "opaque=", &read.opaque, &request.invalid);
  if (MentionsLlnw(description)) LastValue(description, "nonce=", &read.nonce, &request.invalid);
  if (request.invalid) return request;  // nothing taken from an oversized challenge
  *challenge = read;
  request.challenged = true;
  if (*mode == kAuthAdobe) {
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

std::string Base64Md5(const std::string& text) { return Base64(Md5(text)); }

std::string BuildAuthQuery(int mode, const std::string& user) {
  return (mode == kAuthLlnw ? "authmod=llnw&user=" : "authmod=adobe&user=") + user;
}

std::string BuildAuthResponse(int mode, const std::string& application, const std::string& user,
                              const std::string& password, const AuthChallenge& challenge,
                              const std::string& clientChallenge) {
  if (mode == kAuthLlnw) {
    const std::string hash1 = HexMd5(user + ":live:" + password);
    const std::string hash2 = HexMd5("publish:/" + application);
    const std::string response =
        HexMd5(hash1 + ":" + challenge.nonce + ":" + kNonceCount + ":" + clientChallenge + ":auth:" + hash2);
    return "authmod=llnw&user=" + user + "&nonce=" + challenge.nonce + "&nc=" + kNonceCount +
           "&cnonce=" + clientChallenge + "&response=" + response;
  }
  const std::string hash1 = Base64Md5(user + challenge.salt + password);
  const std::string response = Base64Md5(hash1 + challenge.challenge + clientChallenge);
  return "authmod=adobe&user=" + user + "&challenge=" + clientChallenge + "&response=" + response +
         "&opaque=" + challenge.opaque;
}

AuthRequest ReadAuthRefusal(const std::string& description, int* mode, AuthChallenge* challenge) {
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
  if (mode == kAuthLlnw) return Hex(RandomBytes(kCnonceBytes));
  return Base64(RandomBytes(kAdobeChallengeBytes));
}
