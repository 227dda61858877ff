// The COM library: per-thread initialisation, creating objects of registered
// in-process classes, GUIDs and their text forms.
//
// A class built into the platform's libraries (builtin_classes.h) is found
// first; one whose library the process has not loaded yet is found through
// the platform's registration of its classes (system_classes.h), which loads
// that library from the folder of libcom.so. Any other class is found under "CLSID\{clsid}\InprocServer32" (its
// default value is the module path): first under the current user's
// "Software\Classes", where per-user registration writes, then under
// HKEY_CLASSES_ROOT. A module is loaded once per path and stays loaded.
//
// As COM requires, a thread must call CoInitialize(Ex) before it creates
// objects (CO_E_NOTINITIALIZED otherwise), unless some thread of the process
// holds a multithreaded apartment, which every thread then shares.
#pragma once

#include "com/taskmem.h"
#include "com/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// CoInitialize enters a single-threaded apartment. S_OK the first time on a
// thread, S_FALSE for every further call (each is paired with CoUninitialize);
// RPC_E_CHANGED_MODE when the thread is already in the other kind of apartment.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coinit);
void CoUninitialize();

// The class object of an in-process class, asked for `iid`. Errors:
// REGDB_E_CLASSNOTREG (not registered, or `clsctx` without
// CLSCTX_INPROC_SERVER), CO_E_DLLNOTFOUND (the module file is missing),
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (a library the module needs is
// missing), CO_E_ERRORINDLL (the module cannot be loaded otherwise or has no
// DllGetClassObject), or what the module's DllGetClassObject answers
// (CLASS_E_CLASSNOTAVAILABLE when it does not serve the class, as for a
// platform library that does not serve a class registered to it).
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, LPVOID serverInfo, REFIID iid, LPVOID* object);
// The class object's IClassFactory::CreateInstance; errors as CoGetClassObject.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsctx, REFIID iid, LPVOID* object);

// Puts an in-process object into its running state: every object here runs
// once created, so this answers S_OK (E_INVALIDARG for none).
HRESULT OleRun(LPUNKNOWN object);

// A random (version 4) GUID.
HRESULT CoCreateGuid(GUID* guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in task memory (CoTaskMemFree).
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
