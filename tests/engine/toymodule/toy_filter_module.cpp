// A toy filter module for the engine's module-loading tests: one filter class
// without pins, served through the module's class factory.
#include "com/inprocserver.h"
#include "strmbase/basefilter.h"
#include "toy_filter_classes.h"

namespace {

class ToyFilter : public CBaseFilter {
 public:
  explicit ToyFilter(IUnknown* outer) : CBaseFilter(L"Engine toy filter", outer, &lock_, CLSID_EngineToyFilter) {}
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

 private:
  CCritSec lock_;
};

CUnknown* NewToyFilter(IUnknown* outer, HRESULT*) { return new ToyFilter(outer); }

const com::ClassEntry kClasses[] = {{CLSID_EngineToyFilter, L"Engine Toy Filter", &NewToyFilter}};

}  // namespace

ORVA_INPROC_SERVER_EXPORTS(kClasses)
