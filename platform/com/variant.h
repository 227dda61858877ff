// VARIANT: a value of one of the automation types, tagged with its VARTYPE.
//
// Layout: the 16-bit type, three reserved words, then the 8-byte value union:
// 16 bytes, as on 32-bit Windows (VT_RECORD, whose two pointers would make it
// 24 bytes, is not supported). VT_BYREF values point at the caller's storage
// and own nothing.
//
// Conversions (VariantChangeType) between numbers, BOOL and text follow
// automation's rules: numbers narrow with a range check (DISP_E_OVERFLOW),
// reals round half to even, BOOL is -1/0 as a number and "-1"/"0" as text
// ("True"/"False" with VARIANT_ALPHABOOL); text is read as a decimal number
// (leading and trailing blanks allowed, "." as the decimal point whatever the
// locale) or, for BOOL, also as "True"/"False" in any case; other text gives
// DISP_E_TYPEMISMATCH.
#pragma once

#include "com/bstr.h"
#include "com/unknown.h"

struct IDispatch;

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;
using SCODE = LONG;
using LCID = DWORD;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_NULL = 1;
inline constexpr VARTYPE VT_I2 = 2;
inline constexpr VARTYPE VT_I4 = 3;
inline constexpr VARTYPE VT_R4 = 4;
inline constexpr VARTYPE VT_R8 = 5;
inline constexpr VARTYPE VT_BSTR = 8;
inline constexpr VARTYPE VT_DISPATCH = 9;
inline constexpr VARTYPE VT_ERROR = 10;
inline constexpr VARTYPE VT_BOOL = 11;
inline constexpr VARTYPE VT_VARIANT = 12;  // only with VT_BYREF
inline constexpr VARTYPE VT_UNKNOWN = 13;
inline constexpr VARTYPE VT_I1 = 16;
inline constexpr VARTYPE VT_UI1 = 17;
inline constexpr VARTYPE VT_UI2 = 18;
inline constexpr VARTYPE VT_UI4 = 19;
inline constexpr VARTYPE VT_I8 = 20;
inline constexpr VARTYPE VT_UI8 = 21;
inline constexpr VARTYPE VT_INT = 22;
inline constexpr VARTYPE VT_UINT = 23;
inline constexpr VARTYPE VT_BYREF = 0x4000;

// VariantChangeType flags. Objects are never converted through a value
// property, so VARIANT_NOVALUEPROP changes nothing.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    // VT_BYREF forms.
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    PVOID byref;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
static_assert(sizeof(VARIANT) == 16 && offsetof(VARIANT, llVal) == 8);

// Sets the type to VT_EMPTY.
void VariantInit(VARIANTARG* variant);
// Frees what the value owns (a BSTR is freed, an interface released; VT_BYREF
// values own nothing) and leaves VT_EMPTY. DISP_E_BADVARTYPE, changing
// nothing, for an unknown type; E_INVALIDARG for null.
HRESULT VariantClear(VARIANTARG* variant);
// Clears `dest`, then copies `src` into it (a new BSTR, an AddRef'd interface;
// VT_BYREF copies the pointer). Copying a VARIANT onto itself does nothing.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Converts `src` (a VT_BYREF source is read through its pointer) to `vt` into
// `dest`, which may be `src`. `dest` is cleared only when the conversion
// succeeds; on failure it is left as it was. DISP_E_BADVARTYPE for a type
// that is unknown or cannot be a target.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
// As VariantChangeType: texts use the same form for every locale.
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt);

// Owns one VARIANT, for C++ code: cleared when it goes, copied deeply when copied.
// A value that cannot be stored (out of memory) leaves VT_ERROR with its code.
class CComVariant : public VARIANT {
 public:
  CComVariant() { VariantInit(this); }
  CComVariant(const VARIANT& other);
  CComVariant(const CComVariant& other) : CComVariant(static_cast<const VARIANT&>(other)) {}
  CComVariant(CComVariant&& other) noexcept;
  ~CComVariant() { VariantClear(this); }
  CComVariant& operator=(const CComVariant& other);
  CComVariant& operator=(CComVariant&& other) noexcept;

  CComVariant(bool value);  // VT_BOOL
  CComVariant(CHAR value);  // VT_I1
  CComVariant(BYTE value);
  CComVariant(SHORT value);
  CComVariant(USHORT value);
  CComVariant(LONG value);  // VT_I4
  // VT_I4, VT_INT or VT_ERROR (an SCODE).
  CComVariant(LONG value, VARTYPE type);
  CComVariant(ULONG value);
  CComVariant(LONGLONG value);
  CComVariant(ULONGLONG value);
  CComVariant(FLOAT value);
  CComVariant(DOUBLE value);
  // VT_BSTR; a null text gives a null BSTR.
  CComVariant(const OLECHAR* text);
  // VT_BSTR with null characters kept.
  CComVariant(std::wstring_view text);
  // VT_UNKNOWN and VT_DISPATCH hold a reference.
  CComVariant(IUnknown* unknown);
  CComVariant(IDispatch* dispatch);

  HRESULT Clear() { return VariantClear(this); }
  HRESULT Copy(const VARIANT* src) { return VariantCopy(this, src); }
  // Converts this value in place, or `src` into this one.
  HRESULT ChangeType(VARTYPE vt, const VARIANT* src = nullptr) {
    return VariantChangeType(this, src ? src : this, 0, vt);
  }
  // Moves the value into `dest` (cleared first) and leaves this one empty.
  HRESULT Detach(VARIANT* dest);

 private:
  void SetError(HRESULT hr);
};
static_assert(sizeof(CComVariant) == sizeof(VARIANT));
