// castengine.so: the engine control's module. Its exports create the control
// class, register it (for the machine, or for the current user after
// DllInstall(TRUE, "user") or with "PerUserRegistration") and start the
// module's debug log when the module loads.
//
// Threads: the exports run on the caller's thread. A per-user registration
// redirects the classes root for the process while it runs, so registrations
// are not meant to run on two threads at once.
#include <cwctype>

#include "com/inprocserver.h"
#include "com/registrykey.h"
#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "engine/config/config_store.h"
#include "engine/control/engine_control.h"
#include "winbase/guid.h"

namespace {

const com::ClassEntry kClasses[] = {
    {engine::CLSID_RTMPActiveX, engine::kRTMPActiveXClassName, &engine::CTestDLG2::CreateInstance}};

constexpr const char* kBanner = "orvantis Velcaster Plugin DLL Loaded. \r\nV 3,7,7,2 6841";

std::wstring ModulePath() { return com::ModulePathFromAddress(reinterpret_cast<const void*>(&ModulePath)); }

__attribute__((constructor)) void OnProcessAttach() {
  orvaDbgInitialiseModule(ModulePath().c_str());
  orvaDbgLogA(TRACE, 1, "%s", kBanner);
}

// The keys besides InprocServer32 that name the control: its ProgIDs, and
// the control's entries under its class key.
HRESULT RegisterNames() {
  const std::wstring clsid = winbase::GuidToString(engine::CLSID_RTMPActiveX);
  const std::wstring classKey = L"CLSID\\" + clsid;
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring value;
  } values[] = {
      {engine::kRTMPActiveXProgId, nullptr, engine::kRTMPActiveXClassName},
      {std::wstring(engine::kRTMPActiveXProgId) + L"\\CLSID", nullptr, clsid},
      {engine::kRTMPActiveXVersionIndependentProgId, nullptr, engine::kRTMPActiveXClassName},
      {std::wstring(engine::kRTMPActiveXVersionIndependentProgId) + L"\\CLSID", nullptr, clsid},
      {std::wstring(engine::kRTMPActiveXVersionIndependentProgId) + L"\\CurVer", nullptr, engine::kRTMPActiveXProgId},
      {classKey + L"\\ProgID", nullptr, engine::kRTMPActiveXProgId},
      {classKey + L"\\VersionIndependentProgID", nullptr, engine::kRTMPActiveXVersionIndependentProgId},
      {classKey + L"\\Programmable", nullptr, L""},
      {classKey + L"\\Control", nullptr, L""},
      {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {classKey + L"\\TypeLib", nullptr, winbase::GuidToString(engine::LIBID_RTMPActiveX)},
      {classKey + L"\\Version", nullptr, L"1.0"},
  };
  for (const auto& value : values) {
    com::RegistryKey key;
    LONG err = key.Create(HKEY_CLASSES_ROOT, value.key);
    if (err == ERROR_SUCCESS) err = com::SetTextValue(key.get(), value.name, value.value);
    if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(err);
  }
  return S_OK;
}

void UnregisterNames() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, engine::kRTMPActiveXProgId);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, engine::kRTMPActiveXVersionIndependentProgId);
}

bool PerUserRegistration() { return getRegistryKey(engine::kEngineRegistryKey, L"PerUserRegistration", 0) != 0; }

// While it lives, the classes root is the current user's "Software\Classes"
// (for a per-user registration). The redirection ends with the call that
// needed it: it is a process-wide setting.
class ClassesRootRedirection {
 public:
  explicit ClassesRootRedirection(bool perUser) {
    if (!perUser) return;
    orvaDbgLog(TRACE, 1, L"COM_PER_USER_REGISTRATION_OLD");
    com::RegistryKey classes;
    if (classes.Create(HKEY_CURRENT_USER, L"Software\\Classes") == ERROR_SUCCESS &&
        RegOverridePredefKey(HKEY_CLASSES_ROOT, classes.get()) == ERROR_SUCCESS) {
      orvaDbgLog(TRACE, 1, L"RegOverridePredefKey succeeded.");
      active_ = true;
    } else {
      orvaDbgLog(TRACE, 1, L"RegOverridePredefKey FAILED.");
    }
    orvaDbgLog(TRACE, 1, L"COM_PER_USER_REGISTRATION");
  }
  ~ClassesRootRedirection() {
    if (active_) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  }
  ClassesRootRedirection(const ClassesRootRedirection&) = delete;
  ClassesRootRedirection& operator=(const ClassesRootRedirection&) = delete;

 private:
  bool active_ = false;
};

HRESULT Register(bool perUser) {
  const ClassesRootRedirection redirection(perUser);
  const HRESULT hr = com::RegisterServer(kClasses, ModulePath());
  return FAILED(hr) ? hr : RegisterNames();
}

HRESULT Unregister(bool perUser) {
  if (perUser) orvaDbgLog(TRACE, 1, L"COM_PER_USER_REGISTRATION UNREGISTER");
  const ClassesRootRedirection redirection(perUser);
  UnregisterNames();
  return com::UnregisterServer(kClasses);
}

}  // namespace

ORVA_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return com::GetClassObject(kClasses, clsid, iid, object);
}

ORVA_COM_EXPORT HRESULT DllCanUnloadNow() { return com::CanUnloadNow(); }

ORVA_COM_EXPORT HRESULT DllRegisterServer() {
  orvaDbgLog(TRACE, 1, L"DllRegisterServer");
  return Register(PerUserRegistration());
}

ORVA_COM_EXPORT HRESULT DllUnregisterServer() { return Unregister(PerUserRegistration()); }

// With the command line "user" (any case) the control is registered for the
// current user, who then also gets "PerUserRegistration", so the engine
// loads its modules from "LoadLibraryPath" ".".
ORVA_COM_EXPORT HRESULT DllInstall(BOOL install, LPCWSTR commandLine) {
  orvaDbgLog(TRACE, 1, L"DllInstall");
  bool perUser = PerUserRegistration();
  if (commandLine) {
    orvaDbgLog(TRACE, 1, L"%s", commandLine);
    std::wstring text(commandLine);
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    if (text == L"user") {
      orvaDbgLog(TRACE, 1, L"SetPerUserRegistration");
      perUser = true;
      if (install) setRegistryDword(engine::kEngineRegistryKey, L"PerUserRegistration", 1);
    }
  }
  if (!install) return Unregister(perUser);
  const HRESULT hr = Register(perUser);
  if (FAILED(hr)) Unregister(perUser);
  return hr;
}
