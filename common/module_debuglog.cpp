/*
 * Ties the debug log's life to the module's, finding the module's path through the address of
 * g_Templates.
 */
#include "common/module_debuglog.h"

#include "com/inprocserver.h"
#include "common/debuglog.h"
#include "strmbase/dllentry.h"

void InitModuleDebugLog(BOOL loading, const CLSID*) {
  if (loading) {
    orvaDbgInitialiseModule(com::ModulePathFromAddress(g_Templates).c_str());
  } else {
    orvaDbgTerminate();
  }
}
