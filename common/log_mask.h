// Masking of secrets in log lines: a stream name is often the publishing key
// and a URL's query often carries a token, so only their first characters are
// ever written to a log.
#pragma once

#include <string>
#include <string_view>

// The first 4 characters and "****"; only "****" for a text of 4 characters or
// fewer, so a short key is never shown whole. The length is not revealed.
std::string MaskSecret(std::string_view text);

// The URL with its query (everything after the first '?') masked.
std::string MaskUrlQuery(std::string_view url);

// The URL without its user information ("user:password@" before the host):
// credentials never reach a log.
std::string RemoveUrlUserInfo(std::string_view url);

// The URL as a log line shows it: without user information, its query masked.
std::string LoggedUrl(std::string_view url);
