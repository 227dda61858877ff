// The filters the platform always has registered for intelligent connect,
// whatever the registry store holds: the system converters (AVI
// Decompressor, Color Space Converter), which take any video and give video,
// so a capture pin reaches a filter that wants another format on its own.
// Their merits are the system's: the decompressor just below normal, the
// colour converter just above unlikely.
#pragma once

#include <span>

#include "dshow/filter_registry.h"

namespace dshow {

std::span<const RegisteredFilter> SystemFilterRegistrations();

}  // namespace dshow
