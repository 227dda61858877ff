/*
 * Carries COM automation calls both ways. Outgoing calls pack their arguments into DISPPARAMS, go
 * through IDispatch::Invoke and turn a failed HRESULT into a DispatchException. Incoming events
 * reach EventSink::Invoke, which finds the handler by DISPID and passes it the arguments. Connect
 * stores the connection point and cookie that Disconnect, also run by the destructor, needs to end
 * the subscription.
 */
#include "ui/dispatch_client.h"

#include "ui/common_dialogs.h"
#include "winbase/text.h"

namespace ui {
namespace {

// Copies by the BSTR's stored length, so embedded nulls survive, then frees it, since the caller
// of Invoke owns the EXCEPINFO strings. Null gives an empty string.
std::wstring Take(BSTR& text) {
  std::wstring value = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  text = nullptr;
  return value;
}

}  // namespace

// The base is initialised before the members, so the message is built before `description` is
// moved from.
DispatchException::DispatchException(HRESULT code, std::wstring description, std::wstring source)
    : std::runtime_error(winbase::ToNarrow(description.empty() ? L"The call failed." : description)),
      m_scError(code),
      m_strDescription(std::move(description)),
      m_strSource(std::move(source)) {}

CComVariant InvokeHelper(IDispatch* object, DISPID id, WORD flags, std::vector<CComVariant> arguments) {
  if (!object) throw DispatchException(E_POINTER, L"", L"");
  // Automation expects the last argument first: (1, 2, 3) is passed as 3, 2, 1.
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());  // shallow: `arguments` owns them
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  EXCEPINFO exception{};
  UINT argumentError = 0;
  CComVariant result;
  const HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, &result, &exception, &argumentError);
  if (hr == DISP_E_EXCEPTION) {
    // A server may postpone filling EXCEPINFO, so this has to run before the strings are read.
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    SysFreeString(exception.bstrHelpFile);
    std::wstring description = Take(exception.bstrDescription);
    std::wstring source = Take(exception.bstrSource);
    throw DispatchException(exception.scode ? exception.scode : E_FAIL, std::move(description), std::move(source));
  }
  if (FAILED(hr)) throw DispatchException(hr, L"", L"");
  return result;
}

EventSink::~EventSink() { Disconnect(); }

HRESULT EventSink::Connect(IUnknown* source) {
  Disconnect();
  CComQIPtr<IConnectionPointContainer> container(source);
  if (!container) return E_NOINTERFACE;
  HRESULT hr = container->FindConnectionPoint(events_, &point_);
  if (SUCCEEDED(hr)) hr = point_->Advise(static_cast<IDispatch*>(this), &cookie_);
  // Without a subscription the point is dropped, so a later Disconnect has nothing to unadvise.
  if (FAILED(hr)) point_.Release();
  return hr;
}

void EventSink::Disconnect() {
  if (point_) point_->Unadvise(cookie_);
  point_.Release();
  cookie_ = 0;
}

HRESULT EventSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IDispatch && iid != events_) return E_NOINTERFACE;
  *object = static_cast<IDispatch*>(this);
  return S_OK;
}

HRESULT EventSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT EventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  auto found = handlers_.find(id);
  if (found == handlers_.end()) return S_OK;
  std::vector<CComVariant> arguments;
  // Undoes the reversed order: with cArgs 3 it reads indexes 2, 1, 0.
  for (UINT i = params ? params->cArgs : 0; i-- > 0;) arguments.emplace_back(params->rgvarg[i]);
  return GuardCallback(
      nullptr,
      [&] {
        found->second(arguments);
        return S_OK;
      },
      DISP_E_EXCEPTION);
}

}  // namespace ui
