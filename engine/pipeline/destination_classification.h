// Classifying an output's destination (a URL or a file path, optionally with
// "+stream") into the sink type that selects its writer, and the engine-wide
// values the destination implies (port, audio, H.264 profile, UDP writer,
// MP4 segmenting, Windows Media version). Pure functions.
#pragma once

#include <optional>
#include <string>

namespace engine {

// Sink types of destinations (the writer kinds).
inline constexpr int kSinkIllegal = -1;
inline constexpr int kSinkUnknown = 0;
inline constexpr int kSinkRtmp = 1;
inline constexpr int kSinkOtherRtmp = 2;
inline constexpr int kSinkMp4 = 3;
inline constexpr int kSinkMp4Other = 4;
inline constexpr int kSinkMpeg2Video = 5;
inline constexpr int kSinkWmvFile = 6;
inline constexpr int kSinkWebM = 7;
inline constexpr int kSinkTransportStream = 8;
inline constexpr int kSinkRtsp = 9;
inline constexpr int kSinkMpeg2File = 10;
inline constexpr int kSinkUdpFormat = 11;
inline constexpr int kSinkHls = 12;
inline constexpr int kSinkWmvNetwork = 13;
inline constexpr int kSinkProgramStream = 14;

// What a destination sets beside its sink type; unset members stay as they are.
struct DestinationEffects {
  int destinationPort = 1234;
  std::optional<int> audioEnabled;
  std::optional<int> h264Profile;
  std::optional<int> udpOutput;
  std::optional<int> wmHttpDestination;
  std::optional<int> wmvProfile;
  std::optional<int> wmvSdkVersion;
  std::optional<int> mp4MuxMode;
  bool segmentedMp4 = false;  // a numbered-file pattern: the segment duration gets a default
};

struct Destination {
  int sinkType = kSinkUnknown;
  DestinationEffects effects;
};

// The broadcast path's rules (an empty text is the caller's business): a
// destination no rule recognises gives kSinkUnknown, which the caller turns
// into an error. Logs the query parameters it acts on.
Destination ClassifyDestination(const std::wstring& text, bool udpFormat);

// The side-effect-free rules of the settings profiles (differ for http, .m2v,
// .mpg); -1 for a text shorter than 4 characters.
int SinkTypeOfDestination(const std::wstring& text, bool udpFormat);

}  // namespace engine
