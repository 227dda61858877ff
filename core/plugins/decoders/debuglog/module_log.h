// The earlier debug log of a filter module: started when the module loads,
// before any filter exists. A module names it as the init routine of its
// classes in g_Templates.
#pragma once

#include "winbase/guid.h"
#include "winbase/types.h"

void InitModuleEarlyLog(BOOL loading, const CLSID* clsid);
