// castctl's hold on the engine control: creates it (from a module file or
// the registered class), calls its commands by name through IDispatch and
// connects an event sink to its connection point.
//
// Threads: castctl's main thread only.
#pragma once

#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/variant.h"

namespace castctl {

// The outcome of one call: its HRESULT, and the control's error text when it failed.
struct CallResult {
  HRESULT hr = S_OK;
  std::wstring error;
  CComVariant value;  // a property get's or method's result
};

// castengine.so in the lib folder beside castctl's bin folder, empty when it is not there.
std::string DefaultModulePath();

class ControlClient {
 public:
  // `modulePath` empty: CoCreateInstance of the registered class.
  HRESULT Create(const std::string& modulePath);
  // Connects another event sink; all are disconnected by Release.
  HRESULT Advise(IUnknown* sink);
  void Unadvise();

  CallResult Put(const std::wstring& name, const std::wstring& value);
  // A method with no argument, or with the text arguments `argument` holds
  // separated by commas ("0,640"; "\," is a comma inside an argument).
  CallResult Call(const std::wstring& name, const std::wstring* argument);
  CallResult Get(const std::wstring& name);
  CallResult SetConfig(const std::wstring& key, const std::wstring& value);
  void Release();

 private:
  CallResult Invoke(const std::wstring& name, WORD flags, std::vector<CComVariant> arguments);

  CComPtr<IDispatch> control_;
  std::vector<DWORD> cookies_;
};

}  // namespace castctl
