// A file decoded by libavformat and libavcodec as a player decodes it (edit
// lists and skipped priming applied): where each flash is shown and where the
// beep that should start with it starts in the decoded sound.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace alignment {

struct DecodedAlignment {
  std::string error;            // empty when the file decoded
  std::vector<double> flashes;  // seconds, when each flash is shown
  // Seconds from each flash to the beep's start, to a fraction of a sample
  // (the best match of the beep within 0.1 s of the flash).
  std::vector<double> offsets;
  double videoStart = 0;  // the streams' start times, seconds
  double audioStart = 0;
};

DecodedAlignment DecodeAlignment(const std::filesystem::path& file);

}  // namespace alignment
