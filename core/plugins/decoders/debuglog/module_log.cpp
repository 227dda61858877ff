#include "core/plugins/decoders/debuglog/module_log.h"

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "winbase/module.h"

void InitModuleEarlyLog(BOOL loading, const CLSID*) {
  if (!loading) return;
  // This code is linked into the module itself, so its own address names the module.
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&InitModuleEarlyLog), &module);
  orvaDbgInitialise(module);
}
