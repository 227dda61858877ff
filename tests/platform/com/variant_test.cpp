/*
 * Checks how VARIANTs are converted, cleared, copied and laid out in memory. Conversions run
 * mostly from one table: each source is converted into a result that already holds a value, and
 * Describe() turns that result into text, so a single comparison covers both the type tag and the
 * value. The ownership tests put a reference-counting object into variants and read its count
 * after each step, which shows who holds a reference and when it is dropped.
 */
#include "com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "com/cunknown.h"

namespace {

// A VARIANT's value as text, to compare results in one table.
std::wstring Describe(const VARIANT& v) {
  // The tag is part of the text, so the same number under another type, such as "I4 5" and "INT
  // 5", does not compare equal.
  switch (v.vt) {
    case VT_EMPTY: return L"empty";
    case VT_NULL: return L"null";
    // Whether plain char is signed depends on the platform; the cast makes -128 print as -128
    // everywhere.
    case VT_I1: return L"I1 " + std::to_wstring(static_cast<int>(static_cast<signed char>(v.cVal)));
    case VT_UI1: return L"UI1 " + std::to_wstring(v.bVal);
    case VT_I2: return L"I2 " + std::to_wstring(v.iVal);
    case VT_UI2: return L"UI2 " + std::to_wstring(v.uiVal);
    case VT_I4: return L"I4 " + std::to_wstring(v.lVal);
    case VT_UI4: return L"UI4 " + std::to_wstring(v.ulVal);
    case VT_INT: return L"INT " + std::to_wstring(v.intVal);
    case VT_UINT: return L"UINT " + std::to_wstring(v.uintVal);
    case VT_I8: return L"I8 " + std::to_wstring(v.llVal);
    case VT_UI8: return L"UI8 " + std::to_wstring(v.ullVal);
    case VT_R4: return L"R4 " + std::to_wstring(v.fltVal);
    case VT_R8: return L"R8 " + std::to_wstring(v.dblVal);
    case VT_BOOL: return L"BOOL " + std::to_wstring(v.boolVal);
    // Built from the stored length and not up to the first NUL, so text after an embedded NUL
    // shows as well.
    case VT_BSTR: return L"BSTR '" + std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) + L"'";
    default: return L"vt " + std::to_wstring(v.vt);
  }
}

// A null `expected` marks a conversion that must fail; the loop then checks that the destination
// was not touched.
struct Coercion {
  CComVariant from;
  VARTYPE to;
  HRESULT hr;
  const wchar_t* expected;  // Describe() of the result on success
};

TEST(VariantChangeType, Coercions) {
  // Rounding comes before the range check: 2147483647.4 becomes 2147483647 and fits VT_I4, while
  // 2147483647.5 goes to the even neighbour 2147483648 and overflows. In the same way -0.5 becomes
  // 0 and is accepted as unsigned. The literal with the embedded NUL is split in two because "\02"
  // would be read as one octal escape.
  const Coercion cases[] = {
      // integers and text
      {CComVariant(LONG{-42}), VT_BSTR, S_OK, L"BSTR '-42'"},
      {CComVariant(L"  123 "), VT_I4, S_OK, L"I4 123"},
      {CComVariant(L"-2147483648"), VT_I4, S_OK, L"I4 -2147483648"},
      {CComVariant(L"2147483648"), VT_I4, DISP_E_OVERFLOW, nullptr},
      {CComVariant(L"18446744073709551615"), VT_UI8, S_OK, L"UI8 18446744073709551615"},
      {CComVariant(L"-9223372036854775808"), VT_I8, S_OK, L"I8 -9223372036854775808"},
      {CComVariant(L"1.5e3"), VT_I4, S_OK, L"I4 1500"},
      {CComVariant(L"12abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {CComVariant(L""), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {CComVariant(L"1e999"), VT_R8, DISP_E_OVERFLOW, nullptr},
      {CComVariant(std::wstring_view(L"1\0" L"2", 3)), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      // reals round half to even
      {CComVariant(2.5), VT_I4, S_OK, L"I4 2"},
      {CComVariant(3.5), VT_I4, S_OK, L"I4 4"},
      {CComVariant(-2.5), VT_I4, S_OK, L"I4 -2"},
      {CComVariant(-0.5), VT_UI4, S_OK, L"UI4 0"},
      {CComVariant(2.6), VT_I2, S_OK, L"I2 3"},
      {CComVariant(L"2.5"), VT_UI1, S_OK, L"UI1 2"},
      {CComVariant(2147483647.4), VT_I4, S_OK, L"I4 2147483647"},
      {CComVariant(2147483647.5), VT_I4, DISP_E_OVERFLOW, nullptr},
      {CComVariant(std::nan("")), VT_I4, DISP_E_OVERFLOW, nullptr},
      {CComVariant(1e300), VT_R4, DISP_E_OVERFLOW, nullptr},
      {CComVariant(0.1), VT_BSTR, S_OK, L"BSTR '0.1'"},
      {CComVariant(1e20), VT_BSTR, S_OK, L"BSTR '1E+20'"},
      {CComVariant(FLOAT{0.1f}), VT_BSTR, S_OK, L"BSTR '0.1'"},
      // integer ranges
      {CComVariant(LONG{300}), VT_UI1, DISP_E_OVERFLOW, nullptr},
      {CComVariant(LONG{-1}), VT_UI4, DISP_E_OVERFLOW, nullptr},
      {CComVariant(LONG{-128}), VT_I1, S_OK, L"I1 -128"},
      {CComVariant(ULONGLONG{1} << 63), VT_I8, DISP_E_OVERFLOW, nullptr},
      {CComVariant(LONGLONG{-5}), VT_INT, S_OK, L"INT -5"},
      {CComVariant(ULONG{4000000000u}), VT_R8, S_OK, L"R8 4000000000.000000"},
      // BOOL
      {CComVariant(true), VT_I4, S_OK, L"I4 -1"},
      {CComVariant(false), VT_I2, S_OK, L"I2 0"},
      {CComVariant(LONG{7}), VT_BOOL, S_OK, L"BOOL -1"},
      {CComVariant(0.0), VT_BOOL, S_OK, L"BOOL 0"},
      {CComVariant(true), VT_BSTR, S_OK, L"BSTR '-1'"},
      {CComVariant(false), VT_BSTR, S_OK, L"BSTR '0'"},
      {CComVariant(L"True"), VT_BOOL, S_OK, L"BOOL -1"},
      {CComVariant(L" false "), VT_BOOL, S_OK, L"BOOL 0"},
      {CComVariant(L"-1"), VT_BOOL, S_OK, L"BOOL -1"},
      {CComVariant(L"0"), VT_BOOL, S_OK, L"BOOL 0"},
      {CComVariant(L"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, nullptr},
      // empty, null, errors, unknown types
      {CComVariant(), VT_I4, S_OK, L"I4 0"},
      {CComVariant(), VT_BSTR, S_OK, L"BSTR ''"},
      {CComVariant(LONG{5}), VT_EMPTY, S_OK, L"empty"},
      {CComVariant(LONG{E_FAIL}, VT_ERROR), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {CComVariant(LONG{1}), 0x2003, DISP_E_BADVARTYPE, nullptr},
      {CComVariant(LONG{1}), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, nullptr},
  };
  for (const Coercion& c : cases) {
    SCOPED_TRACE(testing::Message() << Describe(c.from) << " -> vt " << c.to);
    // No row expects 99, so finding it afterwards proves that a failed conversion wrote nothing.
    CComVariant result(LONG{99});
    EXPECT_EQ(VariantChangeType(&result, &c.from, 0, c.to), c.hr);
    if (c.expected) {
      EXPECT_EQ(Describe(result), c.expected);
    } else {
      EXPECT_EQ(Describe(result), L"I4 99");  // left as it was
    }
  }
}

TEST(VariantChangeType, NullConvertsToNothingButItself) {
  VARIANT null;
  // A plain VARIANT starts with indeterminate contents. VT_NULL carries no value, so setting the
  // tag is enough and nothing has to be cleared at the end.
  VariantInit(&null);
  null.vt = VT_NULL;
  CComVariant result;
  EXPECT_EQ(VariantChangeType(&result, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&result, &null, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&result, &null, 0, VT_NULL), S_OK);
  EXPECT_EQ(result.vt, VT_NULL);
}

TEST(VariantChangeType, AlphaBoolGivesWords) {
  CComVariant result;
  CComVariant yes(true);
  CComVariant no(false);
  ASSERT_EQ(VariantChangeType(&result, &yes, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(result), L"BSTR 'True'");
  // `result` still owns the text "True" here, so this call also has to replace an earlier string.
  // Without the flag the table above expects '-1' and '0' for the same inputs.
  ASSERT_EQ(VariantChangeTypeEx(&result, &no, 1033, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(result), L"BSTR 'False'");
}

TEST(VariantChangeType, InPlaceAndByReference) {
  CComVariant value(L"17");
  ASSERT_EQ(value.ChangeType(VT_I4), S_OK);  // the BSTR is freed, the number stays
  EXPECT_EQ(Describe(value), L"I4 17");

  LONG number = 5;
  VARIANT byRef;
  VariantInit(&byRef);
  // The variant only points at `number` and does not own it.
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &number;
  CComVariant text;
  ASSERT_EQ(VariantChangeType(&text, &byRef, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Describe(text), L"BSTR '5'");
  // Source and destination are the same variant, so the value has to be read through the pointer
  // before the pointer is overwritten.
  ASSERT_EQ(VariantChangeType(&byRef, &byRef, 0, VT_R8), S_OK);  // replaces the reference, not `number`
  EXPECT_EQ(Describe(byRef), L"R8 5.000000");
  EXPECT_EQ(number, 5);

  CComVariant inner(L"8");
  VARIANT refToVariant;
  VariantInit(&refToVariant);
  // Two levels to follow: the reference leads to a variant, and that variant holds text which must
  // still be parsed into a number.
  refToVariant.vt = VT_BYREF | VT_VARIANT;
  refToVariant.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&text, &refToVariant, 0, VT_UI2), S_OK);
  EXPECT_EQ(Describe(text), L"UI2 8");
}

// Counts its references so the tests can see AddRef and Release.
class CCounted : public CUnknown {
 public:
  // A new object counts zero references. This one belongs to the test and keeps the object alive
  // while variants come and go.
  CCounted() : CUnknown(L"Counted", nullptr) { NonDelegatingAddRef(); }
  // Release returns the count that is left, so adding one reference and dropping it again yields
  // the current count. The caller must still hold a reference, or the release would be the last
  // one and destroy the object.
  ULONG Count() {
    NonDelegatingAddRef();
    return NonDelegatingRelease();
  }
};

TEST(Variant, ClearFreesAndReleases) {
  auto* object = new CCounted;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = object->GetNonDelegatingUnknown();
  // Storing the pointer by hand takes no reference, so the one VariantClear will release is added
  // here: the test's plus the variant's make 2.
  v.punkVal->AddRef();
  EXPECT_EQ(object->Count(), 2u);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(object->Count(), 1u);

  // With a tag it does not know, VariantClear must fail and leave the tag alone.
  v.vt = 0x7FFF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x7FFF);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  object->GetNonDelegatingUnknown()->Release();
}

TEST(Variant, CopyIsDeep) {
  auto* object = new CCounted;
  {
    // Three characters with a NUL in the middle: a copy that stopped at the NUL would have length
    // 1.
    CComVariant text(std::wstring_view(L"a\0b", 3));
    CComVariant copy;
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(SysStringLen(copy.bstrVal), 3u);
    EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);  // onto itself: nothing happens
    EXPECT_EQ(SysStringLen(copy.bstrVal), 3u);

    // The test's own reference is 1, `unknown` makes it 2 and `second` 3; the assignment to `copy`
    // below makes it 4.
    CComVariant unknown(object->GetNonDelegatingUnknown());
    CComVariant second = unknown;
    EXPECT_EQ(object->Count(), 3u);
    copy = unknown;  // the text is freed, the interface AddRef'd
    EXPECT_EQ(object->Count(), 4u);
  }
  // The three variants went out of scope with the block, and each gave back its reference: 4 - 3 =
  // 1.
  EXPECT_EQ(object->Count(), 1u);
  object->GetNonDelegatingUnknown()->Release();
}

TEST(Variant, LayoutKeepsTheValueAtOffsetEight) {
  EXPECT_EQ(sizeof(VARIANT), 16u);
  CComVariant value(LONGLONG{0x1122334455667788});
  // Index 1 of an array of 8-byte integers is bytes 8 to 15, the half of the VARIANT that follows
  // the tag and the reserved fields.
  EXPECT_EQ(reinterpret_cast<const LONGLONG*>(&value)[1], 0x1122334455667788);
}

}  // namespace
