// Texts made safe for log lines and printed output. A stream name is often
// the publishing key, a URL's query often carries a token, and a URL's user
// information holds a password, so only their first characters are ever
// written; text that comes from outside (a server's reply) may hold control
// characters that would forge lines, so those are escaped.
#pragma once

#include <string>
#include <string_view>

// The first 4 characters and "****"; only "****" for a text of 4 characters or
// fewer, so a short key is never shown whole. The length is not revealed.
std::string MaskSecret(std::string_view text);

// The URL with its user information ("user:password@" after the scheme: the
// user name masked, the password left out) and its query (everything after the
// first '?') masked.
std::string MaskUrl(std::string_view url);

// A destination URL as a host gives it: masked as MaskUrl masks, and the
// stream name (after the last '/' or '+' behind the host) masked too.
std::string MaskDestination(std::string_view url);

// A sink id (the URL, '+' and the stream name): the user information masked
// as MaskUrl masks it, and everything after the first '+' or '?' behind the
// scheme masked as one text.
std::string MaskSinkId(std::string_view id);

// A free text (an engine event's JSON, a message) with every URL in it
// ("scheme://" up to a blank, a quote, a comma or a bracket) masked as a sink
// id is: an event names its sink by the destination, publishing key and all.
std::string MaskUrlsInText(std::string_view text);

// The text with every control character (below 0x20, and 0x7F) written as an
// escape: "\r", "\n", "\t", "\0", else "\xHH".
std::string EscapeControls(std::string_view text);

// The URL without its user information ("user:password@" before the host):
// credentials never reach a log.
std::string RemoveUrlUserInfo(std::string_view url);

// The URL as a log line shows it: without user information, its query masked.
std::string LoggedUrl(std::string_view url);
