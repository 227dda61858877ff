// A toy in-process server: one class, exported through the standard entry points.
#include <new>

#include "com/cunknown.h"
#include "com/inprocserver.h"
#include "platform/com/plugin/toy_interfaces.h"

namespace {

class CToyCalculator final : public CUnknown, public IToyCalculator {
 public:
  explicit CToyCalculator(IUnknown* outer) : CUnknown(L"ToyCalculator", outer) {}
  DECLARE_IUNKNOWN

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr) {
    // With nothrow a failed allocation gives null, which can be reported as an HRESULT instead of
    // an exception. On success *hr is left as the caller set it.
    auto* object = new (std::nothrow) CToyCalculator(outer);
    if (!object) *hr = E_OUTOFMEMORY;
    return object;
  }

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IToyCalculator) return GetInterface(static_cast<IToyCalculator*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }

  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    if (!sum) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
};

const com::ClassEntry kClasses[] = {{CLSID_ToyCalculator, kToyCalculatorName, &CToyCalculator::CreateInstance}};

}  // namespace

// Expands to the module's exported entry points, which work from kClasses. Another class needs a
// row there with its CLSID, name and creation function.
ORVA_INPROC_SERVER_EXPORTS(kClasses)
