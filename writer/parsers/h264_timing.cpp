/*
 * Turns the SPS timing fields into frames per second, never below 1.0, so the reorder buffer can
 * divide by the result.
 */
#include "writer/parsers/h264_timing.h"

#include "common/debuglog.h"

namespace {

// The NTSC family: 1001 ticks at these time scales are exactly these rates.
double NtscFrameRate(uint32_t timeScale) {
  switch (timeScale) {
    case 48000:
      return 23.976;
    case 60000:
      return 29.97;
    case 120000:
      return 59.94;
    default:
      // Other scales stay unrounded, at two ticks per frame: 50000 gives about 24.975.
      return timeScale / 1001.0 / 2.0;
  }
}

}  // namespace

double H264FrameRate(const H264SPS& sps) {
  if (!sps.timing_info_present_flag) return kH264DefaultFrameRate;
  if (sps.num_units_in_tick == 0) {
    orvaDbgLog(TRACE, 0, L"CParserH264Base::GetAccessUnit: warning: num_units_in_tick is zero");
    return kH264DefaultFrameRate;
  }
  if (sps.time_scale == 0) {
    orvaDbgLog(TRACE, 0, L"CParserH264Base::GetAccessUnit: warning: time_scale is zero");
    return kH264DefaultFrameRate;
  }
  // The cast keeps the fraction: 125 over 2 gives 31.25, where integer division would give 31.0.
  const double rate = sps.num_units_in_tick == 1001 ? NtscFrameRate(sps.time_scale)
                                                    : static_cast<double>(sps.time_scale) / sps.num_units_in_tick / 2.0;
  // Exactly 1.0 is kept; a time scale of 1 with 1 unit gives 0.5 and falls back.
  if (rate < 1.0) {
    orvaDbgLog(TRACE, 0, L"CParserH264Base::GetAccessUnit: warning: computed framerate smaller than 1.0");
    return kH264DefaultFrameRate;
  }
  return rate;
}
