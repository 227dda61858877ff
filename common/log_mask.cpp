#include "common/log_mask.h"

namespace {

constexpr std::size_t kShownCharacters = 4;
constexpr std::string_view kMask = "****";

}  // namespace

std::string MaskSecret(std::string_view text) {
  if (text.size() <= kShownCharacters) return std::string(kMask);
  return std::string(text.substr(0, kShownCharacters)) + std::string(kMask);
}

std::string MaskUrlQuery(std::string_view url) {
  const std::size_t question = url.find('?');
  if (question == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, question + 1)) + MaskSecret(url.substr(question + 1));
}
