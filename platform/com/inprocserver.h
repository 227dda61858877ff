// The exports of an in-process server module and the class registration
// behind them.
//
// A module lists its classes once and exports the four entry points with one line:
//
//   const com::ClassEntry kClasses[] = {{CLSID_Toy, L"Toy Object", &CToy::CreateInstance}};
//   ORVA_INPROC_SERVER_EXPORTS(kClasses)
//
// Registration writes, under HKEY_CLASSES_ROOT, "CLSID\{clsid}" (default value:
// the class name) and "CLSID\{clsid}\InprocServer32" (default value: the
// module's full path, "ThreadingModel" = "Both"); unregistration removes the
// "CLSID\{clsid}" key with everything below it.
#pragma once

#include <span>
#include <string>

#include "com/classfactory.h"

namespace com {

// The signatures of the exports, for callers that look them up in a module.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

HRESULT RegisterInprocServer(REFCLSID clsid, const wchar_t* name, const std::wstring& modulePath);
// S_OK also when the class was not registered.
HRESULT UnregisterInprocServer(REFCLSID clsid);

// Registers every class of the table with the module path; stops at the first
// failure (E_FAIL for an empty path, else the registry's error as an HRESULT).
HRESULT RegisterServer(std::span<const ClassEntry> classes, const std::wstring& modulePath);
HRESULT UnregisterServer(std::span<const ClassEntry> classes);

// The full path of the loaded module that holds `address`; empty when unknown.
// A framework that implements the exports in a shared library of its own must
// be handed an address inside the module (such as the module's DllRegisterServer).
std::wstring ModulePathFromAddress(const void* address);

}  // namespace com

// Modules are built with hidden symbols: the entry points are made visible.
#define ORVA_COM_EXPORT extern "C" __attribute__((visibility("default")))

#define ORVA_INPROC_SERVER_EXPORTS(classes)                                                     \
  ORVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {         \
    return ::com::GetClassObject(classes, clsid, iid, object);                                  \
  }                                                                                             \
  ORVA_COM_EXPORT HRESULT DllCanUnloadNow() { return ::com::CanUnloadNow(); }                   \
  ORVA_COM_EXPORT HRESULT DllRegisterServer() {                                                 \
    /* any address inside this module finds the module's own file */                          \
    return ::com::RegisterServer(                                                               \
        classes, ::com::ModulePathFromAddress(reinterpret_cast<const void*>(&DllRegisterServer))); \
  }                                                                                             \
  ORVA_COM_EXPORT HRESULT DllUnregisterServer() { return ::com::UnregisterServer(classes); }
