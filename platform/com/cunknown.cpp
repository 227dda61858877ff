#include "com/cunknown.h"

#include <algorithm>

namespace {
std::atomic<LONG> g_activeObjects{0};
}  // namespace

LONG com::ActiveObjectCount() { return g_activeObjects.load(); }

CUnknown::CUnknown(const wchar_t* name, IUnknown* outer)
    : name_(name), owner_(outer ? outer : &nonDelegating_) {
  ++g_activeObjects;
}

CUnknown::~CUnknown() { --g_activeObjects; }

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown) return GetInterface(&nonDelegating_, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++refCount_); }

ULONG CUnknown::NonDelegatingRelease() {
  LONG count = --refCount_;
  if (count == 0) {
    // Keep the count above zero while the destructor runs, so that an
    // AddRef/Release pair made during destruction cannot delete it again.
    refCount_ = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(std::max<LONG>(count, 1));
}

HRESULT GetInterface(IUnknown* unknown, void** object) {
  if (!object) return E_POINTER;
  *object = unknown;
  unknown->AddRef();
  return S_OK;
}
