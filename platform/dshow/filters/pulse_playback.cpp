/*
 * Plays PCM on the default PulseAudio server over one connection, made by Open, fed by Write and
 * closed with the object.
 */
#include "dshow/filters/pulse_playback.h"

#include <pulse/simple.h>

#include "capture/pulse_devices.h"

std::unique_ptr<PulsePlayback> PulsePlayback::Open(const WAVEFORMATEX& format) {
  // Asked first without autospawn: the simple API would start a server of its own.
  if (format.wBitsPerSample != 16 || !capture::PulseServerReachable()) return nullptr;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, format.nSamplesPerSec, static_cast<uint8_t>(format.nChannels)};
  int error = 0;
  pa_simple* simple =
      pa_simple_new(nullptr, "orvantis", PA_STREAM_PLAYBACK, nullptr, "preview", &spec, nullptr, nullptr, &error);
  // The constructor only gets a live connection, so the destructor can free it without a null
  // check.
  if (!simple) return nullptr;
  return std::unique_ptr<PulsePlayback>(new PulsePlayback(simple));
}

PulsePlayback::~PulsePlayback() { pa_simple_free(static_cast<pa_simple*>(simple_)); }

// Success means that the server's buffer took the bytes, not that they have been played.
bool PulsePlayback::Write(const BYTE* data, size_t size) {
  int error = 0;
  return pa_simple_write(static_cast<pa_simple*>(simple_), data, size, &error) >= 0;
}
