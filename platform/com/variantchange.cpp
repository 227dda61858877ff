// VariantChangeType: conversions between the automation types.
#include <charconv>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "com/dispatch.h"
#include "com/variant.h"
#include "winbase/text.h"

namespace {

// A number on its way between two types: an exact integer (sign and
// magnitude, so that both 64-bit ranges fit) or a real.
struct Number {
  // Selects the fields that count: real when true, negative and magnitude when false.
  bool isReal = false;
  double real = 0;
  // Set only with a nonzero magnitude, because Narrow subtracts 1 from the magnitude of a negative
  // number.
  bool negative = false;
  ULONGLONG magnitude = 0;

  static Number Signed(LONGLONG value) {
    Number n;
    n.negative = value < 0;
    // Negating in unsigned arithmetic avoids signed overflow for the lowest LONGLONG, whose
    // magnitude 9223372036854775808 has no positive LONGLONG.
    n.magnitude = n.negative ? 0 - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
    return n;
  }
  static Number Unsigned(ULONGLONG value) {
    Number n;
    n.magnitude = value;
    return n;
  }
  static Number Real(double value) {
    Number n;
    n.isReal = true;
    n.real = value;
    return n;
  }
  double AsReal() const {
    if (isReal) return real;
    // Magnitudes above 2^53 may be rounded here, as a double has 53 bits of precision.
    return negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
  }
  bool IsZero() const { return isReal ? real == 0 : magnitude == 0; }
};

// Half-way values go to the even neighbour (banker's rounding), as automation
// rounds reals to integers: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2.
double RoundHalfEven(double value) {
  // floor goes towards minus infinity, so the fraction is never negative: -2.5 gives below -3 and
  // fraction 0.5, and as -3 is odd the result is -2.
  const double below = std::floor(value);
  const double fraction = value - below;
  // For an infinity or NaN the fraction is NaN, both comparisons fail, and the last line returns
  // an infinity or NaN for Narrow to refuse.
  if (fraction > 0.5) return below + 1;
  if (fraction < 0.5) return below;
  return std::fmod(below, 2) == 0 ? below : below + 1;
}

// Stores the number in T or reports DISP_E_OVERFLOW, writing *out only on success. Real targets,
// real sources and the two integer signs each need their own range check.
template <class T>
HRESULT Narrow(const Number& number, T* out) {
  using Limits = std::numeric_limits<T>;
  if constexpr (std::is_floating_point_v<T>) {
    const double value = number.AsReal();
    // Only finite values are checked, so infinity and NaN carry over to a real target, while 1E+39
    // overflows a FLOAT.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(Limits::max())) return DISP_E_OVERFLOW;
    *out = static_cast<T>(value);
  } else if (number.isReal) {
    // Rounding comes before the range check: for a BYTE, 255.4 becomes 255 and fits, but 255.5
    // becomes 256 and overflows.
    const double rounded = RoundHalfEven(number.real);
    // Limits::max() of a 64-bit type is not exact as a double and would round up to the first
    // value out of range; a power of two is exact, hence the strict comparison below.
    const double limit = std::ldexp(1.0, Limits::digits);  // largest value + 1, exactly
    const double lowest = Limits::is_signed ? -limit : 0.0;
    if (!(rounded >= lowest && rounded < limit)) return DISP_E_OVERFLOW;  // NaN fails here too
    *out = static_cast<T>(rounded);
  } else if (number.negative) {
    // Comparing magnitude - 1 admits the one extra negative value: for a SHORT, 32768 gives 32767
    // and is stored as -32767 - 1, while 32769 overflows. Unsigned targets refuse every negative
    // integer.
    if (!Limits::is_signed || number.magnitude - 1 > static_cast<ULONGLONG>(Limits::max())) return DISP_E_OVERFLOW;
    *out = static_cast<T>(-static_cast<LONGLONG>(number.magnitude - 1) - 1);
  } else {
    if (number.magnitude > static_cast<ULONGLONG>(Limits::max())) return DISP_E_OVERFLOW;
    *out = static_cast<T>(number.magnitude);
  }
  return S_OK;
}

// The view borrows the BSTR and must not outlive it. A null BSTR reads as empty text, and the
// stored length keeps embedded nulls in view.
std::wstring_view TextOf(const VARIANT& value) {
  return value.bstrVal ? std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)) : std::wstring_view();
}

std::wstring_view TrimBlanks(std::wstring_view text) {
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  return text;
}

// Whether `text` is [+|-]digits[.digits][(e|E)[+|-]digits] with at least one
// mantissa digit; tells whether it has a fraction or an exponent.
bool IsDecimalNumber(std::string_view text, bool* integral) {
  std::size_t pos = 0;
  // Skips a run of digits from pos and returns how many there were.
  auto digits = [&] {
    std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    return pos - start;
  };
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  std::size_t mantissaDigits = digits();
  *integral = true;
  // Digits on both sides of the point are added up, so "5." and ".5" pass, but neither counts as
  // integral.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    mantissaDigits += digits();
    *integral = false;
  }
  // Empty text, a lone sign and a lone point stop here.
  if (mantissaDigits == 0) return false;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (digits() == 0) return false;
    *integral = false;
  }
  // Leftover characters, such as an inner blank or a second point, make the text invalid.
  return pos == text.size();
}

// Reads decimal text: DISP_E_TYPEMISMATCH when it is no number,
// DISP_E_OVERFLOW when it lies beyond the range of a double.
HRESULT ParseNumber(std::wstring_view wide, Number* number) {
  wide = TrimBlanks(wide);
  std::string text;
  for (wchar_t c : wide) {
    // Refusing nulls and non-ASCII characters before the cast keeps a wide character from being
    // cut down to a byte that looks like a digit.
    if (c <= 0 || c > 0x7F) return DISP_E_TYPEMISMATCH;
    text += static_cast<char>(c);
  }
  bool integral = false;
  if (!IsDecimalNumber(text, &integral)) return DISP_E_TYPEMISMATCH;
  // Indexing is valid because IsDecimalNumber has already required at least one digit.
  const bool negative = text[0] == '-';
  std::string_view unsignedText(text);
  // from_chars does not accept a leading plus, so either sign is removed here and applied
  // afterwards.
  if (text[0] == '+' || text[0] == '-') unsignedText.remove_prefix(1);
  const char* end = unsignedText.data() + unsignedText.size();
  if (integral) {
    ULONGLONG magnitude = 0;
    // "18446744073709551615" still fits and stays exact; one more fails here and is read as a real
    // below.
    if (std::from_chars(unsignedText.data(), end, magnitude).ec == std::errc()) {
      *number = Number::Unsigned(magnitude);
      // "-0" becomes plain zero, otherwise magnitude - 1 in Narrow would wrap around.
      number->negative = negative && magnitude != 0;
      return S_OK;
    }
    // Beyond 64 bits: read it as a real, which no integer type can hold.
  }
  double real = 0;
  if (std::from_chars(unsignedText.data(), end, real).ec != std::errc()) return DISP_E_OVERFLOW;
  *number = Number::Real(negative ? -real : real);
  return S_OK;
}

// Brings a plain value into the common form that Narrow, ToBool and ToText work from, so no pair
// of types needs its own conversion. VT_BYREF must already have been resolved by Dereference.
HRESULT ReadNumber(const VARIANT& value, Number* number) {
  switch (value.vt) {
    case VT_EMPTY: *number = Number::Signed(0); return S_OK;
    // The cast keeps the sign even where plain char is unsigned; 0xFF must read as -1, not 255.
    case VT_I1: *number = Number::Signed(static_cast<signed char>(value.cVal)); return S_OK;
    case VT_UI1: *number = Number::Unsigned(value.bVal); return S_OK;
    case VT_I2: *number = Number::Signed(value.iVal); return S_OK;
    case VT_UI2: *number = Number::Unsigned(value.uiVal); return S_OK;
    case VT_I4: *number = Number::Signed(value.lVal); return S_OK;
    case VT_UI4: *number = Number::Unsigned(value.ulVal); return S_OK;
    case VT_INT: *number = Number::Signed(value.intVal); return S_OK;
    case VT_UINT: *number = Number::Unsigned(value.uintVal); return S_OK;
    case VT_I8: *number = Number::Signed(value.llVal); return S_OK;
    case VT_UI8: *number = Number::Unsigned(value.ullVal); return S_OK;
    case VT_R4: *number = Number::Real(value.fltVal); return S_OK;
    case VT_R8: *number = Number::Real(value.dblVal); return S_OK;
    // Passes on the stored number, so VARIANT_TRUE becomes -1 rather than 1.
    case VT_BOOL: *number = Number::Signed(value.boolVal); return S_OK;
    case VT_BSTR: return ParseNumber(TextOf(value), number);
    // These are known types without a numeric value, unlike the unknown tags in the default case.
    case VT_NULL:
    case VT_ERROR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return DISP_E_TYPEMISMATCH;
    default: return DISP_E_BADVARTYPE;
  }
}

// T sets the range and Member names the storage; they differ for VT_I1, which is checked as a
// signed 8-bit integer but stored in cVal. Text "300" to VT_UI1 parses to magnitude 300, exceeds
// 255 and returns DISP_E_OVERFLOW before out is touched.
template <class T, class Member>
HRESULT ToNumber(const VARIANT& value, VARTYPE vt, Member VARIANT::*member, VARIANT* out) {
  Number number;
  HRESULT hr = ReadNumber(value, &number);
  if (FAILED(hr)) return hr;
  T result;
  hr = Narrow(number, &result);
  if (FAILED(hr)) return hr;
  out->vt = vt;
  out->*member = static_cast<Member>(result);
  return S_OK;
}

HRESULT ToBool(const VARIANT& value, VARIANT* out) {
  // Only the two words are handled here; other text goes on to be read as a number, so "2" is true
  // and "0.0" is false.
  if (value.vt == VT_BSTR) {
    std::wstring_view text = TrimBlanks(TextOf(value));
    if (winbase::CompareNoCase(text, L"True") == 0 || winbase::CompareNoCase(text, L"False") == 0) {
      out->vt = VT_BOOL;
      out->boolVal = winbase::CompareNoCase(text, L"True") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  Number number;
  HRESULT hr = ReadNumber(value, &number);
  if (FAILED(hr)) return hr;
  out->vt = VT_BOOL;
  // The number is tested without rounding, so 0.4 is true although it would convert to the integer
  // 0.
  out->boolVal = number.IsZero() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

// Shortest form with up to `digits` significant digits, exponent when needed ("1E+20").
std::wstring RealText(double value, int digits) {
  // Ample for the at most 15 significant digits asked for, with sign, point and exponent.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  std::wstring text(buffer, result.ptr);
  for (wchar_t& c : text) {
    if (c == L'e') c = L'E';
  }
  return text;
}

HRESULT ToText(const VARIANT& value, USHORT flags, VARIANT* out) {
  std::wstring text;
  // Without the flag a BOOL takes the integer path below and becomes "-1" or "0".
  if (value.vt == VT_BOOL && (flags & VARIANT_ALPHABOOL)) {
    text = value.boolVal ? L"True" : L"False";
  } else if (value.vt == VT_R4) {
    text = RealText(value.fltVal, 7);
  } else if (value.vt == VT_R8) {
    // 15 digits, like 7 for a FLOAT, hide the binary rounding error: 0.1 gives "0.1", not
    // "0.10000000000000001".
    text = RealText(value.dblVal, 15);
  } else if (value.vt != VT_EMPTY) {
    Number number;
    HRESULT hr = ReadNumber(value, &number);
    if (FAILED(hr)) return hr;
    // Sign and magnitude are printed apart, so the lowest LONGLONG and the highest ULONGLONG both
    // come out exact.
    text = (number.negative ? L"-" : L"") + std::to_wstring(number.magnitude);
  }
  // VT_EMPTY arrives here with no text and gives an empty BSTR, not a null one.
  BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!bstr) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = bstr;
  return S_OK;
}

HRESULT ToUnknown(const VARIANT& value, VARIANT* out) {
  if (value.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
  out->vt = VT_UNKNOWN;
  out->punkVal = value.pdispVal;
  // The result holds its own reference, independent of the source's.
  if (out->punkVal) out->punkVal->AddRef();
  return S_OK;
}

HRESULT ToDispatch(const VARIANT& value, VARIANT* out) {
  if (value.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  IDispatch* dispatch = nullptr;
  // A null object converts to a null dispatch pointer. Otherwise QueryInterface returns a
  // reference already counted, so no AddRef follows.
  if (value.punkVal &&
      FAILED(value.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    return DISP_E_TYPEMISMATCH;
  }
  out->vt = VT_DISPATCH;
  out->pdispVal = dispatch;
  return S_OK;
}

// Bytes of a value of type `vt` (without VT_BYREF); 0 for no such value.
std::size_t ValueSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: return 8;
    case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: return sizeof(void*);
    // Includes VT_EMPTY, VT_NULL and VT_VARIANT; Dereference turns the 0 into DISP_E_BADVARTYPE.
    default: return 0;
  }
}

// A VT_BYREF value read through its pointer, as a plain value that shares
// what it points to (nothing is copied, so it must not be cleared).
HRESULT Dereference(const VARIANT& src, VARIANT* value) {
  *value = src;
  if ((src.vt & VT_BYREF) == 0) return S_OK;
  if (!src.byref) return E_INVALIDARG;
  const VARTYPE vt = src.vt & ~VT_BYREF;
  if (vt == VT_VARIANT) {
    const VARIANT& inner = *src.pvarVal;
    // The inner value may itself be a reference, such as VT_BYREF | VT_I4, but not to another
    // VARIANT. This limits the recursion to one step, even for a VARIANT that points at itself.
    if ((inner.vt & ~VT_BYREF) == VT_VARIANT) return DISP_E_BADVARTYPE;  // one level only
    return Dereference(inner, value);
  }
  const std::size_t size = ValueSize(vt);
  if (size == 0) return DISP_E_BADVARTYPE;
  // Clears the pointer copied from src, so a short value does not leave part of it in the rest of
  // the union.
  VariantInit(value);
  value->vt = vt;
  // All union members start at the same address, so copying the bytes to llVal fills whichever
  // member vt selects.
  std::memcpy(&value->llVal, src.byref, size);
  return S_OK;
}

// Converts a plain value into `out` (empty); on failure `out` stays empty.
HRESULT Convert(const VARIANT& value, USHORT flags, VARTYPE vt, VARIANT* out) {
  // The value only borrows its string or object, so even an unchanged type needs a real copy that
  // the result can own. This is also the one way to get VT_ERROR as a target.
  if (value.vt == vt) return VariantCopy(out, &value);
  switch (vt) {
    // The value is simply dropped, as out is already empty.
    case VT_EMPTY: return S_OK;
    case VT_NULL:
      if (value.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
      out->vt = VT_NULL;
      return S_OK;
    case VT_ERROR: return DISP_E_TYPEMISMATCH;
    case VT_UNKNOWN: return ToUnknown(value, out);
    case VT_DISPATCH: return ToDispatch(value, out);
    case VT_BSTR: return ToText(value, flags, out);
    case VT_BOOL: return ToBool(value, out);
    case VT_I1: return ToNumber<std::int8_t>(value, vt, &VARIANT::cVal, out);
    case VT_UI1: return ToNumber<BYTE>(value, vt, &VARIANT::bVal, out);
    case VT_I2: return ToNumber<SHORT>(value, vt, &VARIANT::iVal, out);
    case VT_UI2: return ToNumber<USHORT>(value, vt, &VARIANT::uiVal, out);
    case VT_I4: return ToNumber<LONG>(value, vt, &VARIANT::lVal, out);
    case VT_UI4: return ToNumber<ULONG>(value, vt, &VARIANT::ulVal, out);
    case VT_INT: return ToNumber<INT>(value, vt, &VARIANT::intVal, out);
    case VT_UINT: return ToNumber<UINT>(value, vt, &VARIANT::uintVal, out);
    case VT_I8: return ToNumber<LONGLONG>(value, vt, &VARIANT::llVal, out);
    case VT_UI8: return ToNumber<ULONGLONG>(value, vt, &VARIANT::ullVal, out);
    case VT_R4: return ToNumber<FLOAT>(value, vt, &VARIANT::fltVal, out);
    case VT_R8: return ToNumber<DOUBLE>(value, vt, &VARIANT::dblVal, out);
    // Targets with VT_BYREF end here too, since the value to convert is always plain.
    default: return DISP_E_BADVARTYPE;
  }
}

}  // namespace

// Resolves the source, converts it into a separate result and replaces dest last, so a failure at
// any step leaves dest unchanged. dest must hold an initialised VARIANT, as its old value is
// released.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // Borrows from src, so it is never cleared; doing so would free the caller's string or object.
  VARIANT value;
  HRESULT hr = Dereference(*src, &value);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  hr = Convert(value, flags, vt, &result);
  if (FAILED(hr)) return hr;
  hr = VariantClear(dest);  // only now: `dest` may be `src`
  if (FAILED(hr)) {
    // dest has refused the result, for instance because its own tag is invalid, so what the
    // conversion allocated must be released here.
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}
