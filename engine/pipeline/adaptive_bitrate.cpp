// The adaptive bitrate of a live broadcast: every RTMP writer statistics
// event is smoothed and sampled, and every few events the video bitrate of
// output 0 is raised while the send buffer stays nearly empty and the
// round-trip time stays near the lowest seen, or lowered when the buffer
// fills (with a stream restart when the cut is deep).
//
// Threads: the thread that drains the graph's events (the control window's
// handler, or the polling of GetCurrentGraphState), once per event, and the
// starting thread, which resets the state. m_adaptiveLock guards the state;
// the settings and outputs are read under it (their leaf locks come after
// it), and it is left before the bitrate setters and RestartStream run.
#include <algorithm>
#include <climits>
#include <cmath>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "engine/pipeline/graph_builder.h"

namespace engine {
namespace {

constexpr double kAdaptiveSmoothing = 0.125;
// Round-trip averages this short (ms) are not taken as the lowest: they are noise.
constexpr int kShortestLowestRtt = 20;
// Events without an acknowledged-payload bitrate before the socket's bitrate is used.
constexpr int kEventsBeforeFallback = 4;

void LogAdaptiveStatistics(int on, const RTMPWriterStatistics& r) {
  orvaDbgLog(TRACE, 3,
             L"CGraphBuilder::AdaptiveBitrate: on=%d, stats->output_buffer_fillness: %d, output_bitrate: %lld, "
             L"output_bitrate2: %lld, output_bitrate3: %lld, video_bitrate: %d, audio_bitrate: %d, packetsRtt: %lu "
             L"ms, clientBytesReceived: %u, videoPacketsSent: %i, audioPacketsSent: %i",
             on, static_cast<int>(r.output_buffer_fillness), static_cast<long long>(r.output_bitrate),
             static_cast<long long>(r.output_bitrate2), static_cast<long long>(r.output_bitrate3),
             static_cast<int>(r.video_bitrate), static_cast<int>(r.audio_bitrate),
             static_cast<unsigned long>(static_cast<DWORD>(r.packetsRtt)), static_cast<unsigned>(r.clientBytesReceived),
             static_cast<int>(r.videoPacketsSent), static_cast<int>(r.audioPacketsSent));
}

// Towards the desired fill, slowed past the highest bitrate the link carried.
AdaptiveChange RaiseBitrate(const AdaptiveBitrateState& state, const EngineSettings& s, int current, double output,
                            int rttAverage) {
  int step = static_cast<int>((s.m_desiredBufferFillness - state.smoothedFill) * current);
  const double factor =
      state.maxAchievedBitrate > 0 ? std::pow(static_cast<double>(current) / state.maxAchievedBitrate, 10) : 1.0;
  orvaDbgLog(TRACE, 3, L"AdaptiveBitrate: factor %f, lowest_rtt_average %d, current_rtt_average %d", factor,
             state.lowestRttAverage, rttAverage);
  if (step >= 50 && factor >= 1) step = static_cast<int>(step / factor);
  const int bitrate = std::min(current + step, s.m_videoBitrate);
  orvaDbgLog(TRACE, 3, L"AdaptiveBitrate: increasing bitrate to %d (max achieved bitrate: %d - output bitrate: %f)",
             bitrate, state.maxAchievedBitrate, output);
  return {AdaptiveChange::Kind::kIncrease, bitrate};
}

// Below what the link carried, by how far the buffer is over the desired
// fill. The buffer stays full for seconds after a narrowing while the
// writer's queue drains into it, so each decision meanwhile scales down a
// bitrate the last one already lowered: the cut is therefore taken at most
// once from the rate the link carries, and an encoder already coding at or
// below that is left as it is (the backlog drains at the difference).
AdaptiveChange CutBitrate(AdaptiveBitrateState& state, const EngineSettings& s, int current, double output) {
  const double excess = state.smoothedFill - s.m_desiredBufferFillness;
  int bitrate = static_cast<int>(current - excess * current);
  const int maximum = s.m_videoBitrate;
  if (output > state.maxAchievedBitrate || (state.maxAchievedBitrate == maximum && output < maximum)) {
    state.maxAchievedBitrate = static_cast<int>(output);
  }
  if (bitrate > output) bitrate = static_cast<int>((bitrate + output) * 0.5);
  const int drainingRate = static_cast<int>(output - excess * output);
  bitrate = std::max({bitrate, drainingRate, s.m_minimumBitrate});
  if (bitrate >= current) return {};
  orvaDbgLog(TRACE, 3,
             L"AdaptiveBitrate: decreasing bitrate from %d to %d (max achieved bitrate: %d - output bitrate: %f)",
             current, bitrate, state.maxAchievedBitrate, output);
  const int percent = static_cast<int>(static_cast<std::int64_t>(bitrate) * 100 / current);
  const bool restart = bitrate > s.m_minimumBitrate && percent < s.m_adaptiveRateRestartPercentage;
  return {AdaptiveChange::Kind::kDecrease, bitrate, restart, percent};
}

}  // namespace

void CGraphBuilder::ResetAdaptiveBitrate() {
  std::lock_guard guard(m_adaptiveLock);
  m_adaptive = AdaptiveBitrateState{};
}

void CGraphBuilder::AdaptiveBitrate(RTMPWriterStatistics& record) {
  if (record.video_bitrate == INT_MAX) record.video_bitrate = 0;
  const EngineSettings settings = Settings();
  LogAdaptiveStatistics(settings.m_autoApplyAdaptiveBitrate, record);
  AdaptiveChange change;
  {
    std::lock_guard guard(m_adaptiveLock);
    AdaptiveBitrateState& state = m_adaptive;
    if (!state.started) {
      state.started = true;
      state.maxAchievedBitrate = settings.m_videoBitrate;
    }
    ++state.events;
    const double fill = record.output_buffer_size < 1
                            ? 0.0
                            : static_cast<double>(record.output_buffer_fillness) / record.output_buffer_size;
    orvaDbgLog(TRACE, 3, L"BitrateStatistics:  sample_fillness %f, buffer_fillness_sum %f", fill, state.smoothedFill);
    const double jump = fill - state.smoothedFill;
    state.smoothedFill += jump * kAdaptiveSmoothing;
    state.rttSum += static_cast<DWORD>(record.packetsRtt);
    const bool fallback = SampleBitrate(state, record);
    if (state.events != settings.m_numberOfSamplesToUse && jump <= 2 * settings.m_bufferFillnessLimitDecBitrate) {
      return;
    }
    if (settings.m_autoApplyAdaptiveBitrate) change = DecideBitrate(state, settings, jump, fallback);
    state.events = 0;
    state.rttSum = 0;
  }
  if (change.kind == AdaptiveChange::Kind::kIncrease) SetVideoBitrate(0, change.bitrate);
  if (change.kind != AdaptiveChange::Kind::kDecrease) return;
  SetVideoBitrateOfOutput(0, change.bitrate);
  if (!change.restart) return;
  orvaDbgLog(TRACE, 1, L"AdaptiveBitrate: bitrateChangeTooHigh, RestartStream diff %d %d", change.percent,
             Setting(&EngineSettings::m_adaptiveRateRestartPercentage));
  RestartStream();
}

// The event's output bitrate: the acknowledged payload's, or the socket's
// while that is missing; fed to the bandwidth check while the
// acknowledged payload's is in use. Answers the fallback flag.
bool CGraphBuilder::SampleBitrate(AdaptiveBitrateState& state, const RTMPWriterStatistics& record) {
  LONGLONG sample = record.output_bitrate;
  bool fallback = false;
  UpdateSettings([&](EngineSettings& s) {
    if (!s.m_sniffingFallback) {
      if (record.output_bitrate3 != 0) {
        sample = record.output_bitrate3;
      } else if (++state.fallbackCount > kEventsBeforeFallback) {
        s.m_sniffingFallback = 1;
      }
    } else if (state.fallbackCount >= 1 && record.output_bitrate3 != 0) {
      if (--state.fallbackCount == 0) s.m_sniffingFallback = 0;
      sample = record.output_bitrate3;
    }
    fallback = s.m_sniffingFallback != 0;
  });
  if (!fallback) AddBandwidthSample(sample);
  state.smoothedBitrate += (static_cast<double>(sample) - state.smoothedBitrate) * kAdaptiveSmoothing;
  return fallback;
}

// The decision of one decision point, with the adaptation on. No output 0,
// or no bitrate on it to scale, decides nothing.
AdaptiveChange CGraphBuilder::DecideBitrate(AdaptiveBitrateState& state, const EngineSettings& s, double jump,
                                            bool fallback) {
  const int current = GetVideoBitrate(0);
  if (current <= 0) return {};
  const double output = std::max(0.0, state.smoothedBitrate - GetAudioBitrate(0));
  const int rttAverage = static_cast<int>(state.rttSum / static_cast<std::uint64_t>(state.events));
  if (!fallback && rttAverage < state.lowestRttAverage && rttAverage > kShortestLowestRtt) {
    state.lowestRttAverage = rttAverage;
  }
  orvaDbgLog(TRACE, 3, L"AdaptiveBitrate: percent_filled %f", state.smoothedFill);
  const double lowest = state.lowestRttAverage;
  const bool nearLowestRtt = lowest + lowest / s.m_rttLimitFactor > rttAverage;
  if (state.smoothedFill < s.m_bufferFillnessLimitIncBitrate && current < s.m_videoBitrate &&
      jump < s.m_bufferFillnessLimitIncBitrate && (fallback || nearLowestRtt)) {
    return RaiseBitrate(state, s, current, output, rttAverage);
  }
  if (state.smoothedFill > s.m_bufferFillnessLimitDecBitrate) return CutBitrate(state, s, current, output);
  return {};
}

}  // namespace engine
