/*
 * Encodes bytes as Base64 text through a Crypto++ pipeline.
 */
#include "engine/util/base64_text.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace engine {

std::string Base64Encode(const std::vector<std::uint8_t>& data) {
  std::string text;
  // The source pumps everything during construction and owns the encoder and sink attached to it.
  CryptoPP::StringSource source(data.data(), data.size(), true,
                                new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
  return text;
}

}  // namespace engine
