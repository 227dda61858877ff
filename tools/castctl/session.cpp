#include "tools/castctl/session.h"

#include <cstdio>

#include "com/comptr.h"
#include "tools/castctl/control_client.h"
#include "tools/castctl/event_printer.h"
#include "winbase/message.h"
#include "winbase/text.h"

namespace castctl {
namespace {

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

void PrintFailure(std::ostream& out, const std::string& what, const CallResult& result) {
  out << "error " << Hex(result.hr) << ' ' << what;
  if (!result.error.empty()) out << ": " << winbase::ToNarrow(result.error);
  out << std::endl;
}

void PrintLastError(std::ostream& out, ControlClient& control) {
  const CallResult code = control.Get(L"LastError");
  const CallResult text = control.Get(L"LastErrorMessage");
  const HRESULT last = code.value.vt == VT_I4 ? code.value.lVal : 0;
  std::string message;
  if (text.value.vt == VT_BSTR && text.value.bstrVal) {
    message = winbase::ToNarrow({text.value.bstrVal, SysStringLen(text.value.bstrVal)});
  }
  out << "last error " << Hex(last) << ' ' << message << std::endl;
}

std::string Describe(const Step& step) {
  return winbase::ToNarrow(step.name + (step.hasValue ? L"=" + step.value : L""));
}

CallResult RunStep(ControlClient& control, const Step& step, std::ostream& out) {
  switch (step.kind) {
    case Step::Kind::kPut: return control.Put(step.name, step.value);
    case Step::Kind::kConfig: return control.SetConfig(step.name, step.value);
    case Step::Kind::kCall: {
      CallResult result = control.Call(step.name, step.hasValue ? &step.value : nullptr);
      CComVariant text;
      if (SUCCEEDED(result.hr) && result.value.vt != VT_EMPTY &&
          SUCCEEDED(VariantChangeType(&text, &result.value, 0, VT_BSTR)) && text.bstrVal) {
        out << "result " << winbase::ToNarrow(step.name) << ' '
            << winbase::ToNarrow({text.bstrVal, SysStringLen(text.bstrVal)}) << std::endl;
      }
      return result;
    }
  }
  return {};
}

// The end of the run: the timer's window posts the loop's quit message.
void OnRunTimer(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

// Pumps this thread's messages (the control window's among them) until the
// run's time is over or the control stopped.
void PumpFor(int seconds) {
  HWND timerWindow = winbase::CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, nullptr);
  SetTimer(timerWindow, 1, static_cast<UINT>(seconds) * 1000u, &OnRunTimer);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  KillTimer(timerWindow, 1);
  DestroyWindow(timerWindow);
}

// Hands out the messages already queued (an event the stop raised).
void PumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message != WM_QUIT) DispatchMessageW(&message);
  }
}

}  // namespace

int RunSession(const Options& options, std::ostream& out) {
  ControlClient control;
  const HRESULT created = control.Create(options.module);
  if (FAILED(created)) {
    out << "error " << Hex(created) << " creating the control"
        << (options.module.empty() ? std::string() : " from " + options.module) << std::endl;
    return 1;
  }
  CComPtr<EventPrinter> sink;
  sink.Attach(new EventPrinter(out, [] { PostQuitMessage(0); }));
  sink->AddRef();
  control.Advise(static_cast<IRTMPActiveXEvents*>(sink.p));

  bool clean = true;
  for (const Step& step : options.steps) {
    const CallResult result = RunStep(control, step, out);
    if (FAILED(result.hr)) {
      PrintFailure(out, Describe(step), result);
      clean = false;
      break;
    }
  }
  if (clean && options.run != Options::Run::kNone) {
    const bool broadcast = options.run == Options::Run::kBroadcast;
    const CallResult started = control.Call(broadcast ? L"StartBroadcast" : L"StartPreview", nullptr);
    if (FAILED(started.hr)) {
      PrintFailure(out, broadcast ? "StartBroadcast" : "StartPreview", started);
      clean = false;
    } else {
      PumpFor(options.seconds);
      clean = !sink->Stopped();  // the control stopped on its own: the run failed
      if (clean) control.Call(broadcast ? L"StopBroadcast" : L"StopPreview", nullptr);
      PumpPending();
    }
  }
  if (!clean) PrintLastError(out, control);
  control.Release();
  return clean ? 0 : 1;
}

}  // namespace castctl
