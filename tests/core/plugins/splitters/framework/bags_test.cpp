// The property, resource and chapter bags of a splitter.
#include <gtest/gtest.h>

#include <cstring>

#include "com/bstr.h"
#include "com/taskmem.h"
#include "com/variant.h"
#include "core/plugins/splitters/framework/property_bags.h"
#include "winbase/hresult.h"

namespace {

// The bags with a fixed identity (they take their IUnknown from an owner).
class Bags : public IDSMPropertyBagImpl, public IDSMResourceBagImpl, public IDSMChapterBagImpl {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // One set of overrides serves the IUnknown of all three bases. The count is fixed at 1 and
  // Release deletes nothing, so a Bags lives on the stack and has to outlive each interface
  // pointer taken to it.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};

// Takes over the BSTR and frees it, so the caller must not use it afterwards. The length comes
// from SysStringLen, which keeps embedded nulls, and a null BSTR gives an empty string.
std::wstring Text(BSTR text) {
  std::wstring value = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return value;
}

std::wstring PropertyText(Bags& bags, const wchar_t* key) {
  BSTR value = nullptr;
  if (bags.GetPropertyText(key, &value) != S_OK) return L"<none>";
  return Text(value);
}

TEST(PropertyBagTest, SettingAKeyAgainReplacesItsPairWhateverTheValue) {
  Bags bags;
  ASSERT_EQ(bags.SetPropertyText(L"TITL", L"first"), S_OK);
  ASSERT_EQ(bags.SetPropertyText(L"TITL", L"second"), S_OK);
  // Storing an empty text first checks that an empty value still occupies its key: if it counted
  // as absent, the next call would append a second AUTH pair and the count would be 3, not 2.
  ASSERT_EQ(bags.SetPropertyText(L"AUTH", L""), S_OK);
  ASSERT_EQ(bags.SetPropertyText(L"AUTH", L"someone"), S_OK);
  ULONG count = 0;
  ASSERT_EQ(bags.CountProperties(&count), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(PropertyText(bags, L"TITL"), L"second");
  EXPECT_EQ(PropertyText(bags, L"AUTH"), L"someone");
  EXPECT_EQ(PropertyText(bags, L"titl"), L"<none>");  // keys are case-sensitive
}

TEST(PropertyBagTest, ReadAnswersTheStoredTextOrWhyNot) {
  Bags bags;
  bags.SetPropertyText(L"DESC", L"text");
  bags.SetPropertyText(L"EMPTY", L"");
  // The pointer selects the three-argument Read of IPropertyBag; IPropertyBag2 has a Read of its
  // own with five arguments.
  IPropertyBag* bag = &bags;
  struct Case {
    const wchar_t* key;
    VARTYPE vt;
    HRESULT expected;
  };
  // A stored but empty text answers E_FAIL just as an absent key does. The variant's type on entry
  // is the type asked for: VT_EMPTY accepts the text, while VT_I4 is refused although DESC is
  // stored.
  for (const Case& c : {Case{L"DESC", VT_EMPTY, S_OK}, Case{L"ABSENT", VT_EMPTY, E_FAIL},
                        Case{L"EMPTY", VT_EMPTY, E_FAIL}, Case{L"DESC", VT_I4, E_INVALIDARG}}) {
    VARIANT value;
    VariantInit(&value);
    value.vt = c.vt;
    EXPECT_EQ(bag->Read(c.key, &value, nullptr), c.expected) << c.key;
    if (c.expected == S_OK) {
      EXPECT_EQ(std::wstring(value.bstrVal), L"text");
    }
    if (c.vt == VT_EMPTY) VariantClear(&value);
  }
  EXPECT_EQ(bag->Read(L"DESC", nullptr, nullptr), E_POINTER);
}

TEST(PropertyBagTest, WriteTakesTextVariantsOnly) {
  Bags bags;
  IPropertyBag* bag = &bags;
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(L"value");
  EXPECT_EQ(bag->Write(L"KEY", &text), S_OK);
  // Freeing the caller's text here means that the value read back at the end must be the bag's own
  // copy.
  VariantClear(&text);
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 5;
  EXPECT_EQ(bag->Write(L"NUM", &number), E_INVALIDARG);
  EXPECT_EQ(bag->Write(L"KEY", nullptr), E_POINTER);
  EXPECT_EQ(PropertyText(bags, L"KEY"), L"value");
  EXPECT_EQ(PropertyText(bags, L"NUM"), L"<none>");
}

TEST(PropertyBagTest, RemovingAnAbsentKeyAnswersFalse) {
  Bags bags;
  bags.SetPropertyText(L"A", L"1");
  EXPECT_EQ(bags.RemoveProperty(L"B"), S_FALSE);
  EXPECT_EQ(bags.RemoveProperty(L"A"), S_OK);
  // The repeated removal shows that the first one took effect. S_FALSE is a success code, so a
  // caller using SUCCEEDED cannot tell the two results apart.
  EXPECT_EQ(bags.RemoveProperty(L"A"), S_FALSE);
}

TEST(PropertyBagTest, Bag2ReadFillsEachVariantWithItsOwnValue) {
  Bags bags;
  bags.SetPropertyText(L"A", L"one");
  bags.SetPropertyText(L"B", L"two");
  PROPBAG2 names[3] = {};
  wchar_t a[] = L"A", b[] = L"B", c[] = L"C";
  names[0].pstrName = a;
  names[1].pstrName = b;
  names[2].pstrName = c;
  VARIANT values[3];
  for (VARIANT& value : values) VariantInit(&value);
  // The errors start as failures, so an S_OK found later must have been written by Read.
  HRESULT errors[3] = {E_FAIL, E_FAIL, E_FAIL};
  IPropertyBag2* bag = static_cast<IDSMPropertyBag*>(&bags);
  ASSERT_EQ(bag->Read(3, names, nullptr, values, errors), S_OK);
  EXPECT_EQ(std::wstring(values[0].bstrVal), L"one");
  EXPECT_EQ(std::wstring(values[1].bstrVal), L"two");
  // Read has to hand back a real BSTR even here, because building a wstring from a null pointer is
  // undefined.
  EXPECT_EQ(std::wstring(values[2].bstrVal), L"");  // absent: empty text
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errors[i], S_OK);
    VariantClear(&values[i]);
  }
  EXPECT_EQ(bag->Read(1, names, nullptr, nullptr, errors), E_POINTER);
}

TEST(PropertyBagTest, GetPropertyInfoDescribesStoredPairsAndRefusesMoreWithoutWriting) {
  Bags bags;
  bags.SetPropertyText(L"A", L"1");
  bags.SetPropertyText(L"B", L"2");
  PROPBAG2 info[3] = {};
  ULONG done = 0;
  ASSERT_EQ(bags.GetPropertyInfo(1, 1, info, &done), S_OK);
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(std::wstring(info[0].pstrName), L"B");
  // The name was allocated for the caller, who frees it. Clearing the pointer lets the refused
  // calls below be checked for stray writes.
  CoTaskMemFree(info[0].pstrName);
  info[0].pstrName = nullptr;

  done = 0;
  // Start 1 plus count 2 reaches 3, past the two stored pairs; the call is refused as a whole
  // instead of being shortened to the one pair available. Start 3 is refused even with a count of
  // 0.
  EXPECT_EQ(bags.GetPropertyInfo(1, 2, info, &done), E_INVALIDARG);
  EXPECT_EQ(bags.GetPropertyInfo(3, 0, info, &done), E_INVALIDARG);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(info[0].pstrName, nullptr);
  EXPECT_EQ(bags.GetPropertyInfo(0, 1, nullptr, &done), E_POINTER);
}

TEST(ResourceBagTest, ResourcesKeepTheirFieldsAndDefaults) {
  Bags bags;
  const BYTE data[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(bags.AddResource(L"cover", L"front", nullptr, data, 5, 7), S_OK);
  BSTR name = nullptr, description = nullptr, mime = nullptr;
  BYTE* copy = nullptr;
  DWORD length = 0;
  DWORD_PTR tag = 0;
  ASSERT_EQ(bags.GetResource(0, &name, &description, &mime, &copy, &length, &tag), S_OK);
  EXPECT_EQ(Text(name), L"cover");
  EXPECT_EQ(Text(description), L"front");
  EXPECT_EQ(Text(mime), L"application/octet-stream");
  ASSERT_EQ(length, 5u);
  EXPECT_EQ(std::memcmp(copy, data, 5), 0);
  CoTaskMemFree(copy);
  EXPECT_EQ(tag, 7u);
  // Asking for the data without a place for its length is refused, as the caller could not know
  // the size of the buffer.
  EXPECT_EQ(bags.GetResource(0, nullptr, nullptr, nullptr, &copy, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(bags.GetResource(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST(ResourceBagTest, SetResourceWithoutDataEmptiesOnlyForLengthZero) {
  Bags bags;
  const BYTE data[] = {9, 8, 7};
  bags.AddResource(L"r", nullptr, nullptr, data, 3, 0);
  DWORD length = 0;
  BYTE* copy = nullptr;
  // A null data pointer with a non-zero length is accepted but leaves the three bytes alone; with
  // length 0 it clears them.
  ASSERT_EQ(bags.SetResource(0, nullptr, nullptr, nullptr, nullptr, 5, 1), S_OK);
  bags.GetResource(0, nullptr, nullptr, nullptr, &copy, &length, nullptr);
  EXPECT_EQ(length, 3u);
  CoTaskMemFree(copy);
  ASSERT_EQ(bags.SetResource(0, nullptr, nullptr, nullptr, nullptr, 0, 1), S_OK);
  bags.GetResource(0, nullptr, nullptr, nullptr, &copy, &length, nullptr);
  EXPECT_EQ(length, 0u);
  CoTaskMemFree(copy);
  EXPECT_EQ(bags.SetResource(1, nullptr, nullptr, nullptr, nullptr, 0, 0), E_INVALIDARG);
}

TEST(ResourceBagTest, RemoveResourcesByTagOrAll) {
  Bags bags;
  for (DWORD_PTR tag : {1, 2, 1, 3}) bags.AddResource(L"r", nullptr, nullptr, nullptr, 0, tag);
  ASSERT_EQ(bags.RemoveResources(1), S_OK);
  EXPECT_EQ(bags.GetResourceCount(), 2u);
  EXPECT_EQ(bags.RemoveResourceAt(2), E_INVALIDARG);
  // Tag 0 acts as a wildcard. Removing tag 1 took two of the four resources, and 0 now takes those
  // tagged 2 and 3 although neither carries that tag.
  ASSERT_EQ(bags.RemoveResources(0), S_OK);
  EXPECT_EQ(bags.GetResourceCount(), 0u);
}

TEST(ChapterBagTest, FindChapterAnswersTheLastChapterAtOrBeforeTheTime) {
  Bags bags;
  // Added out of order: the search sorts first.
  for (REFERENCE_TIME seconds : {20, 0, 10, 30}) bags.AddChapter(seconds * 10000000, std::to_wstring(seconds).c_str());
  struct Case {
    REFERENCE_TIME at;
    LONG index;
    REFERENCE_TIME time;
  };
  // Times are in 100 ns units. Sorted, the chapters start at 0, 10, 20 and 30 s, so 15 s falls in
  // index 1; exactly 10 s also gives index 1, and a time before the first chapter gives -1.
  for (const Case& c : {Case{150000000, 1, 100000000}, Case{250000000, 2, 200000000}, Case{350000000, 3, 300000000},
                        Case{100000000, 1, 100000000}, Case{0, 0, 0}, Case{-1, -1, -1}}) {
    // The time goes in as the moment searched for and comes back as the start of the chapter
    // found.
    REFERENCE_TIME time = c.at;
    BSTR name = nullptr;
    EXPECT_EQ(bags.FindChapter(&time, &name), c.index) << c.at;
    if (c.index >= 0) {
      EXPECT_EQ(time, c.time);
      EXPECT_EQ(Text(name), std::to_wstring(c.time / 10000000));
    }
  }
  EXPECT_EQ(bags.FindChapter(nullptr, nullptr), -1);
}

TEST(ChapterBagTest, SortingKeepsTheAddingOrderOfEqualTimesAndIsDoneOnce) {
  Bags bags;
  bags.AddChapter(50, L"later");
  bags.AddChapter(10, L"first");
  bags.AddChapter(10, L"second");
  EXPECT_EQ(bags.SortChapters(), S_OK);
  EXPECT_EQ(bags.SortChapters(), S_FALSE);
  const wchar_t* expected[] = {L"first", L"second", L"later"};
  for (DWORD i = 0; i < 3; ++i) {
    BSTR name = nullptr;
    ASSERT_EQ(bags.GetChapter(i, nullptr, &name), S_OK);
    EXPECT_EQ(Text(name), expected[i]);
  }
  EXPECT_EQ(bags.SetChapter(3, 0, nullptr), E_INVALIDARG);
  // Moving the first chapter from 10 to 60 puts it behind the one at 50, so the order is broken
  // and the next sort has work to do.
  EXPECT_EQ(bags.SetChapter(0, 60, nullptr), S_OK);
  EXPECT_EQ(bags.SortChapters(), S_OK);  // a changed chapter sorts again
  EXPECT_EQ(bags.RemoveChapterAt(3), E_INVALIDARG);
  EXPECT_EQ(bags.RemoveAllChapters(), S_OK);
  EXPECT_EQ(bags.GetChapterCount(), 0u);
}

}  // namespace
