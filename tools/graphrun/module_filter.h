// Filters from modules: a filter module is loaded by its file name (as the
// platform loader finds it: next to graphrun, in ORVA_MODULE_PATH, and then in
// the lib folder beside graphrun's folder, where the build puts modules) and
// the filter made by the module's own class factory.
#pragma once

#include "command_line.h"
#include "strmbase/stream_interfaces.h"

namespace graphrun {

HRESULT CreateModuleFilter(const FilterSpec& spec, IBaseFilter** filter);
// Registers the module's classes for the current user (its DllRegisterServer),
// so its property pages can be made by class id.
HRESULT RegisterModule(const FilterSpec& spec);

}  // namespace graphrun
