// ICodecAPI properties as one table per module: each row gives the property's
// name, GUID, the VARIANT type GetValue answers with, which VARIANTs SetValue
// takes and what a refused one gets. The conversions between VARIANTs and
// values run from the row, so a filter's GetValue and SetValue only look the
// row up and read or store the value; tools set properties by name with the
// row's type (`PropertyVariantFromText`).
//
// No state; any thread may call these.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "com/variant.h"
#include "winbase/guid.h"
#include "winbase/hresult.h"
#include "winbase/types.h"

// Which VARIANTs SetValue takes for a property.
enum class PropertyInput {
  kNone,       // not writable
  kAnyLong,    // the lVal of any VARIANT
  kLong,       // VT_I4 only
  kLongOrInt,  // VT_I4 or VT_INT
  kUlong,      // VT_UI4 only
  kAnyBool,    // the boolVal of any VARIANT: VARIANT_TRUE is on
  kBool,       // VT_BOOL only: VARIANT_TRUE is on
  kLong64,     // VT_I8, or VT_I4 sign-extended
  kPointer,    // a pointer-sized value: VT_I8 or VT_UI8 (the 64 bits), VT_I4 sign-extended
  kPointerOnly,  // a pointer: any VT_BYREF (its address), VT_I8 or VT_UI8; 32-bit values refused
  kText,       // VT_BSTR only
  kAny,        // any VARIANT: an action, the value is not read
};

struct CodecProperty {
  const wchar_t* name;  // the property's name, e.g. L"PROPID_orvaMP4MuxerSegmentDuration"
  GUID id;
  VARTYPE output;  // VT_I4, VT_INT, VT_UI4, VT_I8, VT_BOOL or VT_BSTR; VT_EMPTY: not readable
  PropertyInput input;
  HRESULT wrongType = E_INVALIDARG;  // SetValue's answer to a VARIANT the input refuses
  bool supported = true;             // IsSupported answers S_OK
  bool modifiable = true;            // IsModifiable answers S_OK
  bool secret = false;               // a password or key: tools name it, never show its value
};

// A property's value: numbers and flags (1 on, 0 off) in `number`, texts in `text`.
struct PropertyValue {
  LONGLONG number = 0;
  std::wstring text;
};

const CodecProperty* FindProperty(std::span<const CodecProperty> table, const GUID& id);
// By name, without regard to case.
const CodecProperty* FindProperty(std::span<const CodecProperty> table, std::wstring_view name);
// The GUID of the property of that name (GUID_NULL for a name the table lacks).
GUID PropertyIdOf(std::span<const CodecProperty> table, std::wstring_view name);

// IsSupported and IsModifiable of a table: E_POINTER for null, S_OK or S_FALSE.
HRESULT PropertyIsSupported(std::span<const CodecProperty> table, const GUID* id);
HRESULT PropertyIsModifiable(std::span<const CodecProperty> table, const GUID* id);

// The value SetValue was given, read by the row's input rule; false when the
// rule refuses the VARIANT's type (answer `wrongType`).
bool ReadPropertyInput(const CodecProperty& property, const VARIANT& variant, PropertyValue* value);
// Fills `variant` (initialised by the caller) with the value as the row's
// output type; a text becomes a new BSTR the caller frees. E_INVALIDARG for a
// row that is not readable, E_OUTOFMEMORY when the BSTR cannot be made.
HRESULT WritePropertyOutput(const CodecProperty& property, const PropertyValue& value, VARIANT* variant);

// A VARIANT for SetValue from text, with the type the row's input takes:
// numbers in decimal (or 0x hex), flags as true/false/1/0, texts as they are.
// E_INVALIDARG for text that is not such a value.
HRESULT PropertyVariantFromText(const CodecProperty& property, std::wstring_view text, VARIANT* variant);
