/*
 * Parses destination texts and picks a datagram size, in free functions that share constants but
 * no state. SplitDestination and NetworkHost each parse the text themselves and differ at the
 * edges: without a scheme the first keeps the whole text as host, while the second still cuts at a
 * ':' or '/'.
 */
#include "core/plugins/tspush/filter/ts_destination.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kUdpScheme = "udp://";
constexpr size_t kMaxHostLength = 999;
constexpr LONG kMidRate = 2500000;
constexpr LONG kHighRate = 5000000;
constexpr LONG kMidRateDatagram = 9400;    // 50 packets
constexpr LONG kHighRateDatagram = 18800;  // 100 packets

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char expected, char c) { return std::tolower(static_cast<unsigned char>(c)) == expected; });
}

}  // namespace

DestinationParts SplitDestination(std::string_view text, LONG port) {
  DestinationParts parts;
  parts.port = port;
  const size_t separator = text.find(kSchemeSeparator);
  if (separator == std::string_view::npos) {
    parts.host = text;
    return parts;
  }
  parts.scheme = text.substr(0, separator);
  std::string_view rest = text.substr(separator + kSchemeSeparator.size());
  if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
    parts.port = std::atoi(std::string(rest.substr(colon + 1)).c_str());
    rest = rest.substr(0, colon);
  }
  if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
    parts.path = rest.substr(slash + 1);
    rest = rest.substr(0, slash);
  }
  parts.host = rest;
  if (const size_t plus = parts.path.find('+'); plus != std::string::npos) parts.path.resize(plus);
  return parts;
}

bool IsElementaryStreamPath(std::string_view path) { return path.ends_with("m2v"); }

bool IsNetworkDestination(std::string_view text) { return StartsWithNoCase(text, kUdpScheme); }

std::string NetworkHost(std::string_view text) {
  const size_t separator = text.find(kSchemeSeparator);
  std::string_view rest = separator == std::string_view::npos ? text : text.substr(separator + kSchemeSeparator.size());
  // An empty rest is handled apart because the search starts at the second character.
  const size_t end = rest.empty() ? 0 : rest.find_first_of(":/", 1);
  rest = rest.substr(0, end);
  return std::string(rest.substr(0, kMaxHostLength));
}

LONG DatagramSize(LONG udpPacketSize, LONG muxRate) {
  // The higher rate is tested first because it also passes the next test. A size of 12000 becomes
  // 18800 at 5000000 but stays 12000 at 3000000, where 1316 becomes 9400.
  if (muxRate >= kHighRate) return std::max(udpPacketSize, kHighRateDatagram);
  if (muxRate >= kMidRate && udpPacketSize < kMidRateDatagram) return kMidRateDatagram;
  return udpPacketSize;
}
