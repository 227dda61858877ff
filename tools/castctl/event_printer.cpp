#include "tools/castctl/event_printer.h"

#include <string>

#include "com/variant.h"
#include "winbase/text.h"

namespace castctl {
namespace {

// Argument `index` in declaration order, as text ("" for none or null).
std::string Text(const DISPPARAMS& params, UINT index) {
  if (index >= params.cArgs) return {};
  CComVariant text;
  if (FAILED(VariantChangeType(&text, &params.rgvarg[params.cArgs - 1 - index], 0, VT_BSTR)) || !text.bstrVal) {
    return {};
  }
  return winbase::ToNarrow({text.bstrVal, SysStringLen(text.bstrVal)});
}

}  // namespace

EventPrinter::EventPrinter(std::ostream& out, std::function<void()> onStop)
    : CUnknown(L"castctl events", nullptr), out_(out), onStop_(std::move(onStop)) {}

HRESULT EventPrinter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IRTMPActiveXEvents || iid == IID_IDispatch) {
    return GetInterface(static_cast<IRTMPActiveXEvents*>(this), object);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT EventPrinter::GetTypeInfoCount(UINT* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

HRESULT EventPrinter::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT EventPrinter::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (!params) return E_POINTER;
  switch (id) {
    case engine::kDispidOnStop:
      out_ << "stop " << Text(*params, 0) << std::endl;
      stopped_ = true;
      if (onStop_) onStop_();
      return S_OK;
    case engine::kDispidOnEvent:
      out_ << "event " << Text(*params, 0) << ' ' << Text(*params, 1) << std::endl;
      return S_OK;
    case engine::kDispidOnLMouseDown: return S_OK;
    default: return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace castctl
