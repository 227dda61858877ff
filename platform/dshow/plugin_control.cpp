/*
 * Keeps the process-wide set of filter classes barred from intelligent connect, and the COM object
 * that edits it. CPluginControl instances hold no set of their own, so a change through one shows
 * in all. Readers and writers take the same mutex for each access.
 */
#include "dshow/plugin_control.h"

#include <mutex>
#include <new>
#include <set>

namespace dshow {
namespace {

struct DisabledSet {
  std::mutex lock;
  std::set<GUID> classes;
};

DisabledSet& Disabled() {
  static DisabledSet* set = new DisabledSet;  // never destroyed: graphs may connect during exit
  return *set;
}

}  // namespace

bool IsDisabledForIntelligentConnect(REFCLSID clsid) {
  std::lock_guard guard(Disabled().lock);
  return Disabled().classes.contains(clsid);
}

CUnknown* CPluginControl::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* created = new (std::nothrow) CPluginControl(outer);
  // The result is written only on failure; on success it keeps the caller's value.
  if (!created) *result = E_OUTOFMEMORY;
  return created;
}

HRESULT CPluginControl::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IAMPluginControl) return GetInterface(static_cast<IAMPluginControl*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CPluginControl::IsDisabled(REFCLSID clsid) { return IsDisabledForIntelligentConnect(clsid) ? S_OK : S_FALSE; }

HRESULT CPluginControl::SetDisabled(REFCLSID clsid, BOOL disabled) {
  // The null class is refused because it names no filter.
  if (clsid == GUID_NULL) return E_INVALIDARG;
  std::lock_guard guard(Disabled().lock);
  // Disabling or enabling a class twice changes nothing and still returns S_OK.
  if (disabled) {
    Disabled().classes.insert(clsid);
  } else {
    Disabled().classes.erase(clsid);
  }
  return S_OK;
}

}  // namespace dshow
