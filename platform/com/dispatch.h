// IDispatch: calling an object's members by number (DISPID) with their
// arguments in VARIANTs. See dispatchtable.h for implementing it.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"
#include "com/variant.h"

using DISPID = LONG;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
// The named argument that carries the new value of a property put.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of a call, the LAST argument first: rgvarg[cArgs - 1] is the
// first one. Named arguments come first in rgvarg, their DISPIDs in
// rgdispidNamedArgs.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What a member that failed reports through Invoke (with DISP_E_EXCEPTION).
// The caller frees the three texts.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

// Type descriptions are not offered: objects answer GetTypeInfoCount with 0.
struct ITypeInfo;

ORVA_INTERFACE(IDispatch, "00020400-0000-0000-C000-000000000046") : public IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) = 0;
  // Fills ids[i] for names[i]; DISP_E_UNKNOWNNAME (with DISPID_UNKNOWN) for
  // a name the object does not know.
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excepInfo, UINT* argErr) = 0;
};

// GetNextDispID's flags and its starting point.
inline constexpr DWORD fdexEnumDefault = 0x1;
inline constexpr DWORD fdexEnumAll = 0x2;
inline constexpr DISPID DISPID_STARTENUM = DISPID_UNKNOWN;

// Script objects whose members are not known in advance: their members can be
// enumerated and named. Only enumeration is offered; members are read through
// IDispatch::Invoke.
ORVA_INTERFACE(IDispatchEx, "A6EF9860-C720-11D0-9337-00A0C90DCAA9") : public IDispatch {
  // The member's name; the caller frees it.
  virtual HRESULT GetMemberName(DISPID id, BSTR* name) = 0;
  // The member after `id` (DISPID_STARTENUM: the first); S_FALSE with
  // DISPID_UNKNOWN after the last.
  virtual HRESULT GetNextDispID(DWORD flags, DISPID id, DISPID* next) = 0;
};
