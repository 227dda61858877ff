// A module for the loader tests: two exports, a file version, and a lookup of
// its own handle from an address inside it, made both when it is loaded (as a
// module's start-up code does) and on request.
#include "winbase/module.h"

#define TOY_EXPORT extern "C" __attribute__((visibility("default")))

ORVA_DECLARE_FILE_VERSION(1, 2, 3, 4);

namespace {

HMODULE OwnHandle() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnHandle), &module);
  return module;
}

HMODULE g_handleAtLoad = nullptr;

__attribute__((constructor)) void OnLoad() { g_handleAtLoad = OwnHandle(); }

}  // namespace

TOY_EXPORT int ToyAnswer() { return 42; }
TOY_EXPORT HMODULE ToyOwnHandle() { return OwnHandle(); }
TOY_EXPORT HMODULE ToyHandleAtLoad() { return g_handleAtLoad; }
