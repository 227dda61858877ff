// The arguments of an RTMP command from the two object forms a host may pass
// (a script object enumerated through IDispatchEx, a typed name/value list):
// the same AMF3 bytes from both, and objects that nest without end bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "com/dispatch.h"
#include "core/plugins/rtmppush/sink/command_arguments.h"
#include "core/plugins/rtmppush/sink/name_value_list.h"
#include "../rtmp/rtmp_test_support.h"

namespace {

using rtmptest::Bytes;
using rtmptest::H;
using rtmptest::ToHex;

// A script object with fixed members; a member holding VT_EMPTY answers the object itself.
class ScriptObject final : public IDispatchEx {
 public:
  // Takes the members by value and moves them in. A member's position fixes its dispatch id: the
  // first is 1, the second 2.
  explicit ScriptObject(std::vector<std::pair<std::wstring, CComVariant>> members) : members_(std::move(members)) {}

  // Answers just the three interfaces it implements; for another iid it returns before touching
  // the count or the output pointer. A successful answer carries a reference that the caller must
  // release.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IDispatchEx) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDispatchEx*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  // The decremented count is kept in a local because the member is gone once the object has
  // deleted itself.
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Serves property reads only, for ids from 1 to the member count. The result gets its own copy
  // of the value, or a new reference to this object, so the caller has to clear it either way.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (flags != DISPATCH_PROPERTYGET || id < 1 || id > static_cast<DISPID>(members_.size())) return E_INVALIDARG;
    const CComVariant& value = members_[static_cast<std::size_t>(id - 1)].second;
    if (value.vt != VT_EMPTY) return VariantCopy(result, &value);
    result->vt = VT_DISPATCH;
    result->pdispVal = this;
    // The result now holds a pointer to this object; without this reference, clearing it would
    // take away one that belongs to someone else.
    AddRef();
    return S_OK;
  }
  // The id is not checked, so it must be one that GetNextDispID handed out. The caller frees the
  // string.
  HRESULT GetMemberName(DISPID id, BSTR* name) override {
    *name = SysAllocString(members_[static_cast<std::size_t>(id - 1)].first.c_str());
    return S_OK;
  }
  // Ids run upwards from 1. The start value needs its own case because it is -1, and adding one
  // would give 0, which is no member. With two members the answers are 1, 2, then S_FALSE; with
  // none, S_FALSE at once.
  HRESULT GetNextDispID(DWORD, DISPID id, DISPID* next) override {
    const DISPID candidate = id == DISPID_STARTENUM ? 1 : id + 1;
    if (candidate > static_cast<DISPID>(members_.size())) {
      *next = DISPID_UNKNOWN;
      return S_FALSE;
    }
    *next = candidate;
    return S_OK;
  }

 private:
  std::vector<std::pair<std::wstring, CComVariant>> members_;
  std::atomic<ULONG> references_{1};
};

// Sets the type tag directly, so a test decides exactly which variant type the encoder sees. Fits
// only 32-bit types that own nothing.
CComVariant Typed(ULONG value, VARTYPE type) {
  CComVariant variant;
  variant.vt = type;
  variant.ulVal = value;
  return variant;
}

using Members = std::vector<std::pair<std::wstring, CComVariant>>;

Members TopLevel(const CComVariant& nested) {
  return {{L"s", CComVariant(L"hi")},
          {L"yes", CComVariant(true)},
          {L"no", CComVariant(false)},
          {L"five", Typed(5, VT_UI4)},
          {L"minus", CComVariant(LONG{-3}, VT_INT)},
          {L"huge", Typed(0xFFFFFFFF, VT_UI4)},  // beyond 29 bits: left out at the top
          {L"i4", CComVariant(LONG{7})},         // an Automation host's integer
          {L"inner", nested}};
}

// 1u << 29 is one more than 29 bits can hold. Inside an object such a value is written as a
// double, while at the top level it is dropped.
Members Inner() { return {{L"big", Typed(1u << 29, VT_UI4)}, {L"s", CComVariant(L"x")}}; }

// Each argument starts with 11, the AMF0 switch to AMF3. String lengths are shifted left with the
// low bit set, so "hi" has 05 and "big" 07. The -3 is cut to 29 bits, giving FFFFFFFD. "huge" has
// no entry, and the closing 01 is the empty name that ends the object.
const std::vector<BYTE> kExpected = Bytes({H("11 06 05 6869"), H("11 03"), H("11 02"), H("11 04 05"),
                                           H("11 04 FFFFFFFD"), H("11 04 07"),
                                           // the object: its members by name, the 2^29 integer as a double
                                           H("11 0A 0B 01"), H("07 626967 05 41C0000000000000"), H("03 73 06 03 78"),
                                           H("01")});

// Starts from a fresh writer, so an empty string means that no byte was appended.
std::string Written(const VARIANT* arguments) {
  AmfWriter writer;
  AppendCommandArguments(writer, arguments);
  return ToHex(writer.Bytes());
}

CComVariant AsList(const Members& members) {
  CNameValueList* list = CNameValueList::Create();
  for (const auto& [name, value] : members) EXPECT_EQ(list->Add(name.c_str(), value), S_OK);
  CComVariant variant(static_cast<IUnknown*>(static_cast<INameValueList*>(list)));
  // The variant took its own reference, so giving up the one from Create leaves it the sole owner.
  list->Release();
  return variant;
}

CComVariant AsScript(const Members& members) {
  auto* object = new ScriptObject(members);
  CComVariant variant(static_cast<IDispatch*>(object));
  object->Release();
  return variant;
}

TEST(CommandArguments, BothObjectFormsGiveTheSameAmf3Arguments) {
  const CComVariant list = AsList(TopLevel(AsList(Inner())));
  EXPECT_EQ(Written(&list), ToHex(kExpected));
  // The nested object takes the same form as the outer one, so the recursion is tested through
  // IDispatchEx as well as through the list.
  const CComVariant script = AsScript(TopLevel(AsScript(Inner())));
  EXPECT_EQ(Written(&script), ToHex(kExpected));
}

TEST(CommandArguments, OtherVariantsGiveNoArguments) {
  const CComVariant text(L"just text");
  EXPECT_EQ(Written(&text), "");
  EXPECT_EQ(Written(nullptr), "");
  const CComVariant number(LONG{5});
  EXPECT_EQ(Written(&number), "");
}

// A script object that answers itself as its member's value nests a few
// levels deep and then ends.
TEST(CommandArguments, EndlessNestingIsBounded) {
  // An empty member value makes ScriptObject return itself, so every level again holds one member
  // "me".
  const CComVariant self = AsScript({{L"me", CComVariant()}});
  const std::string hex = Written(&self);
  ASSERT_FALSE(hex.empty());
  // The hex text spends about three characters on a byte, so the limit is under 70 bytes: room for
  // a few levels, while unbounded recursion would never get here.
  EXPECT_LT(hex.size(), 200u);
  EXPECT_EQ(hex.substr(0, 11), "11 0a 0b 01");
}

}  // namespace
