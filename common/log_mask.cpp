#include "common/log_mask.h"

#include <algorithm>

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

std::string RemoveUrlUserInfo(std::string_view url) {
  const std::size_t scheme = url.find("://");
  const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(at + 1));
}

std::string LoggedUrl(std::string_view url) { return MaskUrlQuery(RemoveUrlUserInfo(url)); }
