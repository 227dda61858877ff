// Helpers the capture tests share: COM for the test's thread, creating
// classes and devices the way the system does, and HRESULT checks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/moniker.h"
#include "strmbase/interfaces.h"

namespace capturetest {

::testing::AssertionResult Ok(HRESULT hr);
#define ASSERT_HR_OK(expr) ASSERT_TRUE(::capturetest::Ok(expr))
#define EXPECT_HR_OK(expr) EXPECT_TRUE(::capturetest::Ok(expr))

// CoCreateInstance of an in-process class, asked for T.
template <class T>
CComPtr<T> Create(REFCLSID clsid) {
  CComPtr<T> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, com::IidOf<T>(), reinterpret_cast<void**>(&object));
  return object;
}

// The moniker of the device of that friendly name, or null.
CComPtr<IMoniker> FindDevice(REFGUID category, const std::wstring& friendlyName);
// The capture filter of that device, or null.
CComPtr<IBaseFilter> BindDevice(REFGUID category, const std::wstring& friendlyName);
// A property bag text, empty when missing.
std::wstring ReadProperty(IMoniker* moniker, const wchar_t* name);
// The pin of that name.
CComPtr<IPin> PinNamed(IBaseFilter* filter, const wchar_t* name);

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_HR_OK(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
  void TearDown() override { CoUninitialize(); }
};

}  // namespace capturetest
