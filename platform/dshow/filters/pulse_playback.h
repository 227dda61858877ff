// Playing 16-bit PCM to a PulseAudio server through the blocking simple API.
#pragma once

#include <memory>

#include "strmbase/formats.h"

class PulsePlayback {
 public:
  // Null when no server can be reached (the server is never started for this).
  static std::unique_ptr<PulsePlayback> Open(const WAVEFORMATEX& format);
  ~PulsePlayback();
  // Blocks while the server's buffer is full; false when the server went away.
  bool Write(const BYTE* data, size_t size);

 private:
  explicit PulsePlayback(void* simple) : simple_(simple) {}
  void* simple_;
};
