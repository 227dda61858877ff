// An enumerator over a snapshot of items (IEnumMoniker, IEnumConnections,
// IEnumConnectionPoints, ...): Next hands out copies (interface pointers with
// a reference added), Skip, Reset and Clone work on the position. The items
// are taken when the enumerator is made, so later changes of the source do
// not show. One thread at a time, as COM enumerators are used.
#pragma once

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "com/cunknown.h"

namespace com {

// Traits says how an item is held and handed out:
//   using Item = ...;                          // what Next fills in
//   using Held = ...;                          // what the snapshot keeps
//   static Item HandOut(const Held& held);     // adds the reference the caller owns
template <class EnumInterface, class Traits>
class CEnumerator final : public CUnknown, public EnumInterface {
 public:
  using Held = typename Traits::Held;
  using Item = typename Traits::Item;

  explicit CEnumerator(std::vector<Held> items, size_t position = 0)
      : CUnknown(L"Enumerator", nullptr), items_(std::move(items)), position_(position) {}
  DECLARE_IUNKNOWN

  // A new enumerator with one reference in *out.
  static HRESULT Create(std::vector<Held> items, EnumInterface** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* created = new (std::nothrow) CEnumerator(std::move(items));
    if (!created) return E_OUTOFMEMORY;
    return created->NonDelegatingQueryInterface(IidOf<EnumInterface>(), reinterpret_cast<void**>(out));
  }

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IidOf<EnumInterface>()) return GetInterface(static_cast<EnumInterface*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }

  HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
    if (!items || (count > 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && position_ < items_.size()) items[done++] = Traits::HandOut(items_[position_++]);
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    const size_t left = items_.size() - position_;
    position_ += std::min<size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(EnumInterface** enumerator) override {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    auto* created = new (std::nothrow) CEnumerator(items_, position_);
    if (!created) return E_OUTOFMEMORY;
    return created->NonDelegatingQueryInterface(IidOf<EnumInterface>(), reinterpret_cast<void**>(enumerator));
  }

 private:
  const std::vector<Held> items_;
  size_t position_;
};

// Traits for an enumerator of interface pointers.
template <class Interface, class Holder>
struct InterfaceItems {
  using Item = Interface*;
  using Held = Holder;  // a CComPtr<Interface>
  static Item HandOut(const Held& held) {
    held->AddRef();
    return held;
  }
};

}  // namespace com
