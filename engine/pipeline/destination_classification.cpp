/*
 * Maps a destination text to a sink type by its scheme and its ending. Both entry points parse the
 * text the same way but then apply separate rule lists in which the first match wins.
 * ClassifyDestination also collects the settings that the destination implies, while
 * SinkTypeOfDestination returns the type alone. The lists differ on purpose-visible points such as
 * ".mpg", a transport stream in the first and an MPEG-2 file in the second, so a new scheme or
 * ending has to be considered in both.
 */
#include "engine/pipeline/destination_classification.h"

#include <cwctype>

#include "common/debuglog.h"
#include "engine/pipeline/output_configuration.h"
#include "winbase/text.h"

namespace engine {
namespace {

// The port keeps 1234 when the text holds no colon that Parse accepts.
struct ParsedDestination {
  std::wstring lower;   // the text in lower case, for every comparison but a few searches
  std::wstring scheme;  // lower case; empty without "://" (a file path)
  int port = 1234;
};

bool EndsWith(const std::wstring& text, std::wstring_view ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// A match at index 0 does not count; in a query that position holds the question mark.
bool OccursAfterFirst(const std::wstring& text, std::wstring_view what) {
  return text.find(what, 1) != std::wstring::npos;
}

// Leading decimal digits; 0 without any.
int LeadingNumber(const std::wstring& text, std::size_t from) {
  int value = 0;
  // The bound on the value stops the loop before an int can overflow: "1234567" gives 123456.
  for (std::size_t i = from; i < text.size() && std::iswdigit(text[i]) && value < 100000; ++i) {
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

ParsedDestination Parse(const std::wstring& text) {
  ParsedDestination parsed;
  parsed.lower = text;
  for (wchar_t& ch : parsed.lower) ch = winbase::ToLowerInvariant(ch);
  const std::size_t separator = text.find(L"://");
  // A text that starts with the separator keeps an empty scheme and the default port.
  if (separator == 0) return parsed;
  std::wstring rest;
  if (separator == std::wstring::npos) {
    rest = parsed.lower.size() > 2 ? parsed.lower.substr(2) : std::wstring();  // past a drive letter
  } else {
    parsed.scheme = parsed.lower.substr(0, separator);
    rest = parsed.lower.substr(separator + 3);
  }
  const std::size_t colon = rest.find(L':', 2);
  // A colon with no digit after it gives port 0, not the default.
  if (colon != std::wstring::npos) parsed.port = LeadingNumber(rest, colon + 1);
  return parsed;
}

// Exactly four characters are kept, which is why the rules compare "m3u8" and "webm" without a dot
// and test ".ts" with EndsWith.
std::wstring Ending(const std::wstring& lower) { return lower.size() > 4 ? lower.substr(lower.size() - 4) : lower; }

bool IsRtmpScheme(const std::wstring& scheme) {
  return scheme == L"rtmp" || scheme == L"rtmpt" || scheme == L"rtmpe" || scheme == L"rtmpte" || scheme == L"rtmps";
}

bool IsMp4Ending(const std::wstring& ending) {
  return ending == L".mp4" || ending == L".m4v" || ending == L".3gp" || ending == L".mov";
}

// A numbered-file pattern such as "%03d": an "i" or "d" after the first "%".
bool HasNumberedFilePattern(const std::wstring& text, const std::wstring& lower) {
  const std::size_t percent = text.find(L'%');
  if (percent == std::wstring::npos || percent < 2) return false;
  // Lower-casing replaces characters one for one, so positions in `lower` can be compared with
  // `percent` from the original text.
  const std::size_t lastI = lower.rfind(L'i');
  const std::size_t lastD = lower.rfind(L'd');
  return (lastI != std::wstring::npos && lastI > percent) || (lastD != std::wstring::npos && lastD > percent);
}

// The query parameters that switch audio off and select the main profile;
// with `effects` null they are only logged.
void ReadQueryParameters(const std::wstring& text, DestinationEffects* effects) {
  const std::size_t question = text.find(L'?');
  if (question == std::wstring::npos || question < 2) return;
  const std::wstring query = text.substr(question);
  if (OccursAfterFirst(query, L"audio=0")) {
    orvaDbgLog(TRACE, 0, L"param audio=0");
    if (effects) effects->audioEnabled = 0;
  }
  if (OccursAfterFirst(query, L"mp=1")) {
    orvaDbgLog(TRACE, 0, L"main profile=1");
    if (effects) effects->h264Profile = 2;
  }
}

void SetWmv9(DestinationEffects& effects) {
  effects.wmvProfile = 2;
  effects.wmvSdkVersion = 0x00090000;
}

int ClassifyByRules(const std::wstring& text, const ParsedDestination& parsed, bool udpFormat,
                    DestinationEffects& effects) {
  const std::wstring ending = Ending(parsed.lower);
  if (IsRtmpScheme(parsed.scheme)) return text.find(L"vid:libx264") != std::wstring::npos ? kSinkOtherRtmp : kSinkRtmp;
  if (parsed.scheme == L"udp") {
    // Returns before the audio setting is touched, so "audio=0" from the query stays in force.
    if (udpFormat) return kSinkUdpFormat;
    effects.udpOutput = 1;
    const bool elementary = EndsWith(parsed.lower, L"m2v");
    // Overwrites what the query set: a transport stream over udp has audio on even with "audio=0".
    effects.audioEnabled = elementary ? 0 : 1;
    return elementary ? kSinkMpeg2Video : kSinkTransportStream;
  }
  if (parsed.scheme == L"rtsp") {
    effects.audioEnabled = 1;
    return kSinkRtsp;
  }
  if (parsed.scheme == L"hls") return kSinkHls;
  if (IsMp4Ending(ending)) {
    if (HasNumberedFilePattern(text, parsed.lower)) {
      orvaDbgLog(TRACE, 1, L"Found Segmented MP4 Url Tag: %s", LoggedDestination(text).c_str());
      effects.mp4MuxMode = 2;
      effects.segmentedMp4 = true;
    }
    return kSinkMp4;
  }
  if (ending == L".m2v") {
    effects.audioEnabled = 0;
    return kSinkMpeg2Video;
  }
  if (ending == L".mpg" || EndsWith(parsed.lower, L".ts")) return kSinkTransportStream;
  if (ending == L"m3u8") return kSinkHls;
  if (ending == L".wmv") {
    SetWmv9(effects);
    // Version 9 is the default and wins when both marks occur; "-wmv8" counts only without
    // "-wmv9".
    if (!OccursAfterFirst(text, L"-wmv9") && OccursAfterFirst(text, L"-wmv8")) {
      effects.wmvProfile = 1;
      effects.wmvSdkVersion = 0x00080000;
    }
    return kSinkWmvFile;
  }
  if (ending == L"webm" || ending == L".vp8") return kSinkWebM;
  return kSinkUnknown;
}

}  // namespace

Destination ClassifyDestination(const std::wstring& text, bool udpFormat) {
  Destination destination;
  // Has to run before the rules, which may overwrite the audio setting it makes.
  ReadQueryParameters(text, &destination.effects);
  const ParsedDestination parsed = Parse(text);
  destination.effects.destinationPort = parsed.port;
  destination.sinkType = ClassifyByRules(text, parsed, udpFormat, destination.effects);
  if (parsed.scheme == L"http" || parsed.scheme == L"mms") {
    if (parsed.scheme == L"http") destination.effects.wmHttpDestination = 1;
    destination.sinkType = kSinkWmvNetwork;
    SetWmv9(destination.effects);
  }
  return destination;
}

int SinkTypeOfDestination(const std::wstring& text, bool udpFormat) {
  // Shorter texts are rejected only here; ClassifyDestination has no length test.
  if (text.size() < 4) return kSinkIllegal;
  ReadQueryParameters(text, nullptr);
  const ParsedDestination parsed = Parse(text);
  const std::wstring ending = Ending(parsed.lower);
  if (IsRtmpScheme(parsed.scheme)) return text.find(L"vid:libx264") != std::wstring::npos ? kSinkOtherRtmp : kSinkRtmp;
  if (parsed.scheme == L"udp") {
    if (udpFormat) return kSinkUdpFormat;
    return EndsWith(parsed.lower, L"m2v") ? kSinkMpeg2Video : kSinkTransportStream;
  }
  if (parsed.scheme == L"rtsp") return kSinkRtsp;
  if (parsed.scheme == L"hls") return kSinkHls;
  if (IsMp4Ending(ending)) return kSinkMp4;
  if (ending == L".m2v" || ending == L".mpg") return kSinkMpeg2File;
  if (parsed.scheme == L"http" || parsed.scheme == L"mms") return kSinkWmvNetwork;
  if (ending == L".wmv") return kSinkWmvFile;
  if (ending == L"webm" || ending == L".vp8") return kSinkWebM;
  return kSinkUnknown;
}

}  // namespace engine
