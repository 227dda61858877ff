// The writer's ICodecAPI: every property answers IsSupported, IsModifiable,
// GetValue and SetValue by its row, refuses a VARIANT of another type without
// changing anything, and the properties with rules of their own.
#include <gtest/gtest.h>

#include <string>

#include "common/event_callback.h"
#include "core/plugins/rtmppush/filter/rtmp_properties.h"
#include "renderer_fixture.h"
#include "winbase/text.h"

namespace rtmptest {
namespace {

// Reaches the writer's properties through ICodecAPI, with rows of kRTMPWriterProperties looked up
// by name so that a test names a property by text while the call carries the row's GUID. Set hands
// its HRESULT back for the test to judge, whereas Get itself expects S_OK and returns the value.
// One test walks the whole table and derives the expected answers from each row's own fields. The
// others cover properties whose effect goes beyond their own stored value, and check it through a
// second property, options_ or the list of event callbacks.
class RendererCodecApiTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_EQ(filter_->QueryInterface(IID_ICodecAPI, reinterpret_cast<void**>(&api_)), S_OK);
  }
  void TearDown() override {
    // This reference would keep the filter alive past the base TearDown, which counts on its own
    // releases being the last.
    api_.Release();
    RendererTest::TearDown();
  }
  // The name has to be in the table, since the result is a reference into the row that was found.
  static const GUID& Id(std::wstring_view name) {
    const CodecProperty* property = FindProperty(kRTMPWriterProperties, name);
    EXPECT_NE(property, nullptr);
    return property->id;
  }
  HRESULT Set(std::wstring_view name, VARIANT value) { return api_->SetValue(&Id(name), &value); }
  CComVariant Get(std::wstring_view name) {
    CComVariant value;
    EXPECT_EQ(api_->GetValue(&Id(name), &value), S_OK) << winbase::ToNarrow(name);
    return value;
  }
  // A plain VARIANT is enough because a number owns nothing that would need VariantClear.
  static VARIANT Long(LONG value) {
    VARIANT variant{};
    variant.vt = VT_I4;
    variant.lVal = value;
    return variant;
  }
  static VARIANT Double(double value) {
    VARIANT variant{};
    variant.vt = VT_R8;
    variant.dblVal = value;
    return variant;
  }

  CComPtr<ICodecAPI> api_;
};

// The type and value, for comparing.
std::wstring Shown(const VARIANT& value) {
  // The type goes in front so that equal numbers of different types compare unequal: a VT_I4 of
  // 300 gives "3:300", a VT_UI4 of 1 gives "19:1".
  const std::wstring type = std::to_wstring(value.vt) + L":";
  if (value.vt == VT_BSTR) return type + (value.bstrVal ? value.bstrVal : L"");
  if (value.vt == VT_BOOL) return type + std::to_wstring(value.boolVal);
  // The remaining types are compared by the 32 bits of lVal, which VT_UI4 shares in the union.
  return type + std::to_wstring(value.lVal);
}

// A value of the row's own input type that differs from a default.
CComVariant SampleInput(const CodecProperty& property) {
  switch (property.input) {
    // 300 lies inside the limits listed in kLimits of the options tests, above the least reconnect
    // interval of 100 and below the size maxima.
    case PropertyInput::kLong: return CComVariant(LONG{300});
    case PropertyInput::kUlong: return CComVariant(ULONG{1});
    case PropertyInput::kBool: return CComVariant(true);
    case PropertyInput::kText: return CComVariant(L"text");
    default: return CComVariant();
  }
}

TEST_F(RendererCodecApiTest, EveryRowAnswersByItsTypes) {
  int supported = 0;
  for (const CodecProperty& property : kRTMPWriterProperties) {
    SCOPED_TRACE(winbase::ToNarrow(property.name));
    // S_FALSE is a success code, so the exact value is compared; SUCCEEDED could not tell the two
    // answers apart.
    EXPECT_EQ(api_->IsSupported(&property.id), property.supported ? S_OK : S_FALSE);
    EXPECT_EQ(api_->IsModifiable(&property.id), property.modifiable ? S_OK : S_FALSE);
    supported += property.supported ? 1 : 0;
    CComVariant before;
    const HRESULT read = api_->GetValue(&property.id, &before);
    // An output of VT_EMPTY marks a row that cannot be read.
    if (property.output == VT_EMPTY) {
      EXPECT_EQ(read, E_INVALIDARG);
    } else {
      ASSERT_EQ(read, S_OK);
      EXPECT_EQ(before.vt, property.output);
    }
    if (property.input == PropertyInput::kNone) {
      CComVariant any(LONG{1});
      EXPECT_EQ(api_->SetValue(&property.id, &any), E_INVALIDARG);
      continue;
    }
    if (property.input == PropertyInput::kAny) continue;  // actions take any VARIANT
    // A double is no row's type: refused, nothing changed.
    VARIANT wrong = Double(1.0);
    EXPECT_EQ(api_->SetValue(&property.id, &wrong), E_INVALIDARG);
    // Without a readable value there is nothing to compare, so such a row ends after the refusal.
    if (property.output == VT_EMPTY) continue;
    CComVariant after;
    ASSERT_EQ(api_->GetValue(&property.id, &after), S_OK);
    EXPECT_EQ(Shown(before), Shown(after));
    // The row's own type is taken and reads back (the password never does).
    CComVariant sample = SampleInput(property);
    EXPECT_EQ(api_->SetValue(&property.id, &sample), S_OK);
    CComVariant stored;
    ASSERT_EQ(api_->GetValue(&property.id, &stored), S_OK);
    if (property.name == std::wstring_view(L"PROPID_orvaRTMPWPassword")) {
      EXPECT_EQ(Shown(stored), Shown(CComVariant(L"")));
    } else {
      EXPECT_EQ(Shown(stored), Shown(sample));
    }
  }
  // The count is pinned: adding a supported row or withdrawing one means changing this number too.
  EXPECT_EQ(supported, 40);
  const GUID unknown = com::GuidLiteral("{00000000-0000-0000-0000-000000000001}");
  CComVariant value;
  EXPECT_EQ(api_->IsSupported(&unknown), S_FALSE);
  EXPECT_EQ(api_->GetValue(&unknown, &value), E_INVALIDARG);
  EXPECT_EQ(api_->SetValue(&unknown, &value), E_INVALIDARG);
  EXPECT_EQ(api_->IsSupported(nullptr), E_POINTER);
  // The id is unknown here as well, so E_POINTER shows that the missing output pointer is reported
  // ahead of the unknown id.
  EXPECT_EQ(api_->GetValue(&unknown, nullptr), E_POINTER);
}

TEST_F(RendererCodecApiTest, TimeoutsAreSeparateAndNeverNegative) {
  EXPECT_EQ(Set(L"PROPID_orvaRTMPWReceiveTimeout", Long(3000)), S_OK);
  EXPECT_EQ(Get(L"PROPID_orvaRTMPWReceiveTimeout").lVal, 3000);
  EXPECT_EQ(Get(L"PROPID_orvaRTMPWConnectTimeout").lVal, 0);
  // A negative timeout is accepted and stored as 0, unlike the sizes in the options tests, which
  // are refused past their limits.
  EXPECT_EQ(Set(L"PROPID_orvaRTMPWSendTimeout", Long(-5)), S_OK);
  EXPECT_EQ(Get(L"PROPID_orvaRTMPWSendTimeout").lVal, 0);
}

TEST_F(RendererCodecApiTest, UnlimitedReconnectKeepsAndRestoresTheAttempts) {
  ASSERT_EQ(options_->SetReconnectAttempts(5), S_OK);
  // Switching off what was not on must leave the 5 attempts alone.
  EXPECT_EQ(Set(L"PROPID_orvaRTMPWUnlimitedReconnect", CComVariant(false)), S_OK);
  LONG attempts = 0;
  options_->GetReconnectAttempts(&attempts);
  EXPECT_EQ(attempts, 5);
  EXPECT_EQ(Set(L"PROPID_orvaRTMPWUnlimitedReconnect", CComVariant(true)), S_OK);
  EXPECT_EQ(Get(L"PROPID_orvaRTMPWUnlimitedReconnect").boolVal, VARIANT_TRUE);
  // The flag is carried by the attempts themselves: on turns 5 into -1, and off brings back the 5
  // that was remembered.
  options_->GetReconnectAttempts(&attempts);
  EXPECT_EQ(attempts, -1);
  EXPECT_EQ(Set(L"PROPID_orvaRTMPWUnlimitedReconnect", CComVariant(false)), S_OK);
  options_->GetReconnectAttempts(&attempts);
  EXPECT_EQ(attempts, 5);
}

LONG CountingCallback(LONG_PTR, BSTR, const wchar_t*) { return 0; }

TEST_F(RendererCodecApiTest, EventCallbackTakesPointersOnly) {
  // Other callbacks may be registered already, so the test works relative to this count.
  const int before = GetEventCallbackCount();
  EXPECT_EQ(Set(L"PROPID_orvaEventCallbackFunction", Long(1234)), E_INVALIDARG);  // 32 bits cannot hold a pointer
  VARIANT function{};
  function.vt = VT_UI8;
  function.ullVal = reinterpret_cast<ULONGLONG>(&CountingCallback);
  int context = 0;
  VARIANT byReference{};
  // For the context the address itself is what counts, not the integer behind it.
  byReference.vt = VT_BYREF | VT_I4;
  byReference.byref = &context;
  EXPECT_EQ(Set(L"PROPID_orvaEventCallbackRegister", CComVariant()), S_OK);  // nothing pending yet
  EXPECT_EQ(GetEventCallbackCount(), before);
  EXPECT_EQ(Set(L"PROPID_orvaEventCallbackFunction", function), S_OK);
  EXPECT_EQ(Set(L"PROPID_orvaEventCallbackContext", byReference), S_OK);
  EXPECT_EQ(Set(L"PROPID_orvaEventCallbackRegister", CComVariant()), S_OK);
  EXPECT_EQ(GetEventCallbackCount(), before + 1);
  LONG_PTR registeredContext = 0;
  EventCallback registered = nullptr;
  // A new entry goes to the end of the list, so the old count is its zero-based index.
  ASSERT_EQ(GetEventCallback(before, &registeredContext, &registered), 0);
  EXPECT_EQ(registered, &CountingCallback);
  EXPECT_EQ(registeredContext, reinterpret_cast<LONG_PTR>(&context));
  // The context is the address of a local variable, so the entry has to be gone before the test
  // returns.
  UnregisterEventCallback(registeredContext, registered);
}

}  // namespace
}  // namespace rtmptest
