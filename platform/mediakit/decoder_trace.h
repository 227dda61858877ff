// Where the kit's decoders write their trace lines: a printf-style function
// with a level, as the filter modules' debug log offers it. The default
// writes nothing.
#pragma once

#include "winbase/types.h"

namespace UMC {

using TraceFunction = void (*)(DWORD level, const char* format, ...);

void NoTrace(DWORD level, const char* format, ...);

}  // namespace UMC
