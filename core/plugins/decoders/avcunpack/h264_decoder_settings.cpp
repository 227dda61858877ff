/*
 * Gathers the decoder's options from one registry key into a plain struct, with a default for each
 * value that is missing. Some numbers are also held to a range, while the rest are kept as stored.
 * The output format is a text, matched against a table to give a colour format number. Nothing is
 * cached, so each call reads the registry again.
 */
#include "core/plugins/decoders/avcunpack/h264_decoder_settings.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "mediakit/umc_defs.h"

namespace {

constexpr DWORD kFourCCTextBytes = 200;

struct ForcedFormatRow {
  const char* text;
  int format;
};

constexpr ForcedFormatRow kForcedFormats[] = {
    {"YV12", UMC::YV12},    {"I420", UMC::YUV420}, {"IYUV", UMC::YUV420}, {"YUY2", UMC::YUY2},     {"UYVY", UMC::UYVY},
    {"ARGB32", UMC::RGB32}, {"RGB32", UMC::RGB32}, {"RGB24", UMC::RGB24}, {"RGB565", UMC::RGB565},
};

int Read(const char* name, int defaultValue) { return getRegistryKey(kAvcunpackKey, name, defaultValue); }

// The value when it is within lo..hi, else `otherwise`.
int Within(int value, int lo, int hi, int otherwise) { return value >= lo && value <= hi ? value : otherwise; }

}  // namespace

int ForcedOutputFormatOf(const std::string& fourCC) {
  int format = kNoForcedFormat;
  // Runs on past a match, which changes nothing because no text is in the table twice.
  for (const ForcedFormatRow& row : kForcedFormats) {
    if (fourCC == row.text) format = row.format;
  }
  return format;
}

H264DecoderSettings ReadH264DecoderSettings() {
  H264DecoderSettings settings;
  settings.forceCpu = Read("forceCpu", 0);
  settings.deblockingMode = Read("DeblockingMode", 1);
  settings.droppingMode = Read("DroppingMode", 2);
  settings.deinterlacingMode = Within(Read("DeinterlacingMode", 1), 0, 2, 1);
  settings.deinterlacingMethod = Within(Read("DeinterlacingMethod", 0), 0, 5, 0);
  // Clamped to the nearest limit, so 12 becomes 8, whereas Within replaces a bad value: a
  // DeinterlacingMode of 7 becomes 1.
  settings.threadingMode = std::clamp(Read("ThreadingMode", 0), 0, 8);
  settings.aspectRatioMode = Within(Read("forceAspectRatioMode", 0), 0, 2, 0);
  settings.desReturnMode = Read("DESReturnMode", 0);
  char text[kFourCCTextBytes] = {};
  HKEY root = nullptr;
  // The buffer's last byte stays 0, so the text always ends within it.
  if (getRegistryKey(kAvcunpackKey, "ForceOutputFourCC", text, kFourCCTextBytes - 1, &root) == 0 && text[0] != 0) {
    orvaDbgLogTrace(0, "Comparing to media type found in registry (%s)", text);
    settings.forcedOutputFormat = ForcedOutputFormatOf(text);
  }
  settings.outputAlignment = Read("OutputAlignment", 4);
  return settings;
}
