/*
 * Manages what a VARIANT owns: the free functions initialise, release and deep-copy a value
 * according to its type tag, and CComVariant ties those steps to C++ object lifetime. The typed
 * constructors start from VT_EMPTY, then set the tag and the matching union member together. Moves
 * and Detach transfer the raw bytes and empty the source, so a string or reference keeps a single
 * owner. Failed copies and string allocations end in SetError.
 */
#include "com/variant.h"

#include <utility>

#include "com/dispatch.h"

namespace {

// Whether `vt` is a type a VARIANT can hold.
bool IsValidType(VARTYPE vt) {
  const bool byRef = (vt & VT_BYREF) != 0;
  switch (vt & ~VT_BYREF) {
    // These have no storage to point at, so VT_BYREF is refused; VT_VARIANT below is the reverse.
    case VT_EMPTY:
    case VT_NULL:
      return !byRef;
    case VT_VARIANT:
      return byRef;
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_ERROR:
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return true;
    default:
      return false;
  }
}

}  // namespace

void VariantInit(VARIANTARG* variant) {
  variant->vt = VT_EMPTY;
  variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
  variant->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* variant) {
  if (!variant) return E_INVALIDARG;
  if (!IsValidType(variant->vt)) return DISP_E_BADVARTYPE;
  // Switches on the full tag, so VT_BYREF | VT_BSTR (0x4008) reaches the default and the caller's
  // string is not freed.
  switch (variant->vt) {
    case VT_BSTR:
      SysFreeString(variant->bstrVal);
      break;
    case VT_UNKNOWN:
      if (variant->punkVal) variant->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (variant->pdispVal) variant->pdispVal->Release();
      break;
    default:
      break;
  }
  VariantInit(variant);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Clearing dest first would otherwise free the very string or object about to be copied.
  if (dest == src) return S_OK;
  // Checked before dest is cleared, so a bad source leaves dest untouched.
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  VARIANT copy = *src;
  switch (src->vt) {
    case VT_BSTR:
      if (src->bstrVal) {
        // Copying by byte length keeps embedded nulls and an odd last byte.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
        // At this point dest has already been cleared and stays VT_EMPTY.
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
      if (copy.punkVal) copy.punkVal->AddRef();
      break;
    case VT_DISPATCH:
      if (copy.pdispVal) copy.pdispVal->AddRef();
      break;
    default:
      break;
  }
  *dest = copy;
  return S_OK;
}

CComVariant::CComVariant(const VARIANT& other) {
  VariantInit(this);
  HRESULT hr = VariantCopy(this, &other);
  if (FAILED(hr)) SetError(hr);
}

// Takes over the pointer without AddRef or a string copy; emptying other keeps its destructor from
// releasing it too.
CComVariant::CComVariant(CComVariant&& other) noexcept : VARIANT(other) { VariantInit(&other); }

CComVariant& CComVariant::operator=(const CComVariant& other) {
  HRESULT hr = VariantCopy(this, &other);
  if (FAILED(hr)) SetError(hr);
  return *this;
}

CComVariant& CComVariant::operator=(CComVariant&& other) noexcept {
  if (this != &other) {
    VariantClear(this);
    static_cast<VARIANT&>(*this) = other;
    VariantInit(&other);
  }
  return *this;
}

CComVariant::CComVariant(bool value) : CComVariant() {
  vt = VT_BOOL;
  boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CComVariant::CComVariant(CHAR value) : CComVariant() {
  vt = VT_I1;
  cVal = value;
}

CComVariant::CComVariant(BYTE value) : CComVariant() {
  vt = VT_UI1;
  bVal = value;
}

CComVariant::CComVariant(SHORT value) : CComVariant() {
  vt = VT_I2;
  iVal = value;
}

CComVariant::CComVariant(USHORT value) : CComVariant() {
  vt = VT_UI2;
  uiVal = value;
}

CComVariant::CComVariant(LONG value) : CComVariant(value, VT_I4) {}

CComVariant::CComVariant(LONG value, VARTYPE type) : CComVariant() {
  if (type != VT_I4 && type != VT_INT && type != VT_ERROR) {
    SetError(E_INVALIDARG);
    return;
  }
  vt = type;
  lVal = value;  // intVal and scode share this storage
}

CComVariant::CComVariant(ULONG value) : CComVariant() {
  vt = VT_UI4;
  ulVal = value;
}

CComVariant::CComVariant(LONGLONG value) : CComVariant() {
  vt = VT_I8;
  llVal = value;
}

CComVariant::CComVariant(ULONGLONG value) : CComVariant() {
  vt = VT_UI8;
  ullVal = value;
}

CComVariant::CComVariant(FLOAT value) : CComVariant() {
  vt = VT_R4;
  fltVal = value;
}

CComVariant::CComVariant(DOUBLE value) : CComVariant() {
  vt = VT_R8;
  dblVal = value;
}

CComVariant::CComVariant(const OLECHAR* text) : CComVariant() {
  vt = VT_BSTR;
  bstrVal = SysAllocString(text);
  // A null text gives a null BSTR by design, so a null result is a failure only when there was
  // text.
  if (text && !bstrVal) SetError(E_OUTOFMEMORY);
}

CComVariant::CComVariant(std::wstring_view text) : CComVariant() {
  vt = VT_BSTR;
  bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // Empty text still allocates a BSTR, so null here means out of memory.
  if (!bstrVal) SetError(E_OUTOFMEMORY);
}

CComVariant::CComVariant(IUnknown* unknown) : CComVariant() {
  vt = VT_UNKNOWN;
  punkVal = unknown;
  if (unknown) unknown->AddRef();
}

CComVariant::CComVariant(IDispatch* dispatch) : CComVariant() {
  vt = VT_DISPATCH;
  pdispVal = dispatch;
  if (dispatch) dispatch->AddRef();
}

// The caller must pass an initialised VARIANT, because its old value is released first. If that
// fails, this object keeps its value.
HRESULT CComVariant::Detach(VARIANT* dest) {
  if (!dest) return E_POINTER;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  *dest = *this;
  VariantInit(this);
  return S_OK;
}

// Clears first, so that overwriting the tag does not leak a string or reference still held.
void CComVariant::SetError(HRESULT hr) {
  VariantClear(this);
  vt = VT_ERROR;
  scode = hr;
}
