// IDispatch from a table of members.
//
// A class lists each member once, in one line: its DISPID, its name, its kind
// and the C++ member function that implements it. The function's parameter
// types give the argument types; one piece of code (here) implements
// GetIDsOfNames and Invoke for every class:
//
//   class CToy : public CUnknown, public com::TableDispatch<IToy, CToy> {
//    public:
//     HRESULT get_Count(LONG* count);
//     HRESULT put_Count(LONG count);
//     HRESULT Repeat(BSTR text, LONG times, BSTR* result);
//     static std::span<const com::DispatchMember<CToy>> DispatchMembers();
//   };
//   constexpr com::DispatchMember<CToy> kToyMembers[] = {
//     com::PropertyGet<&CToy::get_Count>(1, L"Count"),
//     com::PropertyPut<&CToy::put_Count>(1, L"Count"),
//     com::MethodWithResult<&CToy::Repeat>(2, L"Repeat", 1),  // `times` may be left out
//   };
//
// Argument and result types: CHAR (VT_I1), BYTE (VT_UI1), SHORT (VT_I2,
// VARIANT_BOOL included), USHORT, LONG (VT_I4), ULONG, LONGLONG, ULONGLONG,
// FLOAT, DOUBLE, BSTR, IUnknown*, IDispatch* and VARIANT (the argument as
// given). Arguments are converted to the parameter's type with
// VariantChangeType. A pointer to one of these types (other than the result)
// is a by-reference argument: the caller passes exactly VT_BYREF | type, and
// the member gets the caller's pointer. Property gets and MethodWithResult
// return the value their last parameter receives; left-out optional
// arguments are 0 (null, VT_EMPTY).
//
// Invoke answers DISP_E_MEMBERNOTFOUND for a DISPID and kind not in the table,
// DISP_E_BADPARAMCOUNT, DISP_E_NONAMEDARGS (only the new value of a property
// put may be named), and the conversion's failure (DISP_E_TYPEMISMATCH,
// DISP_E_OVERFLOW) with *argErr = the argument's index in rgvarg. When the
// member itself fails, Invoke answers DISP_E_EXCEPTION with EXCEPINFO filled
// from the thread's error info (scode = the member's HRESULT); without an
// EXCEPINFO it returns the member's HRESULT. Error info left from an earlier
// call is cleared before the member runs.
#pragma once

#include <cassert>
#include <functional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>

#include "com/dispatch.h"
#include "com/variant.h"

namespace com {

// The arguments of one Invoke call, read in declaration order (0 = first).
class DispatchArguments {
 public:
  explicit DispatchArguments(const DISPPARAMS& params) : params_(params) {}
  UINT Count() const { return params_.cArgs; }
  // Argument `index` converted to `vt` into `out` (an empty VARIANT).
  HRESULT Read(UINT index, VARTYPE vt, VARIANT* out);
  // A copy of argument `index` as given (read through VT_BYREF | VT_VARIANT).
  HRESULT ReadVariant(UINT index, VARIANT* out);
  // The pointer of a by-reference argument, which must be of type `byRefType`.
  HRESULT ReadReference(UINT index, VARTYPE byRefType, void** pointer);
  bool Failed() const { return failed_; }
  // The index in rgvarg of the argument that could not be read.
  UINT FailedIndex() const { return failedIndex_; }

 private:
  const VARIANTARG& At(UINT index) const { return params_.rgvarg[params_.cArgs - 1 - index]; }
  HRESULT Check(UINT index, HRESULT hr);

  const DISPPARAMS& params_;
  bool failed_ = false;
  UINT failedIndex_ = 0;
};

// The table-independent description of a member.
struct DispatchMemberInfo {
  DISPID id;
  const wchar_t* name;
  WORD kind;           // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  UINT argCount;       // arguments a caller passes (the result is none of them)
  UINT optionalCount;  // how many of the last ones may be left out
};

template <class T>
struct DispatchMember {
  DispatchMemberInfo info;
  HRESULT (*invoke)(T& object, DispatchArguments& args, VARIANT* result);
};

namespace dispatch_detail {

// C++ types of arguments and results, with their VARTYPE and VARIANT field.
template <class T, VARTYPE Vt, T VARIANT::*Member>
struct Field {
  static constexpr VARTYPE vt = Vt;
  static constexpr T VARIANT::*member = Member;
};
template <class T>
struct ValueType;
template <> struct ValueType<CHAR> : Field<CHAR, VT_I1, &VARIANT::cVal> {};
template <> struct ValueType<BYTE> : Field<BYTE, VT_UI1, &VARIANT::bVal> {};
template <> struct ValueType<SHORT> : Field<SHORT, VT_I2, &VARIANT::iVal> {};
template <> struct ValueType<USHORT> : Field<USHORT, VT_UI2, &VARIANT::uiVal> {};
template <> struct ValueType<LONG> : Field<LONG, VT_I4, &VARIANT::lVal> {};
template <> struct ValueType<ULONG> : Field<ULONG, VT_UI4, &VARIANT::ulVal> {};
template <> struct ValueType<LONGLONG> : Field<LONGLONG, VT_I8, &VARIANT::llVal> {};
template <> struct ValueType<ULONGLONG> : Field<ULONGLONG, VT_UI8, &VARIANT::ullVal> {};
template <> struct ValueType<FLOAT> : Field<FLOAT, VT_R4, &VARIANT::fltVal> {};
template <> struct ValueType<DOUBLE> : Field<DOUBLE, VT_R8, &VARIANT::dblVal> {};
template <> struct ValueType<BSTR> : Field<BSTR, VT_BSTR, &VARIANT::bstrVal> {};
template <> struct ValueType<IUnknown*> : Field<IUnknown*, VT_UNKNOWN, &VARIANT::punkVal> {};
template <> struct ValueType<IDispatch*> : Field<IDispatch*, VT_DISPATCH, &VARIANT::pdispVal> {};

template <class T>
concept Value = requires { ValueType<T>::vt; };

// Holds one argument for the duration of the call.
template <class T>
class Argument;

template <Value T>
class Argument<T> {
 public:
  HRESULT Load(DispatchArguments& args, UINT index) {
    return index < args.Count() ? args.Read(index, ValueType<T>::vt, &variant_) : S_OK;
  }
  // A left-out argument reads as the zeroed empty VARIANT: 0 or null.
  T Get() const { return variant_.*ValueType<T>::member; }

 private:
  CComVariant variant_;
};

template <>
class Argument<VARIANT> {
 public:
  HRESULT Load(DispatchArguments& args, UINT index) {
    return index < args.Count() ? args.ReadVariant(index, &variant_) : S_OK;
  }
  VARIANT Get() const { return variant_; }

 private:
  CComVariant variant_;
};

template <Value T>
class Argument<T*> {
 public:
  HRESULT Load(DispatchArguments& args, UINT index) {
    return index < args.Count() ? args.ReadReference(index, VT_BYREF | ValueType<T>::vt, &pointer_) : S_OK;
  }
  T* Get() const { return static_cast<T*>(pointer_); }

 private:
  void* pointer_ = nullptr;
};

// Receives the member's result and moves it into the caller's VARIANT;
// frees it when the caller wants none.
template <class T>
class ResultSlot {
 public:
  ResultSlot() = default;
  ResultSlot(const ResultSlot&) = delete;
  ResultSlot& operator=(const ResultSlot&) = delete;
  ~ResultSlot() {
    CComVariant unclaimed;
    MoveTo(&unclaimed);
  }
  T* Pointer() { return &value_; }
  void MoveTo(VARIANT* result) {
    result->vt = ValueType<T>::vt;
    result->*ValueType<T>::member = std::exchange(value_, T{});
  }

 private:
  T value_{};
};

template <>
class ResultSlot<VARIANT> {
 public:
  VARIANT* Pointer() { return &value_; }
  void MoveTo(VARIANT* result) { value_.Detach(result); }

 private:
  CComVariant value_;
};

template <class F>
struct MemberFunction;
template <class C, class... A>
struct MemberFunction<HRESULT (C::*)(A...)> {
  using Class = C;
  using Parameters = std::tuple<A...>;
  static constexpr UINT arity = sizeof...(A);
};

// Reads the arguments, calls the member function and hands on its result.
template <class T, auto Fn, bool HasResult>
HRESULT CallMember(T& object, DispatchArguments& args, VARIANT* result) {
  using F = MemberFunction<decltype(Fn)>;
  using Parameters = typename F::Parameters;
  constexpr UINT argCount = F::arity - (HasResult ? 1 : 0);
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::tuple<Argument<std::remove_cv_t<std::tuple_element_t<I, Parameters>>>...> arguments;
    HRESULT hr = S_OK;
    const bool loaded = ((hr = std::get<I>(arguments).Load(args, static_cast<UINT>(I)), SUCCEEDED(hr)) && ...);
    if (!loaded) return hr;
    if constexpr (HasResult) {
      using ResultType = std::remove_pointer_t<std::tuple_element_t<argCount, Parameters>>;
      ResultSlot<ResultType> slot;
      hr = (object.*Fn)(std::get<I>(arguments).Get()..., slot.Pointer());
      if (SUCCEEDED(hr) && result) slot.MoveTo(result);
      return hr;
    } else {
      return (object.*Fn)(std::get<I>(arguments).Get()...);
    }
  }(std::make_index_sequence<argCount>());
}

// What a table line makes; becomes a DispatchMember<T> of the table's class.
template <auto Fn, WORD Kind, bool HasResult>
struct MemberSpec {
  using F = MemberFunction<decltype(Fn)>;
  static_assert(!HasResult || F::arity > 0, "the result needs a last pointer parameter");

  DISPID id;
  const wchar_t* name;
  UINT optionalCount;

  template <class T>
  constexpr operator DispatchMember<T>() const {
    static_assert(std::is_base_of_v<typename F::Class, T>, "the member function belongs to another class");
    constexpr UINT argCount = F::arity - (HasResult ? 1 : 0);
    assert(optionalCount <= argCount);
    return {{id, name, Kind, argCount, optionalCount}, &CallMember<T, Fn, HasResult>};
  }
};

// The shared part of Invoke: checks the call against the member, runs it and
// reports its failure.
HRESULT InvokeMember(const DispatchMemberInfo& member, REFIID iid, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepInfo, UINT* argErr,
                     const std::function<HRESULT(DispatchArguments&, VARIANT*)>& call);
// The shared part of GetIDsOfNames for one name.
bool NameMatches(const DispatchMemberInfo& member, LPCOLESTR name);
// Checks the arguments and sets every id to DISPID_UNKNOWN.
HRESULT CheckNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids);

}  // namespace dispatch_detail

// Table lines. `optionalArgs`: how many of the last arguments may be left out.
template <auto Fn>
constexpr dispatch_detail::MemberSpec<Fn, DISPATCH_METHOD, false> Method(DISPID id, const wchar_t* name,
                                                                          UINT optionalArgs = 0) {
  return {id, name, optionalArgs};
}
// A method whose last parameter receives the call's result.
template <auto Fn>
constexpr dispatch_detail::MemberSpec<Fn, DISPATCH_METHOD, true> MethodWithResult(DISPID id, const wchar_t* name,
                                                                                   UINT optionalArgs = 0) {
  return {id, name, optionalArgs};
}
template <auto Fn>
constexpr dispatch_detail::MemberSpec<Fn, DISPATCH_PROPERTYGET, true> PropertyGet(DISPID id, const wchar_t* name) {
  return {id, name, 0};
}
template <auto Fn>
constexpr dispatch_detail::MemberSpec<Fn, DISPATCH_PROPERTYPUT, false> PropertyPut(DISPID id, const wchar_t* name) {
  return {id, name, 0};
}

// IDispatch::GetIDsOfNames over a table: names compare without regard to case;
// only the member name (names[0]) is known, never parameter names.
template <class T>
HRESULT GetIDsOfNames(std::span<const DispatchMember<T>> members, REFIID iid, LPOLESTR* names, UINT count,
                      DISPID* ids) {
  HRESULT hr = dispatch_detail::CheckNames(iid, names, count, ids);
  if (FAILED(hr) || count == 0) return hr;
  for (const DispatchMember<T>& member : members) {
    if (dispatch_detail::NameMatches(member.info, names[0])) {
      ids[0] = member.info.id;
      return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
  }
  return DISP_E_UNKNOWNNAME;
}

// IDispatch::Invoke over a table, calling `object`'s member.
template <class T>
HRESULT Invoke(std::span<const DispatchMember<T>> members, T& object, DISPID id, REFIID iid, WORD flags,
               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  for (const DispatchMember<T>& member : members) {
    if (member.info.id == id && (member.info.kind & flags) != 0) {
      return dispatch_detail::InvokeMember(
          member.info, iid, params, result, excepInfo, argErr,
          [&](DispatchArguments& args, VARIANT* out) { return member.invoke(object, args, out); });
    }
  }
  return DISP_E_MEMBERNOTFOUND;
}

// The IDispatch methods of `Interface` (which derives from IDispatch) for a
// class T that lists its members in `static std::span<const
// DispatchMember<T>> DispatchMembers()`. T derives from TableDispatch<Interface, T>.
template <class Interface, class T>
class TableDispatch : public Interface {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override {
    if (typeInfo) *typeInfo = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return com::GetIDsOfNames<T>(T::DispatchMembers(), iid, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 UINT* argErr) override {
    return com::Invoke<T>(T::DispatchMembers(), static_cast<T&>(*this), id, iid, flags, params, result, excepInfo,
                          argErr);
  }
};

}  // namespace com
