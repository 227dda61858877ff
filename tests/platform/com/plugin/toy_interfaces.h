// What the toy in-process server offers, shared by the server and its tests.
#pragma once

#include "com/unknown.h"

ORVA_INTERFACE(IToyCalculator, "7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A101") : public IUnknown {
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
};

// Served by the module.
inline constexpr CLSID CLSID_ToyCalculator = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A102}");
inline constexpr wchar_t kToyCalculatorName[] = L"Toy Calculator";
// Never served by any module.
inline constexpr CLSID CLSID_ToyUnserved = com::GuidLiteral("{7B0D51E2-3C1A-4F5E-9A44-2E61C0B7A103}");
