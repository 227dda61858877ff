// The processing modules as the engine meets them: a module of the build
// loaded by file name and registered through its own DllRegisterServer
// (each test starts with an empty registry), then a filter by CLSID.
#pragma once

#include <gtest/gtest.h>

#include "com/comptr.h"
#include "strmbase/interfaces.h"

namespace processingtest {

// Fails the test when the module cannot be loaded or registered.
void RegisterModuleFile(const char* file);
// Registers the module and creates the filter; null on failure.
CComPtr<IBaseFilter> CreateFromModuleFile(const char* file, REFCLSID clsid);

}  // namespace processingtest
