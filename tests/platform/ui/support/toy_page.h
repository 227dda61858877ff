// A property page that records what the frame asks of it ("Connect",
// "Activate", "dirty", "Apply", "Deactivate", "Disconnect"), with one edit
// whose change makes it dirty.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "com/classfactory.h"
#include "strmbase/cprop.h"

namespace ui_test {

inline constexpr int kToyPageEdit = 1001;
// {6B1D2E50-3A1F-4C55-9E61-2C7F0C8D1A01}
inline constexpr CLSID CLSID_ToyPage = {0x6b1d2e50, 0x3a1f, 0x4c55, {0x9e, 0x61, 0x2c, 0x7f, 0x0c, 0x8d, 0x1a, 0x01}};

struct ToyPageRecord {
  std::vector<std::string> calls;
  std::thread::id activatedOn;
};
// What the toy pages did (one test at a time).
ToyPageRecord& ToyPageCalls();
// The page's class, for com::RegisterBuiltinClasses.
extern const com::ClassEntry kToyPageClass[1];

}  // namespace ui_test
