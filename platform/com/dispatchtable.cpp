/*
 * Does the type-independent work behind table-driven IDispatch calls. InvokeMember validates the
 * call, then runs the callback, which reads its arguments through DispatchArguments and calls the
 * member. DispatchArguments remembers the first argument that could not be read, and that is how
 * InvokeMember tells a bad argument from a member that failed by itself.
 */
#include "com/dispatchtable.h"

#include "com/comptr.h"
#include "com/errorinfo.h"
#include "winbase/text.h"

namespace com {

HRESULT DispatchArguments::Read(UINT index, VARTYPE vt, VARIANT* out) {
  return Check(index, VariantChangeType(out, &At(index), 0, vt));
}

HRESULT DispatchArguments::ReadVariant(UINT index, VARIANT* out) {
  const VARIANTARG& arg = At(index);
  // VariantCopy would copy the reference itself, so the VARIANT it points to is copied instead.
  const bool byRefVariant = arg.vt == (VT_BYREF | VT_VARIANT);
  if (byRefVariant && !arg.pvarVal) return Check(index, E_INVALIDARG);
  return Check(index, VariantCopy(out, byRefVariant ? arg.pvarVal : &arg));
}

HRESULT DispatchArguments::ReadReference(UINT index, VARTYPE byRefType, void** pointer) {
  const VARIANTARG& arg = At(index);
  // No conversion here: the member gets the caller's own pointer, so the type must match exactly.
  if (arg.vt != byRefType) return Check(index, DISP_E_TYPEMISMATCH);
  *pointer = arg.byref;
  return S_OK;
}

HRESULT DispatchArguments::Check(UINT index, HRESULT hr) {
  if (FAILED(hr) && !failed_) {
    failed_ = true;
    // Turns the declaration index into the rgvarg index, which runs backwards: with 3 arguments,
    // the first one (0) is reported as 2. Later failures do not replace the first.
    failedIndex_ = params_.cArgs - 1 - index;
  }
  return hr;
}

namespace dispatch_detail {
namespace {

// Only the new value of a property put may be a named argument.
bool NamedArgumentsAllowed(const DISPPARAMS& params, WORD kind) {
  if (params.cNamedArgs == 0) return true;
  return kind == DISPATCH_PROPERTYPUT && params.cNamedArgs == 1 && params.rgdispidNamedArgs &&
         params.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
}

// Reports a member's failure as automation callers expect it: the HRESULT
// and the texts of the thread's error info, which is taken.
void FillExcepInfo(HRESULT hr, EXCEPINFO* excepInfo) {
  *excepInfo = EXCEPINFO{};
  excepInfo->scode = hr;
  CComPtr<IErrorInfo> errorInfo;
  // GetErrorInfo answers S_FALSE, a success code, when there is none, hence the comparison with
  // S_OK. The texts then stay null from the reset above.
  if (GetErrorInfo(0, &errorInfo) != S_OK) return;
  errorInfo->GetSource(&excepInfo->bstrSource);
  errorInfo->GetDescription(&excepInfo->bstrDescription);
  errorInfo->GetHelpFile(&excepInfo->bstrHelpFile);
  errorInfo->GetHelpContext(&excepInfo->dwHelpContext);
}

}  // namespace

HRESULT InvokeMember(const DispatchMemberInfo& member, REFIID iid, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepInfo, UINT* argErr,
                     const std::function<HRESULT(DispatchArguments&, VARIANT*)>& call) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!params || (params->cArgs > 0 && !params->rgvarg) || params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  if (!NamedArgumentsAllowed(*params, member.kind)) return DISP_E_NONAMEDARGS;
  // With argCount 2 and optionalCount 1, one or two arguments pass. The subtraction is unsigned
  // and relies on optionalCount not exceeding argCount, which MemberSpec asserts.
  if (params->cArgs > member.argCount || params->cArgs < member.argCount - member.optionalCount) {
    return DISP_E_BADPARAMCOUNT;
  }
  if (result) VariantInit(result);
  SetErrorInfo(0, nullptr);  // what an earlier call left must not describe this one

  DispatchArguments args(*params);
  HRESULT hr = call(args, result);
  // The member has not run in this case, so the conversion's HRESULT is returned as it is, without
  // EXCEPINFO.
  if (args.Failed()) {
    if (argErr) *argErr = args.FailedIndex();
    return hr;
  }
  // Success codes such as S_FALSE pass through unchanged. Without an EXCEPINFO the error info is
  // left on the thread.
  if (SUCCEEDED(hr) || !excepInfo) return hr;
  FillExcepInfo(hr, excepInfo);
  return DISP_E_EXCEPTION;
}

bool NameMatches(const DispatchMemberInfo& member, LPCOLESTR name) {
  return winbase::CompareNoCase(member.name, name) == 0;
}

HRESULT CheckNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids || !names[0]) return E_INVALIDARG;
  // GetIDsOfNames fills in ids[0] at most, so the further names keep this value.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return S_OK;
}

}  // namespace dispatch_detail
}  // namespace com
