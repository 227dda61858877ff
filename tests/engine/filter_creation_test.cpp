// Creating filters: from a module in the load folder, the retry with the
// folder as the module search folder, the fallback to the registered class,
// and CreateFilter's answers before and after the registry load.
#include "com/inprocserver.h"
#include "engine_fixture.h"
#include "toy_filter_classes.h"
#include "winbase/hresult.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

// Checks how the engine creates filters by comparing three things: the returned HRESULT, the order
// of the log lines, and the DLL directory of the process. The fixture loads the registry settings
// first, because creation answers differently before that step; the last test uses the plain
// EngineTest fixture to see that earlier state. The DLL directory and the class registration
// outlive a single call, so the table test undoes both itself.
const std::wstring kLibFolder = winbase::ToWide(ORVA_BUILD_LIB_DIR);

class FilterCreationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
  }
  // Both keys are written on every call, so a table case can't inherit the fallback setting of the
  // case before it.
  void UseLoadFolder(const std::wstring& folder, bool fallback) {
    engine_->SetConfig(L"LoadLibraryPath", folder.c_str());
    engine_->SetConfig(L"LoadLibraryPathFallback", fallback ? L"1" : L"0");
  }
  // The zeroed buffer makes the answer an empty string when no directory is set.
  std::wstring DllDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    GetDllDirectoryW(MAX_PATH, buffer);
    return buffer;
  }
};

TEST_F(FilterCreationTest, LoadsTheModuleFromTheLoadFolder) {
  UseLoadFolder(kLibFolder, false);
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(engine_->CreateCOMInstance(L"engine_toy_filter.ax", CLSID_EngineToyFilter, &filter), S_OK);
  ASSERT_TRUE(filter);
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_EngineToyFilter);
  EXPECT_NE(LogText().find("CreateCOMInstance: Succeeded - Module engine_toy_filter.ax, Path " ORVA_BUILD_LIB_DIR),
            std::string::npos);
  // No retry line means that the first load attempt succeeded, not the second one.
  EXPECT_EQ(LogText().find("Retry after setting dll directory"), std::string::npos);
}

// Each failure is logged twice (first load and retry), the retry puts the
// module search folder back, and the fallback runs only when configured.
TEST_F(FilterCreationTest, FailedLoadsRetryThenFallBackOnlyWhenConfigured) {
  struct Case {
    const wchar_t* module;
    bool fallback;
    bool registered;  // the class is registered for CoCreateInstance
    HRESULT expected;
    const char* failure;  // the logged code of the module loads
  };
  // `failure` is always the code of the module load, while `expected` is the final result. Win32
  // error 126 becomes 0x8007007e and 127 becomes 0x8007007f. With the fallback on, the final
  // result comes from CoCreateInstance instead: 0x80040154 for an unregistered class, S_OK for a
  // registered one.
  const Case cases[] = {
      {L"missing_module.ax", false, false, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "0x8007007e"},
      {L"common_toy_noexport.ax", false, false, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), "0x8007007f"},
      {L"missing_module.ax", true, false, REGDB_E_CLASSNOTREG, "0x8007007e"},
      {L"missing_module.ax", true, true, S_OK, "0x8007007e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(winbase::ToNarrow(c.module) + (c.fallback ? " with fallback" : "") +
                 (c.registered ? ", registered" : ""));
    // A capture for each case keeps the lines of one round from satisfying the searches of the
    // next.
    commontest::LogCapture log(9);
    if (c.registered) {
      ASSERT_EQ(
          com::RegisterInprocServer(CLSID_EngineToyFilter, L"Engine Toy Filter", kLibFolder + L"/engine_toy_filter.so"),
          S_OK);
    }
    // A marker that differs from both the load folder and the default, so the check below can tell
    // "put back" from "cleared" or "left on the load folder".
    ASSERT_TRUE(SetDllDirectoryW(L"/nonexistent-before"));
    UseLoadFolder(kLibFolder, c.fallback);
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(engine_->CreateCOMInstance(c.module, CLSID_EngineToyFilter, &filter), c.expected);
    EXPECT_EQ(filter != nullptr, SUCCEEDED(c.expected));
    EXPECT_EQ(DllDirectory(), L"/nonexistent-before");
    const std::string moduleFailure = std::string("CreateCOMInstance: Failed ") + c.failure + " - Module " +
                                      winbase::ToNarrow(c.module) + ", Path " ORVA_BUILD_LIB_DIR;
    // The same failure text is expected on both sides of the retry line, which shows that the
    // retry really loaded again.
    EXPECT_TRUE(
        InOrder(log.Text(), {moduleFailure, "CreateCOMInstance: Retry after setting dll directory", moduleFailure}))
        << log.Text();
    const bool fellBack =
        log.Text().find("CreateCOMInstance: fallback to standard CoCreateInstance") != std::string::npos;
    EXPECT_EQ(fellBack, c.fallback);
    if (c.fallback && c.registered) {
      EXPECT_NE(log.Text().find("CreateCOMInstance: Succeeded - CLSID {7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F01}"),
                std::string::npos);
    } else if (c.fallback) {
      EXPECT_TRUE(InOrder(log.Text(), {"CreateCOMInstance: Failed 0x80040154 - CLSID {7E41A2C3",
                                       "CreateCOMInstance: Path set " ORVA_BUILD_LIB_DIR}));
    }
    // Runs in every round, also where nothing was registered, since other tests here rely on the
    // class being unregistered.
    com::UnregisterInprocServer(CLSID_EngineToyFilter);
  }
  // Null brings back the default search order; the setting belongs to the whole process and would
  // otherwise reach later tests.
  SetDllDirectoryW(nullptr);
}

TEST_F(FilterCreationTest, WithoutALoadFolderOnlyTheRegisteredClassIsTried) {
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(engine_->CreateCOMInstance(L"engine_toy_filter.ax", CLSID_EngineToyFilter, &filter), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(LogText().find("Retry after setting dll directory"), std::string::npos);
  EXPECT_NE(LogText().find("CreateCOMInstance: Failed 0x80040154 - CLSID {7E41A2C3-5B18-4D0E-8F6A-2C9D3B4E5F01} , "
                           "Module engine_toy_filter.ax"),
            std::string::npos);
}

TEST_F(FilterCreationTest, CreateFilterRecordsItsTextAsTheLastError) {
  CComPtr<IBaseFilter> filter;
  // The caller gets the creation error itself, whereas the engine's last error becomes the general
  // code 0x80040401 together with the text passed in.
  EXPECT_EQ(engine_->CreateFilter(&filter, CLSID_EngineToyFilter, L"Can't create toy filter", nullptr),
            REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(filter);
  EXPECT_EQ(engine_->GetLastError(), static_cast<HRESULT>(0x80040401));
  EXPECT_EQ(engine_->LastErrorMessage(), L"Can't create toy filter");
  EXPECT_NE(LogText().find("***ERROR: Can't create toy filter"), std::string::npos);
}

// Built on EngineTest, whose use here involves no LoadRegistrySettings call. The -1 comes back
// before any creation is attempted: no CreateCOMInstance line is logged and the last error stays
// 0.
TEST_F(EngineTest, CreateFilterAnswersMinusOneBeforeTheRegistryLoad) {
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(engine_->CreateFilter(&filter, CLSID_EngineToyFilter, L"Can't create toy filter", nullptr), -1);
  EXPECT_FALSE(filter);
  EXPECT_EQ(engine_->GetLastError(), 0);
  EXPECT_EQ(LogText().find("CreateCOMInstance"), std::string::npos);
}

}  // namespace
}  // namespace enginetest
