// The names of graph event codes, for printing.
#pragma once

#include <string>

#include "winbase/types.h"

namespace graphrun {

// "EC_COMPLETE" and so on; "EC_USER+0x..." for codes of the application's
// range, "UNKNOWN" for any other.
std::string EventName(LONG code);

}  // namespace graphrun
