// CUnknown: the base of COM objects, with support for aggregation.
//
// Every object has a non-delegating IUnknown that owns its lifetime and
// answers for its interfaces. The interfaces the object implements forward
// QueryInterface, AddRef and Release to the object's owner (DECLARE_IUNKNOWN):
// the object's own non-delegating IUnknown, or the outer object's IUnknown
// when the object is aggregated, so that the outer object controls identity
// and lifetime. An outer object keeps the inner one alive through the inner
// object's non-delegating IUnknown. Any thread may AddRef and Release (the
// count is atomic).
//
// A derived class answers its interfaces in NonDelegatingQueryInterface:
//
//   HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
//     if (iid == IID_IFoo) return GetInterface(static_cast<IFoo*>(this), object);
//     return CUnknown::NonDelegatingQueryInterface(iid, object);
//   }
#pragma once

#include <atomic>

#include "com/unknown.h"

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;
};
using PNDUNKNOWN = INonDelegatingUnknown*;

class CUnknown : public INonDelegatingUnknown {
 public:
  // `outer` is the controlling object when this one is aggregated; it is not
  // AddRef'd (the outer object owns this one, not the other way round).
  // `name` is a static text that names the object in diagnostics.
  CUnknown(const wchar_t* name, IUnknown* outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // The IUnknown that answers for this object: the outer object's when aggregated.
  IUnknown* GetOwner() const { return owner_; }
  // This object's own IUnknown; its calls go to the NonDelegating functions.
  IUnknown* GetNonDelegatingUnknown() { return &nonDelegating_; }
  const wchar_t* Name() const { return name_; }

  // Answers IUnknown with the non-delegating IUnknown; E_NOINTERFACE for anything else.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  ULONG NonDelegatingAddRef() override;
  // Deletes the object when the count drops to zero.
  ULONG NonDelegatingRelease() override;

 private:
  // The non-delegating IUnknown as a real IUnknown, so it can be handed out
  // as one without reinterpreting INonDelegatingUnknown.
  class NonDelegatingUnknown final : public IUnknown {
   public:
    explicit NonDelegatingUnknown(CUnknown* object) : object_(object) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return object_->NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return object_->NonDelegatingAddRef(); }
    ULONG Release() override { return object_->NonDelegatingRelease(); }

   private:
    CUnknown* const object_;
  };

  const wchar_t* const name_;
  NonDelegatingUnknown nonDelegating_{this};
  IUnknown* const owner_;
  std::atomic<LONG> refCount_{0};
};

// Hands out `unknown` (an interface pointer of this object) through `object`
// with a reference added: S_OK, or E_POINTER when `object` is null.
HRESULT GetInterface(IUnknown* unknown, void** object);

// The IUnknown methods of an interface a CUnknown-derived class implements:
// they forward to the object's owner.
#define DECLARE_IUNKNOWN                                                                        \
  HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                     \
  ULONG Release() override { return GetOwner()->Release(); }

namespace com {
// CUnknown objects (class factories included) alive in the process. The COM
// runtime is one shared library per process and the base classes that build
// on CUnknown live in shared libraries too, so the count covers every module:
// DllCanUnloadNow answers "no" while any object of the process lives.
LONG ActiveObjectCount();
}  // namespace com
