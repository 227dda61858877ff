// The engine's side of destination classification: the sink type of a
// destination and the engine-wide values it implies, written into the
// settings. Called by the host's thread and by the graph build (under
// m_graphLock); takes only the leaf locks of the settings and the outputs.
#include "common/debuglog.h"
#include "engine/pipeline/destination_classification.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {
namespace {

// Runs inside the UpdateSettings callback of SetUrl. The port is assigned unconditionally, so a
// classification that leaves it alone puts 1234 back in place of an earlier port; an optional
// member without a value keeps the current setting.
void ApplyEffects(const DestinationEffects& effects, EngineSettings& settings) {
  settings.m_destinationPort = effects.destinationPort;
  if (effects.audioEnabled) settings.m_audioEnabled = *effects.audioEnabled;
  if (effects.h264Profile) settings.m_h264Profile = *effects.h264Profile;
  if (effects.udpOutput) settings.m_udpOutput = *effects.udpOutput;
  if (effects.wmHttpDestination) settings.m_wmHttpDestination = *effects.wmHttpDestination;
  if (effects.wmvProfile) settings.m_wmvProfile = *effects.wmvProfile;
  if (effects.wmvSdkVersion) settings.m_wmvSdkVersion = *effects.wmvSdkVersion;
  if (effects.mp4MuxMode) settings.m_mp4MuxMode = *effects.mp4MuxMode;
  // A duration below 1 counts as not configured. With 0 stored, a segmented destination sets
  // 60000; a stored 5000 stays.
  if (effects.segmentedMp4 && settings.m_mp4SegmentDuration < 1) settings.m_mp4SegmentDuration = 60000;
}

void LogIllegalDestination(const std::wstring& destination) {
  orvaDbgLog(TRACE, 0, L"SetUrl: incorrect url/sink name: %s", LoggedDestination(destination).c_str());
  LogErrorA(0, "Unable to write to destination");
}

}  // namespace

// The result separates two empty-handed cases: kSinkUnknown (0) comes back only for an empty
// destination that the caller tolerates, while an empty one that is not tolerated and one no rule
// recognises both give kSinkIllegal (-1) and a log entry.
int CGraphBuilder::SetUrl(const std::wstring& destination, int tolerateEmpty) {
  if (destination.empty()) {
    if (tolerateEmpty) return kSinkUnknown;
    LogIllegalDestination(destination);
    return kSinkIllegal;
  }
  const Destination classified = ClassifyDestination(destination, Setting(&EngineSettings::m_udpFormat) != 0);
  UpdateSettings([&](EngineSettings& settings) { ApplyEffects(classified.effects, settings); });
  if (classified.sinkType == kSinkUnknown) {
    LogIllegalDestination(destination);
    return kSinkIllegal;
  }
  return classified.sinkType;
}

// Unlike SetUrl, this writes no settings and passes kSinkUnknown through without logging. Only -1,
// which a text shorter than 4 characters gives, is reported.
int CGraphBuilder::GetSinkTypeFromUrl(const std::wstring& destination) {
  const int sinkType = SinkTypeOfDestination(destination, Setting(&EngineSettings::m_udpFormat) != 0);
  if (sinkType == kSinkIllegal) LogErrorA(0, "Wrong Destination Url");
  return sinkType;
}

int CGraphBuilder::SetUrlOfOutput(int index, int tolerateEmpty) { return SetUrl(GetOutputURL(index), tolerateEmpty); }

// The sink type goes to output 0 only. The flag is copied out of the callback so that SetConfig
// runs after UpdateSettings has returned.
void CGraphBuilder::SetOutputFormat(int sinkType) {
  UpdateOutput(0, [&](OutputConfiguration& output) { output.sinkType = sinkType; });
  int udpFormat = 0;
  UpdateSettings([&](EngineSettings& settings) {
    // Three sink types decide the flag: 11 sets it, 5 and 8 clear it. Another type, such as 3,
    // keeps the stored value, which is then written to the configuration again.
    if (sinkType == kSinkUdpFormat) settings.m_udpFormat = 1;
    if (sinkType == kSinkMpeg2Video || sinkType == kSinkTransportStream) settings.m_udpFormat = 0;
    udpFormat = settings.m_udpFormat;
  });
  SetConfig(L"UdpFormat", udpFormat == 1 ? L"1" : L"0");
}

}  // namespace engine
