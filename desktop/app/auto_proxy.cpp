/*
 * Serves the automation class and writes its registry entries. CreateInstance makes a proxy, which
 * ties itself to the main dialog through a pair of pointers, and the dispatch table maps member
 * numbers to its methods. Registering writes the user's keys and then offers the class object in
 * process; unregistering withdraws the class object first and then deletes the keys.
 */
#include "app/auto_proxy.h"

#include <string>

#include "app/app_main_window.h"
#include "com/builtin_classes.h"
#include "common/registry_settings.h"
#include "dialog/main_dialog.h"
#include "winbase/guid.h"
#include "winbase/registry.h"

namespace tavoran {
namespace {

// Get and put share number 2 because they are one property to a dispatch client.
constexpr com::DispatchMember<CMfcTestDlgAutoProxy> kProxyMembers[] = {
    com::MethodWithResult<&CMfcTestDlgAutoProxy::myMethod>(1, L"myMethod"),
    com::PropertyGet<&CMfcTestDlgAutoProxy::get_MyProp1>(2, L"MyProp1"),
    com::PropertyPut<&CMfcTestDlgAutoProxy::put_MyProp1>(2, L"MyProp1"),
};

const com::ClassEntry kProxyClasses[] = {
    {CLSID_MfcTestApplication, L"MfcTest.Application", &CMfcTestDlgAutoProxy::CreateInstance}};

const std::wstring kUserClasses = L"Software\\Classes\\";

std::wstring ClassKey() { return kUserClasses + L"CLSID\\" + winbase::GuidToString(CLSID_MfcTestApplication); }

}  // namespace

CUnknown* CMfcTestDlgAutoProxy::CreateInstance(IUnknown* outer, HRESULT*) { return new CMfcTestDlgAutoProxy(outer); }

CMfcTestDlgAutoProxy::CMfcTestDlgAutoProxy(IUnknown* outer) : CUnknown(L"CMfcTestDlgAutoProxy", outer) {
  // With no main dialog set the cast gives null and the proxy stays unattached.
  if (auto* dialog = dynamic_cast<CMfcTestDlg*>(MainWindow())) {
    m_pDialog = dialog;
    m_pDialog->m_pAutoProxy = this;
  }
}

CMfcTestDlgAutoProxy::~CMfcTestDlgAutoProxy() {
  // Clears the back pointer so the dialog does not keep the address of a destroyed proxy.
  if (m_pDialog) m_pDialog->m_pAutoProxy = nullptr;
}

HRESULT CMfcTestDlgAutoProxy::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMfcTest || iid == IID_IDispatch) return GetInterface(static_cast<IMfcTest*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

std::span<const com::DispatchMember<CMfcTestDlgAutoProxy>> CMfcTestDlgAutoProxy::DispatchMembers() {
  return kProxyMembers;
}

HRESULT CMfcTestDlgAutoProxy::myMethod(BSTR, LONG* result) {
  *result = 0;
  return S_OK;
}

HRESULT CMfcTestDlgAutoProxy::get_MyProp1(LONG* value) {
  *value = 0;
  return S_OK;
}

// The value is dropped, so a later read still gives 0.
HRESULT CMfcTestDlgAutoProxy::put_MyProp1(LONG) { return S_OK; }

HRESULT RegisterAutomationServer(const std::wstring& programPath) {
  const std::wstring clsid = winbase::GuidToString(CLSID_MfcTestApplication);
  const std::wstring classKey = ClassKey();
  // The && chain stops at the first write that fails, and keys written before it stay. The class
  // object is offered below in either case, so E_FAIL speaks only of the registry.
  const bool written =
      setRegistryString(HKEY_CURRENT_USER, (kUserClasses + kMfcTestProgId).c_str(), L"", L"MfcTest.Application") == 0 &&
      setRegistryString(HKEY_CURRENT_USER, (kUserClasses + kMfcTestProgId + L"\\CLSID").c_str(), L"", clsid.c_str()) ==
          0 &&
      setRegistryString(HKEY_CURRENT_USER, classKey.c_str(), L"", L"MfcTest.Application") == 0 &&
      setRegistryString(HKEY_CURRENT_USER, (classKey + L"\\ProgID").c_str(), L"", kMfcTestProgId) == 0 &&
      setRegistryString(HKEY_CURRENT_USER, (classKey + L"\\LocalServer32").c_str(), L"", programPath.c_str()) == 0;
  com::RegisterBuiltinClasses(kProxyClasses);
  return written ? S_OK : E_FAIL;
}

HRESULT UnregisterAutomationServer() {
  com::RemoveBuiltinClasses(kProxyClasses);
  RegDeleteTreeW(HKEY_CURRENT_USER, (kUserClasses + kMfcTestProgId).c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, ClassKey().c_str());
  // The results of the deletions are ignored, so keys that are already missing do not make this
  // fail.
  return S_OK;
}

}  // namespace tavoran
