/*
 * Finds a property's row in a module's table and converts values by the rules in that row. A text
 * goes through PropertyVariantFromText into a VARIANT of a type that ReadPropertyInput takes for
 * the same row, which then gives the PropertyValue to store; WritePropertyOutput turns a stored
 * value back into a VARIANT. Input and output rules are independent, so a row may be writable but
 * not readable, or the reverse. Nothing is kept between calls, and found rows are pointers into
 * the caller's table.
 */
#include "common/codec_properties.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>

#include "com/bstr.h"
#include "winbase/text.h"

namespace {

// VARIANT_TRUE is -1 with all 16 bits set, so a boolVal of 1 counts as off here.
bool IsOn(VARIANT_BOOL value) { return value == VARIANT_TRUE; }

// A whole decimal or 0x-hexadecimal number filling all of `text`.
bool ParseNumber(std::wstring_view text, LONGLONG* number) {
  // wcstoll needs a terminated string, which a view does not promise, hence the copy.
  const std::wstring copy(text);
  if (copy.empty()) return false;
  wchar_t* end = nullptr;
  // wcstoll reports overflow only through errno and never clears it, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const LONGLONG value = std::wcstoll(copy.c_str(), &end, 0);
  // The end test refuses trailing characters: "12ms" stops at the m and fails. It also catches
  // text without any digits, where end stays at the start.
  if (errno != 0 || end != copy.c_str() + copy.size()) return false;
  *number = value;
  return true;
}

// The result tells whether the word was recognised; the flag itself goes to `on`, which stays
// untouched for an unknown word.
bool ParseFlag(std::wstring_view text, bool* on) {
  for (const wchar_t* yes : {L"true", L"1", L"on", L"yes"}) {
    // The assignment doubles as the return value: `on` becomes true and so does the result.
    if (winbase::CompareNoCase(text, yes) == 0) return *on = true;
  }
  for (const wchar_t* no : {L"false", L"0", L"off", L"no"}) {
    // Here `on` becomes false, and the negation still returns true for a recognised word.
    if (winbase::CompareNoCase(text, no) == 0) return !(*on = false);
  }
  return false;
}

// Covers the signed and the unsigned 32-bit range together, from -2147483648 to 4294967295, so
// that bit patterns such as 0xFFFFFFFF can be entered for a signed property.
bool Fits32(LONGLONG number) { return number >= INT_MIN && number <= static_cast<LONGLONG>(UINT_MAX); }

}  // namespace

// A linear search in which the first match wins, should a table hold a GUID twice. The pointer is
// valid only as long as the table.
const CodecProperty* FindProperty(std::span<const CodecProperty> table, const GUID& id) {
  for (const CodecProperty& property : table) {
    if (property.id == id) return &property;
  }
  return nullptr;
}

const CodecProperty* FindProperty(std::span<const CodecProperty> table, std::wstring_view name) {
  for (const CodecProperty& property : table) {
    if (winbase::CompareNoCase(property.name, name) == 0) return &property;
  }
  return nullptr;
}

// An unknown GUID gets the same S_FALSE as an unsupported row. S_FALSE is a success code, so
// callers must compare with S_OK and not use SUCCEEDED.
HRESULT PropertyIsSupported(std::span<const CodecProperty> table, const GUID* id) {
  if (!id) return E_POINTER;
  const CodecProperty* property = FindProperty(table, *id);
  return property && property->supported ? S_OK : S_FALSE;
}

HRESULT PropertyIsModifiable(std::span<const CodecProperty> table, const GUID* id) {
  if (!id) return E_POINTER;
  const CodecProperty* property = FindProperty(table, *id);
  return property && property->modifiable ? S_OK : S_FALSE;
}

// A refused VARIANT leaves `value` as it was. The kAny rules skip the test of vt, so the caller
// vouches for the union member that is read.
bool ReadPropertyInput(const CodecProperty& property, const VARIANT& variant, PropertyValue* value) {
  switch (property.input) {
    case PropertyInput::kNone: return false;
    // Accepted without touching `value`, which keeps whatever the caller put there.
    case PropertyInput::kAny: return true;
    case PropertyInput::kAnyLong: value->number = variant.lVal; return true;
    case PropertyInput::kAnyBool: value->number = IsOn(variant.boolVal) ? 1 : 0; return true;
    case PropertyInput::kLong:
      if (variant.vt != VT_I4) return false;
      value->number = variant.lVal;
      return true;
    case PropertyInput::kLongOrInt:
      if (variant.vt == VT_I4)
        value->number = variant.lVal;
      else if (variant.vt == VT_INT)
        value->number = variant.intVal;
      else
        return false;
      return true;
    case PropertyInput::kUlong:
      if (variant.vt != VT_UI4) return false;
      value->number = variant.ulVal;
      return true;
    case PropertyInput::kBool:
      if (variant.vt != VT_BOOL) return false;
      value->number = IsOn(variant.boolVal) ? 1 : 0;
      return true;
    case PropertyInput::kPointer:
      if (variant.vt == VT_UI8) {
        value->number = static_cast<LONGLONG>(variant.ullVal);
        return true;
      }
      // A VARIANT other than VT_UI8 is judged by the kLong64 rule, which adds VT_I8 and
      // sign-extended VT_I4.
      [[fallthrough]];
    case PropertyInput::kLong64:
      if (variant.vt == VT_I8)
        value->number = variant.llVal;
      else if (variant.vt == VT_I4)
        value->number = variant.lVal;
      else
        return false;
      return true;
    case PropertyInput::kPointerOnly:
      // VT_BYREF is a flag combined with a base type, so it is tested as a bit; the address is
      // taken and what it points to is not read.
      if ((variant.vt & VT_BYREF) != 0)
        value->number = static_cast<LONGLONG>(reinterpret_cast<intptr_t>(variant.byref));
      else if (variant.vt == VT_I8 || variant.vt == VT_UI8)
        value->number = variant.llVal;
      else
        return false;
      return true;
    case PropertyInput::kText:
      if (variant.vt != VT_BSTR || !variant.bstrVal) return false;
      // The length comes from the BSTR itself, so embedded null characters survive.
      value->text.assign(variant.bstrVal, SysStringLen(variant.bstrVal));
      return true;
  }
  return false;
}

HRESULT WritePropertyOutput(const CodecProperty& property, const PropertyValue& value, VARIANT* variant) {
  switch (property.output) {
    // The 32-bit outputs keep only the low half of `number`.
    case VT_I4: variant->lVal = static_cast<LONG>(value.number); break;
    case VT_INT: variant->intVal = static_cast<INT>(value.number); break;
    case VT_UI4: variant->ulVal = static_cast<ULONG>(value.number); break;
    case VT_I8: variant->llVal = value.number; break;
    case VT_BOOL: variant->boolVal = value.number ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_BSTR:
      variant->bstrVal = SysAllocStringLen(value.text.c_str(), static_cast<UINT>(value.text.size()));
      if (!variant->bstrVal) return E_OUTOFMEMORY;
      break;
    default: return E_INVALIDARG;
  }
  // The type is set last: after a failure the VARIANT still has the caller's type and never claims
  // a BSTR that was not made.
  variant->vt = property.output;
  return S_OK;
}

HRESULT PropertyVariantFromText(const CodecProperty& property, std::wstring_view text, VARIANT* variant) {
  // Done before any test, so a refused text leaves an empty VARIANT that can be cleared.
  VariantInit(variant);
  LONGLONG number = 0;
  bool on = false;
  switch (property.input) {
    case PropertyInput::kNone: return E_INVALIDARG;
    // The text is ignored and the VARIANT stays VT_EMPTY, which ReadPropertyInput accepts for
    // kAny.
    case PropertyInput::kAny: return S_OK;
    case PropertyInput::kAnyBool:
    case PropertyInput::kBool:
      if (!ParseFlag(text, &on)) return E_INVALIDARG;
      variant->vt = VT_BOOL;
      variant->boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case PropertyInput::kText:
      variant->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!variant->bstrVal) return E_OUTOFMEMORY;
      variant->vt = VT_BSTR;
      return S_OK;
    case PropertyInput::kPointer:
    case PropertyInput::kPointerOnly:
    case PropertyInput::kLong64:
      if (!ParseNumber(text, &number)) return E_INVALIDARG;
      // VT_I8 is the one type that all three of these input rules accept.
      variant->vt = VT_I8;
      variant->llVal = number;
      return S_OK;
    case PropertyInput::kUlong:
      if (!ParseNumber(text, &number) || number < 0 || number > static_cast<LONGLONG>(UINT_MAX)) return E_INVALIDARG;
      variant->vt = VT_UI4;
      variant->ulVal = static_cast<ULONG>(number);
      return S_OK;
    case PropertyInput::kAnyLong:
    case PropertyInput::kLong:
    case PropertyInput::kLongOrInt:
      if (!ParseNumber(text, &number) || !Fits32(number)) return E_INVALIDARG;
      variant->vt = VT_I4;
      // A number above INT_MAX wraps to the same 32 bits: "4294967295" passes Fits32 and becomes
      // -1.
      variant->lVal = static_cast<LONG>(number);
      return S_OK;
  }
  return E_INVALIDARG;
}

GUID PropertyIdOf(std::span<const CodecProperty> table, std::wstring_view name) {
  const CodecProperty* property = FindProperty(table, name);
  return property ? property->id : GUID_NULL;
}
