// A registry key of the running test's own, below the tests' key, so no two
// tests share values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "winbase/text.h"

namespace commontest {

inline std::wstring TestKey() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return L"SOFTWARE\\orvantis\\test\\" + winbase::ToWide(std::string(info->test_suite_name()) + "." + info->name());
}

}  // namespace commontest
