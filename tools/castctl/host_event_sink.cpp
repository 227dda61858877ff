/*
 * Answers the interface queries common to the sinks and reads event arguments as text, whatever
 * type they were sent in.
 */
#include "tools/castctl/host_event_sink.h"

#include "com/variant.h"

namespace castctl {

HRESULT HostEventSink::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IRTMPActiveXEvents || iid == IID_IDispatch) {
    return GetInterface(static_cast<IRTMPActiveXEvents*>(this), object);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT HostEventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

HRESULT HostEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return DISP_E_BADINDEX;
}

// Arguments arrive last to first: of two, index 0 is rgvarg[1]. A missing index or a failed
// conversion gives the same empty text.
std::wstring EventArgument(const DISPPARAMS& params, UINT index) {
  if (index >= params.cArgs) return {};
  CComVariant text;
  if (FAILED(VariantChangeType(&text, &params.rgvarg[params.cArgs - 1 - index], 0, VT_BSTR)) || !text.bstrVal) {
    return {};
  }
  return {text.bstrVal, SysStringLen(text.bstrVal)};
}

}  // namespace castctl
