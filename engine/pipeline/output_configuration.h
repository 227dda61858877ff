// The engine's outputs: one record per destination, at most ten, and the
// grouping of outputs with equal encoder settings onto one encoder pair.
// Pure records and functions: the engine guards its list.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace engine {

inline constexpr int kMaxOutputs = 10;

struct OutputConfiguration {
  std::wstring url;
  std::wstring streamName;
  int sinkType = 0;
  int encoderKind = -1;  // -1: not yet classified
  // Encoder fields, filled only in the copy an encoder group's set-up makes.
  int codec = 0;
  int encoderVariant = 0;
  int videoBitrate = 500000;  // bit/s
  int audioBitrate = 32000;   // bit/s
  int resizeWidth = 0;
  int resizeHeight = 0;
  int resizeFlag = 0;  // 0 none, 1 a resizer filter before the encoder, 2 the encoder resizes
  int deinterlacingMode = 0;
  int deinterlacingMethod = 0;
  int threadingMode = 0;
  int frameDistanceMode = 0;
  int iFrameDistance = 0;
  int pFrameDistance = 0;
  int h264Profile = 0;
  int rateControl = 0;
  int cbrPadding = 0;
  int adaptiveQuant = 0;
  int minQuant = 0;
  int maxQuant = 0;
  int quality = 0;
  int vlcMode = 0;
  int refFrames = 0;
  int outputFrameRate = 0;  // 0 keeps the capture rate; 1000 and above in thousandths
};

// The encoder kind a sink type needs.
int EncoderKindForSinkType(int sinkType);

// The output's full address: the URL, then "+" and the stream name when there is one.
std::wstring FullAddress(const OutputConfiguration& output);
// The full address as a log line may show it: the stream name (often the
// publishing key) and the URL's query masked.
std::wstring LoggedAddress(const OutputConfiguration& output);

// Outputs whose encoder kind, bitrates and resize size are equal share one
// encoder pair; the map orders groups by those five fields.
using EncoderGroupKey = std::tuple<int, int, int, int, int>;
struct EncoderGroup {
  OutputConfiguration settings;  // a copy of the group's first output
  std::vector<int> outputs;      // indices, ascending
};
using EncoderGroups = std::map<EncoderGroupKey, EncoderGroup>;

// A destination text ("url+stream") as a log line may show it.
// An output record holding the text's URL (before the first "+") and stream name (after it).
OutputConfiguration SplitDestination(const std::wstring& text);
std::wstring LoggedDestination(const std::wstring& destination);
// A secret-like text (a stream name) with all but its first 4 characters masked.
std::wstring MaskedText(const std::wstring& text);

EncoderGroupKey GroupKeyOf(const OutputConfiguration& output);

// Groups the outputs, whose sink types are already classified: each gets its
// encoder kind; a new group's settings get the resize flag `resizeFlagOf`
// computes for its first output.
template <class ResizeFlagOf>
EncoderGroups GroupOutputs(std::vector<OutputConfiguration>& outputs, ResizeFlagOf resizeFlagOf) {
  EncoderGroups groups;
  for (int i = 0; i < static_cast<int>(outputs.size()); ++i) {
    OutputConfiguration& output = outputs[i];
    output.encoderKind = EncoderKindForSinkType(output.sinkType);
    auto [group, inserted] = groups.try_emplace(GroupKeyOf(output));
    if (inserted) {
      group->second.settings = output;
      group->second.settings.resizeFlag = resizeFlagOf(output);
    }
    group->second.outputs.push_back(i);
  }
  return groups;
}

}  // namespace engine
