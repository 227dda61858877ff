// The exports of a filter module over its class-factory template table.
// Include this in the one file of the module that defines the table:
//
//   CFactoryTemplate g_Templates[] = {
//       {L"My Filter", &CLSID_MyFilter, CMyFilter::CreateInstance, nullptr, &sudMyFilter}};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//   ORVA_FILTER_MODULE_EXPORTS
//
// A module with registration steps of its own uses
// ORVA_FILTER_MODULE_CLASS_EXPORTS and writes DllRegisterServer and
// DllUnregisterServer around AMovieDllRegisterServer2.
#pragma once

#include "com/inprocserver.h"
#include "strmbase/factory.h"

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// Registers (TRUE) or unregisters (FALSE) every class and filter of the module's table.
inline HRESULT AMovieDllRegisterServer2(BOOL doRegister) {
  // The table lives in the module, so its address finds the module's file.
  return strmbase::RegisterTemplates(g_Templates, g_cTemplates, com::ModulePathFromAddress(g_Templates),
                                     doRegister);
}

// DllGetClassObject, DllCanUnloadNow and the templates' init routines at load and unload.
#define ORVA_FILTER_MODULE_CLASS_EXPORTS                                                        \
  ORVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {         \
    return ::strmbase::GetTemplateClassObject(g_Templates, g_cTemplates, clsid, iid, object);    \
  }                                                                                             \
  ORVA_COM_EXPORT HRESULT DllCanUnloadNow() { return ::com::CanUnloadNow(); }                   \
  __attribute__((constructor)) static void OrvaFilterModuleLoad() {                              \
    ::strmbase::InitTemplates(g_Templates, g_cTemplates, TRUE);                                  \
  }                                                                                             \
  __attribute__((destructor)) static void OrvaFilterModuleUnload() {                             \
    ::strmbase::InitTemplates(g_Templates, g_cTemplates, FALSE);                                 \
  }

// All four exports, registration through AMovieDllRegisterServer2.
#define ORVA_FILTER_MODULE_EXPORTS                                                              \
  ORVA_FILTER_MODULE_CLASS_EXPORTS                                                              \
  ORVA_COM_EXPORT HRESULT DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }          \
  ORVA_COM_EXPORT HRESULT DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
