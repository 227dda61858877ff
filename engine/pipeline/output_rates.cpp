// Per-output bitrates and frame rates, by index or for every output (index
// below 0). Called from the host's thread, the CPU-load thread (adaptive
// bitrate) and the remote-control thread: the outputs under m_outputsLock,
// the running encoder copied out of its slot under m_graphPointersLock.
#include "common/debuglog.h"
#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "engine/pipeline/graph_builder.h"
#include "winbase/format.h"

namespace engine {
namespace {

// Below 10000 a bitrate is in kbit/s.
int ToBitsPerSecond(int bitrate) { return bitrate < 10000 ? bitrate * 1000 : bitrate; }

}  // namespace

// The video encoder of the group that holds output `output`.
CComPtr<IBaseFilter> CGraphBuilder::VideoEncoderOfOutput(int output) {
  const EncoderGroups groups = EncoderGroupMap();
  int ordinal = 0;
  for (const auto& [key, group] : groups) {
    if (ordinal >= kMaxOutputs) break;
    if (std::find(group.outputs.begin(), group.outputs.end(), output) != group.outputs.end()) {
      std::lock_guard guard(m_graphPointersLock);
      return m_graph.m_pVideoEncoder[ordinal];
    }
    ++ordinal;
  }
  return nullptr;
}

int CGraphBuilder::SetVideoBitrateOfOutput(int output, int bitrate) {
  bitrate = ToBitsPerSecond(bitrate);
  if (bitrate > 500000000) {
    orvaDbgLog(TRACE, 1, L"illegal VideoBitrate %d", bitrate);
    WarnHost(
        winbase::FormatW(L"the video bitrate %d kbit/s is above 500000 kbit/s: coding 100000 kbit/s", bitrate / 1000));
    bitrate = 100000000;
  }
  UpdateOutput(output, [&](OutputConfiguration& o) { o.videoBitrate = bitrate; });
  CComPtr<IBaseFilter> encoder = VideoEncoderOfOutput(output);
  if (CComQIPtr<IOrvaCodecOpts2> options(encoder.p); options) {
    const int kilobits = bitrate / 1000;
    orvaDbgLog(TRACE, 1, L"SetVideoBitrate on-the-fly %d", kilobits);
    options->SetBitrate(&kilobits, kCodecOptionsVersion);
  } else if (output == 0) {
    orvaDbgLog(TRACE, 1, L"SetVideoBitrate %d", bitrate);
    UpdateSettings([&](EngineSettings& s) { s.m_videoBitrate = bitrate; });
  }
  return bitrate;
}

int CGraphBuilder::SetVideoBitrate(int output, int bitrate) {
  const int outputs = GetOutputCount();
  if (output >= outputs) {
    orvaDbgLog(TRACE, 1, L"SetVideoBitrate %d failed, no URL supplied yet or wrong index", bitrate);
    return bitrate;
  }
  if (output >= 0) return SetVideoBitrateOfOutput(output, bitrate);
  for (int i = 0; i < outputs; ++i) SetVideoBitrateOfOutput(i, bitrate);
  return bitrate;
}

// Applies `change` to output `output`, or to every output for an index below
// 0; false for an index past the last output.
bool CGraphBuilder::ChangeOutputs(int output, const std::function<void(OutputConfiguration&)>& change) {
  const int outputs = GetOutputCount();
  if (output >= outputs) return false;
  for (int i = output < 0 ? 0 : output; i < (output < 0 ? outputs : output + 1); ++i) UpdateOutput(i, change);
  return true;
}

int CGraphBuilder::SetAudioBitrate(int output, int bitrate) {
  const int converted = ToBitsPerSecond(bitrate);
  orvaDbgLog(TRACE, 1, L"SetAudioBitrate %d %d ", output, converted);
  if (!ChangeOutputs(output, [&](OutputConfiguration& o) { o.audioBitrate = converted; })) {
    orvaDbgLog(TRACE, 1, L"SetAudioBitrate %d failed, no URL supplied yet or wrong index", bitrate);
  }
  return converted;
}

int CGraphBuilder::SetOutputFrameRate(int output, int rate) {
  orvaDbgLog(TRACE, 1, L"SetOutputFrameRate %d %d ", output, rate);
  if (!ChangeOutputs(output, [&](OutputConfiguration& o) { o.outputFrameRate = rate; })) {
    orvaDbgLog(TRACE, 1, L"SetOutputFrameRate %d failed, no URL supplied yet or wrong index", rate);
  }
  return rate;
}

int CGraphBuilder::OutputField(int output, int OutputConfiguration::*field) {
  std::lock_guard guard(m_outputsLock);
  if (output < 0 || output >= static_cast<int>(m_outputConfigurations.size())) return -1;
  return m_outputConfigurations[output].*field;
}

int CGraphBuilder::GetVideoBitrate(int output) { return OutputField(output, &OutputConfiguration::videoBitrate); }
int CGraphBuilder::GetAudioBitrate(int output) { return OutputField(output, &OutputConfiguration::audioBitrate); }
int CGraphBuilder::GetOutputFrameRate(int output) { return OutputField(output, &OutputConfiguration::outputFrameRate); }

}  // namespace engine
