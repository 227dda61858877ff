// The class-factory templates of a filter module and the registration of its
// filters.
//
// A module lists its classes once, in the table g_Templates (with
// g_cTemplates entries): name, CLSID, create function, an optional routine
// called when the module loads and unloads, and the filter's setup data
// (merit, pins, media types) for the filter mapper. dllentry.h turns the
// table into the module's exports.
#pragma once

#include <string>

#include "com/cunknown.h"
#include "strmbase/mapper.h"
#include "winbase/types.h"

using LPFNNewCOMObject = CUnknown* (*)(IUnknown* outer, HRESULT* result);
// Called with TRUE when the module loads and FALSE when it unloads.
using LPFNInitRoutine = void (*)(BOOL loading, const CLSID* clsid);

class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;  // null for classes that are no filters

  BOOL IsClassID(REFCLSID clsid) const { return *m_ClsID == clsid; }
  CUnknown* CreateInstance(IUnknown* outer, HRESULT* result) const { return m_lpfnNew(outer, result); }
};

// Registers (or removes) a filter's setup data with the mapper under the
// legacy filter category. Removing a filter that was not registered succeeds.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* setup, IFilterMapper2* mapper, BOOL doRegister);

namespace strmbase {

// DllGetClassObject over a template table.
HRESULT GetTemplateClassObject(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID iid,
                               void** object);
// Calls every template's init routine.
void InitTemplates(const CFactoryTemplate* templates, int count, BOOL loading);
// Registration of a module: the COM classes of every template (in-process
// server at modulePath) and the filters of the templates with setup data
// (through CLSID_FilterMapper2). Unregistering removes both.
HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, const std::wstring& modulePath, BOOL doRegister);
// Registers (or removes) one filter's setup data through a new CLSID_FilterMapper2;
// S_FALSE without setup data.
HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, BOOL doRegister);

}  // namespace strmbase
