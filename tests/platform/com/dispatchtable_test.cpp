/*
 * Drives a table-backed IDispatch object through GetIDsOfNames and Invoke and checks the
 * conversions, results and error codes that come back. The toy object lists its members in a
 * constexpr table that ties a DISPID and a name to a member function, and the fixture holds that
 * object only through IDispatch. The fixture's Call resets the result, the exception info and the
 * argument index before it invokes, so after it they describe that call alone. Tests that need
 * null output pointers or unusual DISPPARAMS call Invoke directly and leave those fields
 * untouched.
 */
#include "com/dispatchtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/cunknown.h"
#include "com/errorinfo.h"

namespace {

// The signatures cover the kinds of value the table has to marshal: integers, a floating-point
// number, BSTR, a raw VARIANT and a CHAR buffer passed by pointer. Results come back through a
// trailing pointer, which becomes the result of Invoke.
ORVA_INTERFACE(IToyCommands, "9A3E2C10-6B5D-4E8F-A1B2-C3D4E5F60701") : public IDispatch {
  virtual HRESULT get_Count(LONG* count) = 0;
  virtual HRESULT put_Count(LONG count) = 0;
  virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT Repeat(BSTR text, LONG times, BSTR* result) = 0;
  virtual HRESULT Half(DOUBLE value, DOUBLE* result) = 0;
  virtual HRESULT Fill(CHAR* buffer, LONG size) = 0;
  virtual HRESULT TypeOf(VARIANT value, LONG* vt) = 0;
  virtual HRESULT Fail() = 0;
  virtual HRESULT FailQuietly() = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
};

// The IDispatch methods are not written here: they come from TableDispatch, which takes this class
// as a template argument and so can reach its DispatchMembers().
class CToyCommands : public CUnknown, public com::TableDispatch<IToyCommands, CToyCommands> {
 public:
  CToyCommands() : CUnknown(L"ToyCommands", nullptr) {}
  DECLARE_IUNKNOWN
  static std::span<const com::DispatchMember<CToyCommands>> DispatchMembers();

  // IDispatch is answered with the IToyCommands pointer, since that interface derives from it. The
  // cast matters because the object has several bases and a void** carries no type from which the
  // address could be adjusted.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IToyCommands || iid == IID_IDispatch) return GetInterface(static_cast<IToyCommands*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }

  HRESULT get_Count(LONG* count) override {
    *count = count_;
    return S_OK;
  }
  HRESULT put_Count(LONG count) override {
    count_ = count;
    return S_OK;
  }
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b;
    return S_OK;
  }
  // Goes by SysStringLen and not by a terminator, so embedded null characters are repeated too. A
  // count of zero or less skips the loop and gives an empty string. The caller owns the returned
  // BSTR.
  HRESULT Repeat(BSTR text, LONG times, BSTR* result) override {
    std::wstring repeated;
    for (LONG i = 0; i < times; ++i) repeated.append(text, SysStringLen(text));
    *result = SysAllocStringLen(repeated.data(), static_cast<UINT>(repeated.size()));
    return S_OK;
  }
  HRESULT Half(DOUBLE value, DOUBLE* result) override {
    *result = value / 2;
    return S_OK;
  }
  // Writes exactly size characters and no terminator, so size must lie between 0 and the length of
  // the buffer.
  HRESULT Fill(CHAR* buffer, LONG size) override {
    std::memset(buffer, 'x', static_cast<size_t>(size));
    return S_OK;
  }
  // Reports the type tag as received, which lets a test see whether the argument was converted on
  // its way here.
  HRESULT TypeOf(VARIANT value, LONG* vt) override {
    *vt = value.vt;
    return S_OK;
  }
  // Leaves a description on the thread along with the failure code, so the dispatcher has
  // something to put into EXCEPINFO; FailQuietly returns a bare code and leaves none.
  HRESULT Fail() override {
    return com::ReportError(L"toy.Commands.1", L"Fail failed", IID_IToyCommands, E_ACCESSDENIED);
  }
  HRESULT FailQuietly() override { return E_FAIL; }
  HRESULT get_Name(BSTR* name) override {
    *name = name_.Copy();
    return S_OK;
  }
  HRESULT put_Name(BSTR name) override {
    // Attach takes over the fresh copy, and the argument stays with the caller. Null is stored as
    // null, because SysAllocStringLen with length 0 would turn it into an allocated empty string
    // and the two could no longer be told apart.
    name_.Attach(name ? SysAllocStringLen(name, SysStringLen(name)) : nullptr);
    return S_OK;
  }

 private:
  LONG count_ = 0;
  CComBSTR name_;
};

// Count and Name each have two rows under one DISPID, and the flags given to Invoke choose between
// get and put. With the trailing 1, Add accepts one argument instead of two and b arrives as 0;
// Half has no such number and refuses a call without its argument.
constexpr com::DispatchMember<CToyCommands> kToyMembers[] = {
    com::PropertyGet<&CToyCommands::get_Count>(1, L"Count"),
    com::PropertyPut<&CToyCommands::put_Count>(1, L"Count"),
    com::MethodWithResult<&CToyCommands::Add>(2, L"Add", 1),
    com::MethodWithResult<&CToyCommands::Repeat>(3, L"Repeat", 1),
    com::MethodWithResult<&CToyCommands::Half>(4, L"Half"),
    com::Method<&CToyCommands::Fill>(5, L"Fill"),
    com::MethodWithResult<&CToyCommands::TypeOf>(6, L"TypeOf"),
    com::Method<&CToyCommands::Fail>(7, L"Fail"),
    com::Method<&CToyCommands::FailQuietly>(8, L"FailQuietly"),
    com::PropertyGet<&CToyCommands::get_Name>(9, L"Name"),
    com::PropertyPut<&CToyCommands::put_Name>(9, L"Name"),
};

// Defined after the table, which itself needs the complete class to take the addresses of its
// members. The span refers to a namespace-scope constant, so it stays valid after the return.
std::span<const com::DispatchMember<CToyCommands>> CToyCommands::DispatchMembers() { return kToyMembers; }

// Calls a member with its arguments given in declaration order, as a caller
// would; keeps the results.
class DispatchTest : public testing::Test {
 protected:
  void SetUp() override {
    auto* object = new CToyCommands;
    // The reference handed out here goes to dispatch_, the fixture's only hold on the object; the
    // raw pointer is not used again.
    ASSERT_EQ(object->NonDelegatingQueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_)), S_OK);
  }
  void TearDown() override { ClearExcepInfo(); }

  // DISPPARAMS stores arguments last first: Add(40, 2.4) goes out as {2.4, 40}. An index reported
  // in argErr_ counts in that reversed order.
  HRESULT Call(DISPID id, WORD flags, std::vector<CComVariant> args) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // shallow: `args` keeps ownership
    // A property put has to pass its new value as a named argument with this DISPID; the other
    // kinds of call made here have no named arguments.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &named : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    result_.Clear();
    ClearExcepInfo();
    // A marker that is no possible index for these short argument lists, so a test can tell when
    // Invoke did not set one.
    argErr_ = 12345;
    return dispatch_->Invoke(id, IID_NULL, 0, flags, &params, &result_, &excepInfo_, &argErr_);
  }

  // The strings in EXCEPINFO belong to the caller of Invoke. Resetting the struct after freeing
  // them keeps a second call, such as the one in TearDown, from freeing them twice; SysFreeString
  // accepts null.
  void ClearExcepInfo() {
    SysFreeString(excepInfo_.bstrSource);
    SysFreeString(excepInfo_.bstrDescription);
    SysFreeString(excepInfo_.bstrHelpFile);
    excepInfo_ = EXCEPINFO{};
  }

  CComPtr<IDispatch> dispatch_;
  CComVariant result_;
  EXCEPINFO excepInfo_{};
  UINT argErr_ = 0;
};

TEST_F(DispatchTest, NamesAreFoundWithoutRegardToCase) {
  struct {
    const wchar_t* name;
    HRESULT hr;
    DISPID id;
  } cases[] = {{L"Count", S_OK, 1},
               {L"REPEAT", S_OK, 3},
               {L"typeof", S_OK, 6},
               {L"Missing", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
  for (const auto& c : cases) {
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    // Differs from each expected DISPID, so the check also fails if nothing is written.
    DISPID id = 99;
    EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), c.hr) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  // Parameter names are not known; the member's DISPID is still given.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"Add"), const_cast<LPOLESTR>(L"a")};
  DISPID ids[2] = {0, 0};
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  // The IID parameter is reserved in both GetIDsOfNames and Invoke and has to be IID_NULL.
  EXPECT_EQ(dispatch_->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
  UINT count = 9;
  EXPECT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(DispatchTest, PropertyPutThenGet) {
  ASSERT_EQ(Call(1, DISPATCH_PROPERTYPUT, {CComVariant(L"42")}), S_OK);  // text converted to LONG
  EXPECT_EQ(result_.vt, VT_EMPTY);
  ASSERT_EQ(Call(1, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(result_.vt, VT_I4);
  EXPECT_EQ(result_.lVal, 42);
  // Callers that do not know the kind ask for either.
  ASSERT_EQ(Call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(result_.lVal, 42);
}

// SysStringLen is 0 for both kinds of text, so the pointer itself is checked: empty text must come
// back allocated, null text as a VT_BSTR that holds null.
TEST_F(DispatchTest, NullTextStaysApartFromEmptyText) {
  ASSERT_EQ(Call(9, DISPATCH_PROPERTYPUT, {CComVariant(L"")}), S_OK);
  ASSERT_EQ(Call(9, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(result_.vt, VT_BSTR);
  ASSERT_NE(result_.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(result_.bstrVal), 0u);

  ASSERT_EQ(Call(9, DISPATCH_PROPERTYPUT, {CComVariant(static_cast<const OLECHAR*>(nullptr))}), S_OK);
  ASSERT_EQ(Call(9, DISPATCH_PROPERTYGET, {}), S_OK);
  EXPECT_EQ(result_.vt, VT_BSTR);
  EXPECT_EQ(result_.bstrVal, nullptr);
}

TEST_F(DispatchTest, MethodsConvertArgumentsAndReturnResults) {
  // 2.4 is rounded to 2 on conversion to LONG, so the sum is 40 + 2 = 42.
  ASSERT_EQ(Call(2, DISPATCH_METHOD, {CComVariant(LONG{40}), CComVariant(2.4)}), S_OK);
  EXPECT_EQ(result_.vt, VT_I4);
  EXPECT_EQ(result_.lVal, 42);
  ASSERT_EQ(Call(2, DISPATCH_METHOD, {CComVariant(LONG{40})}), S_OK);  // optional argument left out: 0
  EXPECT_EQ(result_.lVal, 40);
  // Both arguments change type: the number 12 becomes the text "12" and the text "3" becomes the
  // count 3.
  ASSERT_EQ(Call(3, DISPATCH_METHOD, {CComVariant(LONG{12}), CComVariant(L"3")}), S_OK);
  EXPECT_EQ(result_.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(result_.bstrVal, SysStringLen(result_.bstrVal)), L"121212");
  ASSERT_EQ(Call(4, DISPATCH_METHOD, {CComVariant(L"5")}), S_OK);
  EXPECT_EQ(result_.vt, VT_R8);
  EXPECT_EQ(result_.dblVal, 2.5);
  ASSERT_EQ(Call(6, DISPATCH_METHOD, {CComVariant(L"text")}), S_OK);  // VARIANT arguments arrive as given
  EXPECT_EQ(result_.lVal, VT_BSTR);

  // A caller that wants no result gets none, and nothing leaks.
  CComVariant arg(L"ab");
  // With only the text given, times is 0, and Repeat still allocates an empty BSTR that has to be
  // released although nobody receives it.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXPECT_EQ(dispatch_->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
}

TEST_F(DispatchTest, ByReferenceArgumentsPassTheCallersPointer) {
  CHAR buffer[4] = {0, 0, 0, 0};
  CComVariant pixels;
  // A by-reference VARIANT does not own its target, so the copies made for the call share this
  // stack buffer and clearing them frees nothing. Three characters are filled and the fourth stays
  // 0, which ends the string.
  pixels.vt = VT_BYREF | VT_I1;
  pixels.pcVal = buffer;
  ASSERT_EQ(Call(5, DISPATCH_METHOD, {pixels, CComVariant(LONG{3})}), S_OK);
  EXPECT_STREQ(buffer, "xxx");
  pixels.vt = VT_BYREF | VT_I4;  // the wrong kind of reference
  EXPECT_EQ(Call(5, DISPATCH_METHOD, {pixels, CComVariant(LONG{3})}), DISP_E_TYPEMISMATCH);
  // The buffer is the first of two arguments and therefore sits at index 1 of the reversed array.
  EXPECT_EQ(argErr_, 1u);
}

// For Add("abc", 2) the array is {2, "abc"}, so the bad first argument is reported as 1 and a bad
// second one as 0. The value 1e10 exceeds the LONG maximum of 2147483647 and, as the only
// argument, has index 0. Lookup and count errors concern no single argument and leave the marker
// in place.
TEST_F(DispatchTest, CallErrors) {
  struct {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<CComVariant> args;
    HRESULT hr;
    UINT argErr;  // 12345: not set
  } cases[] = {
      {"unknown DISPID", 77, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 12345},
      {"put of a method", 2, DISPATCH_PROPERTYPUT, {CComVariant(LONG{1})}, DISP_E_MEMBERNOTFOUND, 12345},
      {"method called as property", 4, DISPATCH_PROPERTYGET, {CComVariant(1.0)}, DISP_E_MEMBERNOTFOUND, 12345},
      {"too few arguments", 4, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT, 12345},
      {"too many arguments", 2, DISPATCH_METHOD, {CComVariant(LONG{1}), CComVariant(LONG{2}), CComVariant(LONG{3})},
       DISP_E_BADPARAMCOUNT, 12345},
      {"first argument of two is no number", 2, DISPATCH_METHOD, {CComVariant(L"abc"), CComVariant(LONG{2})},
       DISP_E_TYPEMISMATCH, 1},
      {"second argument of two is no number", 2, DISPATCH_METHOD, {CComVariant(LONG{1}), CComVariant(L"abc")},
       DISP_E_TYPEMISMATCH, 0},
      {"argument too large", 2, DISPATCH_METHOD, {CComVariant(1e10)}, DISP_E_OVERFLOW, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(c.id, c.flags, c.args), c.hr);
    EXPECT_EQ(argErr_, c.argErr);
    EXPECT_EQ(result_.vt, VT_EMPTY);
  }

  // Half gets the right number and type of argument here, so the name attached to it is the only
  // ground for refusal.
  DISPID named = 0;
  CComVariant arg(1.0);
  DISPPARAMS withName{&arg, &named, 1, 1};
  EXPECT_EQ(dispatch_->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  EXPECT_EQ(dispatch_->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Member 8 would fail with E_FAIL if it ran, so this code shows that the call was refused before
  // reaching it.
  EXPECT_EQ(dispatch_->Invoke(8, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, FailingMemberReportsItsErrorInfo) {
  // When an EXCEPINFO is supplied, the member's own code moves into scode and Invoke returns
  // DISP_E_EXCEPTION instead.
  ASSERT_EQ(Call(7, DISPATCH_METHOD, {}), DISP_E_EXCEPTION);
  EXPECT_EQ(excepInfo_.scode, E_ACCESSDENIED);
  EXPECT_STREQ(excepInfo_.bstrDescription, L"Fail failed");
  EXPECT_STREQ(excepInfo_.bstrSource, L"toy.Commands.1");
  CComPtr<IErrorInfo> taken;
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);  // handed over in EXCEPINFO

  // Without an EXCEPINFO the member's HRESULT comes back and the error info stays for the caller.
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(dispatch_->Invoke(7, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_ACCESSDENIED);
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  BSTR description = nullptr;
  ASSERT_EQ(taken->GetDescription(&description), S_OK);
  EXPECT_STREQ(description, L"Fail failed");
  SysFreeString(description);
}

TEST_F(DispatchTest, StaleErrorInfoDoesNotDescribeALaterFailure) {
  // Stays pending on this thread. FailQuietly sets no error info of its own, so this text would
  // end up in its EXCEPINFO unless the dispatcher discarded it first.
  com::ReportError(L"old", L"an earlier failure", IID_NULL, E_FAIL);
  ASSERT_EQ(Call(8, DISPATCH_METHOD, {}), DISP_E_EXCEPTION);
  EXPECT_EQ(excepInfo_.scode, E_FAIL);
  EXPECT_EQ(excepInfo_.bstrDescription, nullptr);
}

}  // namespace
