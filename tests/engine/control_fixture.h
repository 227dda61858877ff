// The engine control's tests' fixture: a control made on the test's thread
// (its window is pumped there), its IDispatch, calls by member name as a
// host makes them, and a sink that records the host events with the thread
// each arrived on.
#pragma once

#include <thread>
#include <vector>

#include "com/cunknown.h"
#include "com/errorinfo.h"
#include "com/variant.h"
#include "engine/control/engine_control.h"
#include "engine_fixture.h"
#include "winbase/message.h"
#include "winbase/text.h"

namespace enginetest {

// Lets a test drive the control the way a scripting host does and see what comes back. SetUp keeps
// the control alive through dispatch_, and Call turns a member name into an id that CallId
// invokes; Put, Get and Method only choose the flag. Events travel the other way: once Advise has
// connected the sink, each Invoke on it appends a FiredEvent under a lock, and Events returns a
// copy. Pump must run on the test's thread for messages queued to the control window to be
// handled.
struct FiredEvent {
  DISPID id;
  std::vector<std::wstring> arguments;  // as text, in declaration order; "<null>" for a null text
  std::thread::id thread;
};

class RecordingSink final : public CUnknown, public IRTMPActiveXEvents {
 public:
  RecordingSink() : CUnknown(L"recording sink", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    // Both ids lead to the same interface pointer, so a source that asks the sink for plain
    // IDispatch still reaches the Invoke below.
    if (iid == IID_IRTMPActiveXEvents || iid == IID_IDispatch) {
      return GetInterface(static_cast<IRTMPActiveXEvents*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    FiredEvent event{id, {}, std::this_thread::get_id()};
    // COM passes arguments last first, so counting down restores declaration order: with two
    // arguments the loop visits index 1, then 0. Testing before decrementing keeps the unsigned
    // index from wrapping when there are none.
    for (UINT i = params->cArgs; i-- > 0;) {
      CComVariant text;
      const VARIANT& argument = params->rgvarg[i];
      // A null text is caught before the conversion so that it stays distinct from an empty one.
      // An argument that cannot become text is left out, which makes the recorded list shorter.
      if (argument.vt == VT_BSTR && !argument.bstrVal) {
        event.arguments.push_back(L"<null>");
      } else if (SUCCEEDED(VariantChangeType(&text, &argument, 0, VT_BSTR))) {
        event.arguments.emplace_back(text.bstrVal, SysStringLen(text.bstrVal));
      }
    }
    std::lock_guard guard(lock_);
    events_.push_back(event);
    return S_OK;
  }
  std::vector<FiredEvent> Events() {
    std::lock_guard guard(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::vector<FiredEvent> events_;
};

// The outcome of one call by name.
struct Answer {
  HRESULT hr;
  CComVariant value;
  std::wstring description;
  std::wstring source;
};

class ControlTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // control_ is a plain pointer that counts no reference; the query below stores the counted one
    // in dispatch_, so control_ must not be used once the references are gone.
    control_ = new engine::CTestDLG2(nullptr);
    ASSERT_EQ(control_->NonDelegatingQueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_)), S_OK);
    sinkRef_ = static_cast<IRTMPActiveXEvents*>(sink_);
  }
  void TearDown() override {
    // Disconnecting comes first because Point() queries dispatch_. A zero cookie means Advise was
    // not used, which lets a test release dispatch_ itself.
    if (cookie_) Point()->Unadvise(cookie_);
    dispatch_.Release();
    sinkRef_.Release();
    EngineTest::TearDown();
  }

  CComPtr<IConnectionPoint> Point() {
    CComQIPtr<IConnectionPointContainer> container(dispatch_.p);
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IRTMPActiveXEvents, &point), S_OK);
    return point;
  }
  void Advise() { ASSERT_EQ(Point()->Advise(sinkRef_, &cookie_), S_OK); }
  // Serves every message the control window has.
  void Pump() {
    MSG message;
    while (PeekMessageW(&message, control_->ControlWindowHandle(), 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  // Calls member `name` with the arguments in declaration order.
  Answer Call(const wchar_t* name, WORD flags, std::vector<CComVariant> arguments = {}) {
    std::wstring member = name;
    LPOLESTR names[] = {member.data()};
    DISPID id = DISPID_UNKNOWN;
    Answer answer{dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), {}, {}, {}};
    // An unknown name answers with the lookup's own failure code, and nothing is invoked.
    if (FAILED(answer.hr)) return answer;
    return CallId(id, flags, std::move(arguments));
  }
  Answer CallId(DISPID id, WORD flags, std::vector<CComVariant> arguments) {
    // These are shallow copies in the order Invoke expects, {a, b} becoming {b, a}. The texts
    // still belong to `arguments`, which outlives the call, so the copies must not be cleared.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPID named = DISPID_PROPERTYPUT;
    // A property put has to label its new value with DISPID_PROPERTYPUT, giving one argument and
    // one named argument; other calls pass no named ones.
    const bool put = flags == DISPATCH_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    EXCEPINFO exception{};
    UINT argError = 0;
    Answer answer{S_OK, {}, {}, {}};
    answer.hr = dispatch_->Invoke(id, IID_NULL, 0, flags, &params, &answer.value, &exception, &argError);
    // The control's own code replaces the generic exception code, so tests can compare hr
    // directly.
    if (answer.hr == DISP_E_EXCEPTION) {
      answer.hr = exception.scode;
      if (exception.bstrDescription) answer.description = exception.bstrDescription;
      if (exception.bstrSource) answer.source = exception.bstrSource;
    }
    // The caller owns these strings. The structure starts zeroed, so freeing those left unset does
    // nothing.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return answer;
  }
  Answer Put(const wchar_t* name, CComVariant value) { return Call(name, DISPATCH_PROPERTYPUT, {value}); }
  Answer Get(const wchar_t* name) { return Call(name, DISPATCH_PROPERTYGET); }
  Answer Method(const wchar_t* name, std::vector<CComVariant> arguments = {}) {
    return Call(name, DISPATCH_METHOD, std::move(arguments));
  }
  // Any value as text, as VariantChangeType makes it.
  static std::wstring AsText(const CComVariant& value) {
    CComVariant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return L"<none>";
    return std::wstring(text.bstrVal, SysStringLen(text.bstrVal));
  }
  // Unlike AsText this converts nothing: a number gives an empty text, so a comparison also checks
  // that the value really is a string.
  static std::wstring Text(const CComVariant& value) {
    return value.vt == VT_BSTR && value.bstrVal ? std::wstring(value.bstrVal, SysStringLen(value.bstrVal)) : L"";
  }

  engine::CTestDLG2* control_ = nullptr;
  CComPtr<IDispatch> dispatch_;
  RecordingSink* sink_ = new RecordingSink;
  CComPtr<IRTMPActiveXEvents> sinkRef_;
  DWORD cookie_ = 0;
};

}  // namespace enginetest
