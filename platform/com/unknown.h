// IUnknown and the way interfaces carry their IIDs.
//
// An interface is declared with ORVA_INTERFACE, which also defines IID_<name>
// and ties the IID to the type, so that com::IidOf<IFoo>() finds it (as
// __uuidof does elsewhere):
//
//   ORVA_INTERFACE(IFoo, "6F9619FF-8B86-D011-B42D-00C04FC964FF") : public IUnknown {
//     virtual HRESULT Bar(LONG value) = 0;
//   };
//
// IidOf refuses, at compile time, a type that was not declared this way (also
// one that only derives from such an interface), so an interface can never
// silently answer with its base's IID.
#pragma once

#include <type_traits>

#include "com/guidliteral.h"
#include "winbase/guid.h"
#include "winbase/hresult.h"
#include "winbase/types.h"

// Calling-convention spellings of COM code; the calling convention is the default one here.
#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type

namespace com {

// What ORVA_INTERFACE records for an interface: its IID.
template <class Interface>
struct InterfaceTag {
  const IID& iid;
};

template <class Interface>
constexpr const IID& IidOf() {
  // Found by argument-dependent lookup in the interface's own namespace.
  constexpr auto tag = OrvaInterfaceTag(static_cast<const Interface*>(nullptr));
  static_assert(std::is_same_v<std::remove_const_t<decltype(tag)>, InterfaceTag<Interface>>,
                "the interface was not declared with ORVA_INTERFACE");
  return tag.iid;
}

}  // namespace com

#define ORVA_INTERFACE(name, iidText)                                           \
  struct name;                                                                  \
  inline constexpr IID IID_##name = ::com::GuidLiteral(iidText);                \
  constexpr ::com::InterfaceTag<name> OrvaInterfaceTag(const name*) { return {IID_##name}; } \
  struct name

ORVA_INTERFACE(IUnknown, "00000000-0000-0000-C000-000000000046") {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};
using LPUNKNOWN = IUnknown*;
