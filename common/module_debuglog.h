// The debug log of a filter module: started when the module loads and ended
// when it unloads. A module names it as the init routine of its classes in
// g_Templates, the table every filter module defines.
#pragma once

#include "winbase/guid.h"
#include "winbase/types.h"

void InitModuleDebugLog(BOOL loading, const CLSID* clsid);
