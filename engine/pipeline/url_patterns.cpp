// The "AllowDomain" test: host patterns with "*" wildcards. Pure code.
#include <string_view>
#include <vector>

#include "engine/pipeline/sink_setup_steps.h"
#include "winbase/text.h"

namespace engine {
namespace {

std::wstring Lower(std::wstring_view text) {
  std::wstring lower(text);
  for (wchar_t& ch : lower) ch = winbase::ToLowerInvariant(ch);
  return lower;
}

// The host of a URL: after "://", up to the port, the path or the stream name.
std::wstring HostOf(const std::wstring& url) {
  const std::size_t separator = url.find(L"://");
  const std::size_t start = separator == std::wstring::npos ? 0 : separator + 3;
  const std::size_t end = url.find_first_of(L":/+?", start);
  return Lower(std::wstring_view(url).substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
}

std::vector<std::wstring_view> Split(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start));
    if (end == std::wstring_view::npos) return parts;
    start = end + 1;
  }
}

// "*" stands for any run of characters; the other characters must match in place.
bool MatchesPattern(std::wstring_view host, std::wstring_view pattern) {
  const std::vector<std::wstring_view> fragments = Split(pattern, L'*');
  if (fragments.size() == 1) return host == pattern;
  if (!host.starts_with(fragments.front())) return false;
  std::size_t at = fragments.front().size();
  for (std::size_t i = 1; i + 1 < fragments.size(); ++i) {
    const std::size_t found = host.find(fragments[i], at);
    if (found == std::wstring_view::npos) return false;
    at = found + fragments[i].size();
  }
  const std::wstring_view last = fragments.back();
  return host.size() >= at + last.size() && host.ends_with(last);
}

}  // namespace

bool UrlMatchesPatternList(const std::wstring& url, const std::wstring& patterns) {
  const std::wstring host = HostOf(url);
  const std::wstring lowerPatterns = Lower(patterns);
  for (std::wstring_view entry : Split(lowerPatterns, L';')) {
    if (entry.find_first_not_of(L'*') == std::wstring_view::npos) continue;  // no fragment
    if (MatchesPattern(host, entry)) return true;
  }
  return false;
}

}  // namespace engine
