// Smart pointers to COM interfaces: CComPtr<T> holds one reference;
// CComQIPtr<T> also takes pointers to other interfaces of an object and asks
// the object for T.
//
//   CComPtr<IFoo> foo;
//   HRESULT hr = factory->CreateInstance(nullptr, IID_IFoo, reinterpret_cast<void**>(&foo));
//   CComPtr<IBar> bar;
//   hr = foo.QueryInterface(&bar);
#pragma once

#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

#include "com/unknown.h"

template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(std::nullptr_t) {}
  CComPtr(T* pointer) : p(pointer) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  ~CComPtr() { Release(); }

  CComPtr& operator=(T* pointer) {
    if (pointer) pointer->AddRef();  // before releasing: pointer may be the one held
    Attach(pointer);
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) Attach(other.Detach());  // operator& is taken
    return *this;
  }

  operator T*() const { return p; }
  T& operator*() const {
    assert(p);
    return *p;
  }
  T* operator->() const {
    assert(p);
    return p;
  }
  // For out parameters. The pointer must be empty: a held reference would be
  // overwritten, so it is released first (and debug builds stop here).
  T** operator&() {
    assert(!p && "CComPtr: address taken of a non-empty pointer");
    Release();
    return &p;
  }

  // Drops the reference held (if any).
  void Release() {
    if (T* old = std::exchange(p, nullptr)) old->Release();
  }
  // Takes over a reference the caller owns.
  void Attach(T* pointer) {
    T* old = std::exchange(p, pointer);
    if (old) old->Release();
  }
  // Gives up the reference held without releasing it.
  T* Detach() { return std::exchange(p, nullptr); }
  // Hands out a new reference (for out parameters): S_OK, or E_POINTER for a null `out`.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
  }
  // Asks the object for interface Q; `out` (often &someCComPtr) receives it.
  template <class Q>
  HRESULT QueryInterface(Q** out) const {
    assert(p);
    return p->QueryInterface(com::IidOf<Q>(), reinterpret_cast<void**>(out));
  }

  T* p = nullptr;
};

template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() = default;
  CComQIPtr(std::nullptr_t) {}
  CComQIPtr(const CComQIPtr& other) = default;
  CComQIPtr(CComQIPtr&& other) noexcept = default;
  // A pointer to T (or to an interface derived from T) is kept as it is; any
  // other interface pointer is asked for T and the pointer stays empty when
  // the object has no T.
  template <class Q>
  CComQIPtr(Q* pointer) {
    Assign(pointer);
  }
  CComQIPtr& operator=(const CComQIPtr& other) = default;
  CComQIPtr& operator=(CComQIPtr&& other) noexcept = default;
  template <class Q>
  CComQIPtr& operator=(Q* pointer) {
    Assign(pointer);
    return *this;
  }

 private:
  template <class Q>
  void Assign(Q* pointer) {
    if constexpr (std::is_convertible_v<Q*, T*>) {
      CComPtr<T>::operator=(static_cast<T*>(pointer));
    } else {
      T* queried = nullptr;
      if (pointer) pointer->QueryInterface(com::IidOf<T>(), reinterpret_cast<void**>(&queried));
      this->Attach(queried);
    }
  }
};
