// PulseAudio sources (PipeWire serves the same API) as audio capture
// devices. Monitor sources of outputs are left out. The server is never
// started for the listing (no autospawn); without one the list is empty.
#pragma once

#include <vector>

#include "capture/devices.h"

namespace capture {

std::vector<DeviceInfo> ListPulseSources();
// Whether a server answers (it is never started for this).
bool PulseServerReachable();

}  // namespace capture
