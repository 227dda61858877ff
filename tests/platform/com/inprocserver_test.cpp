// The toy module (plugin/) copied into a temp folder, registered through its
// own DllRegisterServer and created with CoCreateInstance.
#include "com/inprocserver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "com/builtin_classes.h"
#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/registrykey.h"
#include "platform/com/plugin/toy_interfaces.h"
#include "support/temp_dir.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace {

// A relative path, used directly under HKEY_CLASSES_ROOT and, behind Software\Classes, under
// HKEY_CURRENT_USER.
std::wstring ClassKey(REFCLSID clsid) { return L"CLSID\\" + winbase::GuidToString(clsid); }

// Each test gets its own copies of the two modules, so the paths it registers belong to it alone.
// TearDown does not undo registry entries: a test that registers a class has to unregister it as
// well.
class InprocServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED also accepts S_FALSE, the answer on a thread that is already initialised; that
    // call counts too and is balanced in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    for (const char* name : {"comtoy.so", "comtoy_noexport.so"}) {
      std::filesystem::copy_file(std::filesystem::path(ORVA_BUILD_LIB_DIR) / name, dir_ / name);
    }
  }
  void TearDown() override { CoUninitialize(); }

  std::wstring ModulePath(const char* name) const { return winbase::ToWide((dir_ / name).string()); }

  // Runs one of the toy module's exports.
  HRESULT CallExport(const char* exportName) {
    // If the module is already in use, loading the same path only adds a reference, so the export
    // sees the state of the live module and FreeLibrary merely drops that reference again.
    HMODULE module = LoadLibraryW(ModulePath("comtoy.so").c_str());
    if (!module) return E_FAIL;
    // One function type serves the three exports called here, because each takes no arguments and
    // returns an HRESULT. E_FAIL stands for a module that does not load or an export that is not
    // found.
    auto entry = reinterpret_cast<com::DllRegisterServerFunction>(GetProcAddress(module, exportName));
    HRESULT hr = entry ? entry() : E_FAIL;
    FreeLibrary(module);
    return hr;
  }

  orvatest::TempDir dir_{"orva-com"};
};

TEST_F(InprocServerTest, RegisteredModuleCreatesItsClass) {
  ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
  const std::wstring key = ClassKey(CLSID_ToyCalculator);
  // A null value name reads the default value of the key.
  EXPECT_EQ(com::ReadTextValue(HKEY_CLASSES_ROOT, key, nullptr), kToyCalculatorName);
  EXPECT_EQ(com::ReadTextValue(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr), ModulePath("comtoy.so"));
  EXPECT_EQ(com::ReadTextValue(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"), L"Both");

  CComPtr<IToyCalculator> calculator;
  ASSERT_EQ(CoCreateInstance(CLSID_ToyCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IToyCalculator,
                             reinterpret_cast<void**>(&calculator)),
            S_OK);
  LONG sum = 0;
  EXPECT_EQ(calculator->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
  // The calculator is still alive and keeps the module in use; once it is released, the same
  // question is answered with S_OK.
  EXPECT_EQ(CallExport("DllCanUnloadNow"), S_FALSE);
  calculator.Release();
  EXPECT_EQ(CallExport("DllCanUnloadNow"), S_OK);

  // Still held when the class is unregistered, so the failure below shows that creation goes by
  // the registry even while the module has a live object.
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_ToyCalculator, CLSCTX_ALL, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);

  ASSERT_EQ(CallExport("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(com::ReadTextValue(HKEY_CLASSES_ROOT, key, nullptr));
  // Starts out non-null, holding its own address, so the null check proves that the failing call
  // cleared it.
  void* object = &object;
  EXPECT_EQ(CoCreateInstance(CLSID_ToyCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);  // again: nothing left to remove
}

TEST_F(InprocServerTest, PerUserRegistrationComesFirst) {
  // This entry points to a file that does not exist, so creation can succeed only through the
  // per-user key written next.
  ASSERT_EQ(com::RegisterInprocServer(CLSID_ToyCalculator, L"Missing", ModulePath("missing.so")), S_OK);
  com::RegistryKey userKey;
  ASSERT_EQ(userKey.Create(HKEY_CURRENT_USER, L"Software\\Classes\\" + ClassKey(CLSID_ToyCalculator) +
                                                   L"\\InprocServer32"),
            ERROR_SUCCESS);
  ASSERT_EQ(com::SetTextValue(userKey.get(), nullptr, ModulePath("comtoy.so")), ERROR_SUCCESS);

  CComPtr<IToyCalculator> calculator;
  EXPECT_EQ(CoCreateInstance(CLSID_ToyCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_IToyCalculator,
                             reinterpret_cast<void**>(&calculator)),
            S_OK);
  // Removes the user's whole Classes branch, not just the key made above.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes"), ERROR_SUCCESS);
  EXPECT_EQ(com::UnregisterInprocServer(CLSID_ToyCalculator), S_OK);
}

// The process's table of built-in classes keeps what it is given: every run
// of a test (--gtest_repeat) makes its class with a CLSID of its own.
CLSID ClsidOfThisRun() {
  static DWORD runs = 0;
  CLSID clsid = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A100}");
  // Only Data1 changes: the first call gives 7B0D51E3, the second 7B0D51E4.
  clsid.Data1 += ++runs;
  return clsid;
}

TEST_F(InprocServerTest, BuiltinClassesComeBeforeTheRegistry) {
  // Registered to a missing file: only the built-in class can serve it.
  const CLSID builtin = ClsidOfThisRun();
  ASSERT_EQ(com::RegisterInprocServer(builtin, L"", ModulePath("missing.so")), S_OK);
  void* object = &object;
  // Establishes that the registry entry is found and leads nowhere, so the success after
  // RegisterBuiltinClasses can come only from the built-in class.
  EXPECT_EQ(CoCreateInstance(builtin, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_DLLNOTFOUND);

  const com::ClassEntry classes[] = {{builtin, L"Built in", [](IUnknown* outer, HRESULT*) -> CUnknown* {
                                        return new CUnknown(L"Built in", outer);
                                      }}};
  com::RegisterBuiltinClasses(classes);
  CComPtr<IUnknown> created;
  EXPECT_EQ(CoCreateInstance(builtin, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&created)), S_OK);
  EXPECT_NE(created, nullptr);
  // The built-in class is found again, but a plain CUnknown does not offer this interface.
  EXPECT_EQ(CoCreateInstance(builtin, nullptr, CLSCTX_ALL, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(com::UnregisterInprocServer(builtin), S_OK);
}

TEST_F(InprocServerTest, CreationErrors) {
  const CLSID missingFile = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A1F1}");
  const CLSID noExport = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A1F2}");
  const CLSID notRegistered = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A1F3}");
  const CLSID dependencyMissing = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A1F5}");
  ASSERT_EQ(com::RegisterInprocServer(missingFile, L"", ModulePath("missing.so")), S_OK);
  // Registered where it was built, since SetUp copies only the two comtoy modules.
  const std::filesystem::path needsMissingLibrary = std::filesystem::path(ORVA_BUILD_LIB_DIR) / "toyneeds.so";
  ASSERT_EQ(com::RegisterInprocServer(dependencyMissing, L"", winbase::ToWide(needsMissingLibrary.string())), S_OK);
  ASSERT_EQ(com::RegisterInprocServer(noExport, L"", ModulePath("comtoy_noexport.so")), S_OK);
  ASSERT_EQ(com::RegisterInprocServer(CLSID_ToyUnserved, L"", ModulePath("comtoy.so")), S_OK);
  ASSERT_EQ(com::RegisterInprocServer(CLSID_ToyCalculator, kToyCalculatorName, ModulePath("comtoy.so")), S_OK);

  // Each CLSID fails at a different stage, from the registry lookup through loading the file and
  // finding its export to asking for the class. The last two cases use the correctly registered
  // calculator, so only the requested context or interface can be the cause.
  struct Case {
    const char* what;
    CLSID clsid;
    DWORD clsctx;
    IID iid;
    HRESULT expected;
  } cases[] = {
      {"not registered", notRegistered, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"module file missing", missingFile, CLSCTX_ALL, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"module without DllGetClassObject", noExport, CLSCTX_ALL, IID_IUnknown, CO_E_ERRORINDLL},
      // HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), the code the engine reports
      {"a library the module needs is missing", dependencyMissing, CLSCTX_ALL, IID_IUnknown,
       static_cast<HRESULT>(0x8007007E)},
      {"class not served by the module", CLSID_ToyUnserved, CLSCTX_ALL, IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {"only out-of-process asked", CLSID_ToyCalculator, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"interface not offered", CLSID_ToyCalculator, CLSCTX_INPROC_SERVER, IID_IClassFactory, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.clsctx, c.iid, &object), c.expected);
    EXPECT_EQ(object, nullptr);
  }
  // The class itself could be created, so the null output pointer is the only reason to fail.
  EXPECT_EQ(CoCreateInstance(CLSID_ToyCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // notRegistered is left out because it never got an entry.
  for (const CLSID& clsid : {missingFile, dependencyMissing, noExport, CLSID_ToyUnserved, CLSID_ToyCalculator}) {
    EXPECT_EQ(com::UnregisterInprocServer(clsid), S_OK);
  }
}

TEST_F(InprocServerTest, AggregationThroughCoCreateInstanceNeedsIUnknown) {
  ASSERT_EQ(com::RegisterInprocServer(CLSID_ToyCalculator, kToyCalculatorName, ModulePath("comtoy.so")), S_OK);
  CComPtr<IToyCalculator> outer;
  ASSERT_EQ(CoCreateInstance(CLSID_ToyCalculator, nullptr, CLSCTX_ALL, IID_IToyCalculator,
                             reinterpret_cast<void**>(&outer)),
            S_OK);
  void* object = &object;
  // While being aggregated, an object may be asked only for IUnknown: the outer object needs the
  // inner one's own IUnknown to control its lifetime. Any other interface is refused, even one the
  // class offers.
  EXPECT_EQ(CoCreateInstance(CLSID_ToyCalculator, outer, CLSCTX_ALL, IID_IToyCalculator, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(com::UnregisterInprocServer(CLSID_ToyCalculator), S_OK);
}

TEST_F(InprocServerTest, ModuleFindsItsOwnPath) {
  HMODULE module = LoadLibraryW(ModulePath("comtoy.so").c_str());
  ASSERT_NE(module, nullptr);
  FARPROC entry = GetProcAddress(module, "DllGetClassObject");
  // An address inside the module's code identifies the file it was loaded from, so this has to
  // happen before FreeLibrary. A stack address belongs to no module and gives an empty path.
  EXPECT_EQ(com::ModulePathFromAddress(reinterpret_cast<const void*>(entry)), ModulePath("comtoy.so"));
  FreeLibrary(module);
  int onTheStack = 0;
  EXPECT_EQ(com::ModulePathFromAddress(&onTheStack), L"");
}

TEST(CoCreateInstance, NeedsAnInitialisedThread) {
  const CLSID anyClass = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A1F4}");
  // A new thread has no apartment of its own, so the outcome depends only on the rest of the
  // process. Joining it completes the write to hr before it is read.
  auto createOnNewThread = [&] {
    HRESULT hr = S_OK;
    std::thread([&] {
      void* object = nullptr;
      hr = CoCreateInstance(anyClass, nullptr, CLSCTX_ALL, IID_IUnknown, &object);
    }).join();
    return hr;
  };
  EXPECT_EQ(createOnNewThread(), CO_E_NOTINITIALIZED);
  // A multithreaded apartment anywhere in the process serves every thread.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  // anyClass is not registered, so this error means that the initialisation check was passed and
  // the lookup took place.
  EXPECT_EQ(createOnNewThread(), REGDB_E_CLASSNOTREG);
  CoUninitialize();
  EXPECT_EQ(createOnNewThread(), CO_E_NOTINITIALIZED);
}

TEST(CoInitialize, CountsPerThreadAndKeepsTheMode) {
  // Runs on a thread of its own so that the count starts at zero, whatever the test's main thread
  // has done.
  std::thread([] {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // The extra flag does not change the kind of apartment, so this is a repeated initialisation:
    // S_FALSE, but counted.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    // A refused call adds nothing to the count, so two calls to CoUninitialize balance the two
    // successes above.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();  // one too many: ignored
    // S_OK shows that the count is back at exactly zero: the surplus call did not push it below,
    // and the thread may now choose the other mode.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
}

}  // namespace
