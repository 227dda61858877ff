/*
 * Drives the control by late binding: each put, get and call ends in Invoke, which looks the name
 * up, sends the arguments and folds whatever went wrong into a CallResult. Create has to succeed
 * first; until then those calls answer E_POINTER. Values go out as strings, so a value that does
 * not fit shows up as a dispatch error. Advise collects cookies that Unadvise hands back, and
 * Release does that before it drops the control.
 */
#include "tools/castctl/control_client.h"

#include <filesystem>
#include <vector>

#include "com/classfactory.h"
#include "com/cocreate.h"
#include "com/connection_point.h"
#include "com/inprocserver.h"
#include "engine/control/rtmp_activex.h"
#include "winbase/error.h"
#include "winbase/module.h"
#include "winbase/text.h"

namespace castctl {

// Follows the link to the running program, so neither the working directory nor argv matters:
// /opt/cast/bin/castctl gives /opt/cast/lib/castengine.so. A failure gives the empty string, which
// Create takes as a request for the registered class.
std::string DefaultModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path module = program.parent_path().parent_path() / "lib" / "castengine.so";
  return std::filesystem::exists(module, error) ? module.string() : std::string();
}

HRESULT ControlClient::Create(const std::string& modulePath) {
  if (modulePath.empty()) {
    return CoCreateInstance(engine::CLSID_RTMPActiveX, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                            reinterpret_cast<void**>(&control_));
  }
  HMODULE module = LoadLibraryW(winbase::ToWide(modulePath).c_str());
  if (!module) return HRESULT_FROM_WIN32(GetLastError());
  auto getClassObject = reinterpret_cast<com::DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  CComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(engine::CLSID_RTMPActiveX, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  // The factory may go once the object exists, but the object's code lives in the module, which
  // therefore has to stay loaded while control_ is held.
  return factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&control_));
}

HRESULT ControlClient::Advise(IUnknown* sink) {
  CComQIPtr<IConnectionPointContainer> container(control_.p);
  if (!container) return E_NOINTERFACE;
  CComPtr<IConnectionPoint> point;
  HRESULT hr = container->FindConnectionPoint(IID_IRTMPActiveXEvents, &point);
  DWORD cookie = 0;
  if (SUCCEEDED(hr)) hr = point->Advise(sink, &cookie);
  // Kept only on success, so Unadvise never passes back a cookie that was not given out.
  if (SUCCEEDED(hr)) cookies_.push_back(cookie);
  return hr;
}

void ControlClient::Unadvise() {
  CComQIPtr<IConnectionPointContainer> container(control_.p);
  CComPtr<IConnectionPoint> point;
  if (container && SUCCEEDED(container->FindConnectionPoint(IID_IRTMPActiveXEvents, &point))) {
    for (const DWORD cookie : cookies_) point->Unadvise(cookie);
  }
  // Cleared even when the connection point was not found, so a second call has nothing left to
  // disconnect.
  cookies_.clear();
}

CallResult ControlClient::Put(const std::wstring& name, const std::wstring& value) {
  return Invoke(name, DISPATCH_PROPERTYPUT, {CComVariant(value.c_str())});
}

CallResult ControlClient::Call(const std::wstring& name, const std::wstring* argument) {
  std::vector<CComVariant> arguments;
  if (argument) {
    std::wstring one;
    for (std::size_t i = 0; i < argument->size(); ++i) {
      const wchar_t c = (*argument)[i];
      // Only a backslash right before a comma is dropped: "a\,b,c" becomes "a,b" and "c", while
      // the backslash in "C:\x" stays.
      if (c == L'\\' && i + 1 < argument->size() && (*argument)[i + 1] == L',') {
        one += L',';  // an escaped comma belongs to the argument
        ++i;
      } else if (c == L',') {
        arguments.emplace_back(one.c_str());
        one.clear();
      } else {
        one += c;
      }
    }
    // The last piece has no comma behind it. It is added even when empty, so "1," passes "1" and
    // "", and an empty text passes one empty argument; only a null `argument` passes none.
    arguments.emplace_back(one.c_str());
  }
  return Invoke(name, DISPATCH_METHOD, std::move(arguments));
}

CallResult ControlClient::Get(const std::wstring& name) { return Invoke(name, DISPATCH_PROPERTYGET, {}); }

CallResult ControlClient::SetConfig(const std::wstring& key, const std::wstring& value) {
  return Invoke(L"SetConfig", DISPATCH_METHOD, {CComVariant(key.c_str()), CComVariant(value.c_str())});
}

void ControlClient::Release() {
  // Has to come first, since Unadvise reaches the connection point through control_.
  Unadvise();
  control_.Release();
}

namespace {

// What the dispatch failures that carry no text of the control's mean for the call.
std::wstring DispatchErrorText(HRESULT hr, const std::wstring& name, const std::vector<CComVariant>& arguments) {
  std::wstring given;
  for (const CComVariant& argument : arguments) {
    if (argument.vt == VT_BSTR && argument.bstrVal)
      given += (given.empty() ? L"'" : L", '") + std::wstring(argument.bstrVal) + L"'";
  }
  switch (hr) {
    case DISP_E_TYPEMISMATCH: return name + L" does not take " + given + L": not a value of its type";
    case DISP_E_OVERFLOW: return name + L" does not take " + given + L": out of its type's range";
    case DISP_E_BADPARAMCOUNT: return name + L" takes another number of arguments";
    case DISP_E_MEMBERNOTFOUND: return name + L" cannot be used that way (property or method)";
    // Success codes land here too, which lets Invoke ask for a text after any call and leave
    // `error` empty when there is none.
    default: return {};
  }
}

}  // namespace

CallResult ControlClient::Invoke(const std::wstring& name, WORD flags, std::vector<CComVariant> arguments) {
  CallResult result;
  if (!control_) {
    result.hr = E_POINTER;
    return result;
  }
  // GetIDsOfNames takes a pointer to non-const characters, hence the copy.
  std::wstring member = name;
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  result.hr = control_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(result.hr)) {
    result.error = L"no member named " + name;
    return result;
  }
  // DISPPARAMS holds the arguments last to first: SetConfig's key and value go out as {value,
  // key}.
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());  // shallow: `arguments` keeps ownership
  // A property put must name its value argument DISPID_PROPERTYPUT; gets and method calls name
  // none.
  DISPID named = DISPID_PROPERTYPUT;
  const bool put = flags == DISPATCH_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  EXCEPINFO exception{};
  UINT argError = 0;
  result.hr = control_->Invoke(id, IID_NULL, 0, flags, &params, &result.value, &exception, &argError);
  // DISP_E_EXCEPTION only says that the details are in `exception`, so its own code and
  // description take over.
  if (result.hr == DISP_E_EXCEPTION) {
    result.hr = exception.scode;
    if (exception.bstrDescription)
      result.error.assign(exception.bstrDescription, SysStringLen(exception.bstrDescription));
  }
  if (result.error.empty()) result.error = DispatchErrorText(result.hr, name, arguments);
  // The caller owns these strings. The zero initialisation above makes this harmless when none
  // were filled in.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return result;
}

}  // namespace castctl
