// The program's small automation server: "MfcTest.Application", a dispatch
// interface with one method that does nothing and one property that reads 0.
// A proxy made while the main dialog runs points at it (and the dialog back
// at the proxy), so the dialog hides instead of closing while a client holds
// it. Registration is for the current user only (the user's classes key);
// the class object is served in process, since no other process can reach it here.
//
// Threads: the UI thread makes and releases proxies.
#pragma once

#include "com/cunknown.h"
#include "com/dispatchtable.h"
#include "com/guidliteral.h"

namespace tavoran {

inline constexpr CLSID CLSID_MfcTestApplication = com::GuidLiteral("{D5793239-CF73-4F9F-8443-E011515F2F17}");
inline constexpr GUID LIBID_MfcTest = com::GuidLiteral("{F362C235-9CB9-428E-9755-450EB081F0FD}");
inline constexpr const wchar_t* kMfcTestProgId = L"MfcTest.Application";

ORVA_INTERFACE(IMfcTest, "4D3A1B2E-6C7F-4E2A-9B51-0E7C2D8F3A61") : public IDispatch{};

class CMfcTestDlg;

class CMfcTestDlgAutoProxy final : public CUnknown, public com::TableDispatch<IMfcTest, CMfcTestDlgAutoProxy> {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);
  explicit CMfcTestDlgAutoProxy(IUnknown* outer);
  ~CMfcTestDlgAutoProxy() override;
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  static std::span<const com::DispatchMember<CMfcTestDlgAutoProxy>> DispatchMembers();

  HRESULT myMethod(BSTR text, LONG* result);
  HRESULT get_MyProp1(LONG* value);
  HRESULT put_MyProp1(LONG value);

  CMfcTestDlg* m_pDialog = nullptr;
};

// Registers the class for the current user (ProgID, CLSID, the program's path)
// and serves its class object in this process.
HRESULT RegisterAutomationServer(const std::wstring& programPath);
// Removes the current user's registration and stops serving the class object.
HRESULT UnregisterAutomationServer();

}  // namespace tavoran
