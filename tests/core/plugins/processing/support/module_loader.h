// A processing module as the engine meets it: loaded by file name from the
// build's library folder and registered through its own DllRegisterServer
// (each test starts with an empty registry).
#pragma once

namespace processingtest {

// Fails the current test when the module cannot be loaded or registered.
void LoadAndRegisterModule(const char* file);

}  // namespace processingtest
