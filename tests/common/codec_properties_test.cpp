/*
 * Exercises the property table helpers on a small made-up table with one row for each input rule.
 * Tests pick rows by index, turn VARIANTs into a PropertyValue and back, and check the type and
 * number that come out. Lookup, support queries and parsing of text typed into tools run on the
 * same table, so a change to a row reaches several tests.
 */
#include "common/codec_properties.h"

#include <gtest/gtest.h>

#include <array>

#include "com/bstr.h"
#include "com/guidliteral.h"

namespace {

// The row order matters: the tests address rows by index, for example 3 for the text property and
// 6 for the strict pointer, so new rows belong at the end.
constexpr std::array<CodecProperty, 7> kToyProperties{{
    {L"PROPID_toyAnyLong", com::GuidLiteral("{00000001-0000-0000-0000-000000000001}"), VT_I4, PropertyInput::kAnyLong},
    {L"PROPID_toyOnlyBool", com::GuidLiteral("{00000001-0000-0000-0000-000000000002}"), VT_BOOL, PropertyInput::kBool,
     E_FAIL},
    {L"PROPID_toyDuration", com::GuidLiteral("{00000001-0000-0000-0000-000000000003}"), VT_I8, PropertyInput::kLong64},
    {L"PROPID_toyAgent", com::GuidLiteral("{00000001-0000-0000-0000-000000000004}"), VT_BSTR, PropertyInput::kText},
    {L"PROPID_toyAction", com::GuidLiteral("{00000001-0000-0000-0000-000000000005}"), VT_EMPTY, PropertyInput::kAny,
     E_INVALIDARG, false, false},
    {L"PROPID_toyCallback", com::GuidLiteral("{00000001-0000-0000-0000-000000000006}"), VT_EMPTY,
     PropertyInput::kPointer},
    {L"PROPID_toyStrictCallback", com::GuidLiteral("{00000001-0000-0000-0000-000000000007}"), VT_EMPTY,
     PropertyInput::kPointerOnly},
}};

// Builds a VARIANT by writing the number straight into the union and allocates nothing. VT_BSTR
// with 0 therefore holds a null string; a test that needs a real string or address sets that
// member afterwards.
VARIANT Make(VARTYPE type, LONGLONG number) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  v.llVal = number;  // the union's widest member: lVal, intVal, ulVal and boolVal read its low part
  if (type == VT_BOOL) v.boolVal = static_cast<VARIANT_BOOL>(number);
  return v;
}

TEST(CodecPropertiesTest, LookupAndSupport) {
  const GUID unknown = com::GuidLiteral("{00000001-0000-0000-0000-0000000000FF}");
  // Comparing addresses shows that the lookup returns the table's own row and not a copy.
  EXPECT_EQ(FindProperty(kToyProperties, kToyProperties[2].id), &kToyProperties[2]);
  // Lookup by name ignores case.
  EXPECT_EQ(FindProperty(kToyProperties, L"propid_TOYAGENT"), &kToyProperties[3]);
  EXPECT_EQ(FindProperty(kToyProperties, unknown), nullptr);
  EXPECT_EQ(PropertyIsSupported(kToyProperties, &kToyProperties[0].id), S_OK);
  // Row 4 is found in the table, yet it gets the same S_FALSE as an unknown id; it is the row that
  // passes false for its last two fields.
  EXPECT_EQ(PropertyIsSupported(kToyProperties, &kToyProperties[4].id), S_FALSE);
  EXPECT_EQ(PropertyIsSupported(kToyProperties, &unknown), S_FALSE);
  EXPECT_EQ(PropertyIsModifiable(kToyProperties, nullptr), E_POINTER);
}

// Each input rule against the VARIANT types it takes and refuses.
TEST(CodecPropertiesTest, InputRulesTakeTheirTypesOnly) {
  struct Case {
    int row;
    VARIANT variant;
    bool taken;
    LONGLONG number;
  };
  // Some results are easy to misread. VT_UI4 0xFFFFFFFF comes out as -1 because the low 32 bits
  // are read as signed. A VT_BOOL holding 1 is taken but reads as 0, since VARIANT_TRUE is -1. The
  // 64-bit rule widens a signed VT_I4 but refuses VT_UI4, and -1LL << 40 would lose its value if
  // cut to 32 bits.
  const Case cases[] = {
      {0, Make(VT_I4, 7), true, 7},
      {0, Make(VT_UI4, 0xFFFFFFFF), true, -1},
      {0, Make(VT_BSTR, 0), true, 0},
      {1, Make(VT_BOOL, VARIANT_TRUE), true, 1},
      {1, Make(VT_BOOL, 1), true, 0},
      {1, Make(VT_I4, -1), false, 0},
      {2, Make(VT_I8, -1LL << 40), true, -1LL << 40},
      {2, Make(VT_I4, -5), true, -5},
      {2, Make(VT_UI4, 5), false, 0},
      {4, Make(VT_R8, 0), true, 0},
      // A pointer keeps all 64 bits, whether signed or not.
      {5, Make(VT_UI8, 0x7F12345678ABLL), true, 0x7F12345678ABLL},
      {5, Make(VT_I8, -2), true, -2},
      {5, Make(VT_I4, 0x1234), true, 0x1234},
      {5, Make(VT_BOOL, 1), false, 0},
      // A strict pointer: 64-bit integers only, never a 32-bit value.
      {6, Make(VT_UI8, 0x7F12345678ABLL), true, 0x7F12345678ABLL},
      {6, Make(VT_I8, 0x1234), true, 0x1234},
      {6, Make(VT_I4, 0x1234), false, 0},
      {6, Make(VT_UI4, 0x1234), false, 0},
  };
  for (const Case& c : cases) {
    PropertyValue value;
    EXPECT_EQ(ReadPropertyInput(kToyProperties[c.row], c.variant, &value), c.taken) << c.row << " vt " << c.variant.vt;
    // The number is compared only for accepted input, so the 0 in the refused rows carries no
    // expectation.
    if (c.taken) {
      EXPECT_EQ(value.number, c.number) << c.row;
    }
  }
  int target = 0;
  VARIANT reference = Make(VT_BYREF | VT_I4, 0);
  reference.byref = &target;
  PropertyValue address;
  // For a by-reference VARIANT the number is the address itself. The int behind it is 0, so a read
  // that followed the pointer would fail the comparison below.
  ASSERT_TRUE(ReadPropertyInput(kToyProperties[6], reference, &address));
  EXPECT_EQ(address.number, reinterpret_cast<LONGLONG>(&target));
  VARIANT text = Make(VT_BSTR, 0);
  text.bstrVal = SysAllocString(L"agent");
  PropertyValue value;
  ASSERT_TRUE(ReadPropertyInput(kToyProperties[3], text, &value));
  EXPECT_EQ(value.text, L"agent");
  // Frees the string from SysAllocString, which VariantClear finds through the VT_BSTR type.
  VariantClear(&text);
}

TEST(CodecPropertiesTest, OutputsTakeTheRowsType) {
  VARIANT v = Make(VT_EMPTY, 0);
  // The row, not the incoming VARIANT, decides the output type: number 1 in a VT_BOOL row is
  // written as VARIANT_TRUE, which is -1.
  ASSERT_EQ(WritePropertyOutput(kToyProperties[1], PropertyValue{1, {}}, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BOOL);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  ASSERT_EQ(WritePropertyOutput(kToyProperties[2], PropertyValue{-5, {}}, &v), S_OK);
  EXPECT_EQ(v.vt, VT_I8);
  EXPECT_EQ(v.llVal, -5);
  ASSERT_EQ(WritePropertyOutput(kToyProperties[3], PropertyValue{0, L"x/1"}, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_STREQ(v.bstrVal, L"x/1");
  // The test owns the written string and must release it before v is used for the next output.
  VariantClear(&v);
  // Row 4 has VT_EMPTY as its type, and writing it reports E_INVALIDARG, the same code its row
  // holds.
  EXPECT_EQ(WritePropertyOutput(kToyProperties[4], PropertyValue{}, &v), E_INVALIDARG);
}

TEST(CodecPropertiesTest, VariantsFromTextForTools) {
  VARIANT v;
  ASSERT_EQ(PropertyVariantFromText(kToyProperties[0], L"10000", &v), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 10000);
  ASSERT_EQ(PropertyVariantFromText(kToyProperties[1], L"TRUE", &v), S_OK);
  EXPECT_EQ(v.boolVal, VARIANT_TRUE);
  // A sign may stand before a hexadecimal prefix: -0x10 is -16.
  ASSERT_EQ(PropertyVariantFromText(kToyProperties[2], L"-0x10", &v), S_OK);
  EXPECT_EQ(v.vt, VT_I8);
  EXPECT_EQ(v.llVal, -16);
  // Refused are trailing characters after a number, an empty text, a number too large for 32 bits
  // and a word that is no truth value.
  for (const auto& [row, text] :
       {std::pair{0, L"12x"}, std::pair{0, L""}, std::pair{0, L"99999999999"}, std::pair{1, L"maybe"}}) {
    EXPECT_EQ(PropertyVariantFromText(kToyProperties[row], text, &v), E_INVALIDARG) << row;
  }
  ASSERT_EQ(PropertyVariantFromText(kToyProperties[3], L"a b", &v), S_OK);
  EXPECT_STREQ(v.bstrVal, L"a b");
  VariantClear(&v);
}

}  // namespace
