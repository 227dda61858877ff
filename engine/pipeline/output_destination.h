// Destination texts: "url+stream name", the form hosts give and read back.
#pragma once

#include <string>

#include "engine/pipeline/output_configuration.h"

namespace engine {

// An output record holding the text's URL (before the first "+") and stream name (after it).
OutputConfiguration SplitDestination(const std::wstring& text);

}  // namespace engine
