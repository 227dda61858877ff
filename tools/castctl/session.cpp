#include "tools/castctl/session.h"

#include <atomic>
#include <cstdio>

#include "com/comptr.h"
#include "tools/castctl/control_client.h"
#include "tools/castctl/event_printer.h"
#include "tools/castctl/run_watcher.h"
#include "winbase/message.h"
#include "winbase/text.h"

namespace castctl {
namespace {

// The run window's message that ends the pump: the run is over (its time,
// an interrupt, a failed destination).
constexpr UINT kEndRunMessage = WM_APP + 1;

// The first timer id of the steps given a time (--at); the run's own timer is 1.
constexpr UINT_PTR kFirstStepTimer = 100;

// The window of the run being pumped, for InterruptRun on another thread.
std::atomic<HWND> g_runWindow{nullptr};
std::atomic<bool> g_interrupted{false};

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string Narrow(const CComVariant& value) {
  CComVariant text;
  if (value.vt == VT_EMPTY || FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return {};
  return winbase::ToNarrow({text.bstrVal, SysStringLen(text.bstrVal)});
}

void PrintFailure(std::ostream& out, const std::string& what, const CallResult& result) {
  out << "error " << Hex(result.hr) << ' ' << what;
  if (!result.error.empty()) out << ": " << winbase::ToNarrow(result.error);
  out << std::endl;
}

// "last error CODE TEXT", only when the control has one.
void PrintLastError(std::ostream& out, ControlClient& control) {
  const CallResult code = control.Get(L"LastError");
  const HRESULT last = code.value.vt == VT_I4 ? code.value.lVal : 0;
  const std::string message = Narrow(control.Get(L"LastErrorMessage").value);
  if (last == 0 && message.empty()) return;
  out << "last error " << Hex(last) << ' ' << message << std::endl;
}

std::string Describe(const Step& step) {
  return winbase::ToNarrow(step.name + (step.hasValue ? L"=" + step.value : L""));
}

LRESULT RunWindowProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == kEndRunMessage) PostQuitMessage(0);
  return 0;
}

// The end of the run's time: the timer's window posts the loop's quit message.
void OnRunTimer(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(0); }

CallResult RunStep(ControlClient& control, const Step& step, std::ostream& out);

// The steps given a time, run by their timers on this thread while the run is pumped.
struct TimedSteps {
  ControlClient* control = nullptr;
  std::ostream* out = nullptr;
  std::vector<const Step*> steps;
  bool failed = false;
};
TimedSteps* g_timedSteps = nullptr;

void OnStepTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (!g_timedSteps || id < kFirstStepTimer || id - kFirstStepTimer >= g_timedSteps->steps.size()) return;
  const Step& step = *g_timedSteps->steps[id - kFirstStepTimer];
  const CallResult result = RunStep(*g_timedSteps->control, step, *g_timedSteps->out);
  if (FAILED(result.hr)) {
    PrintFailure(*g_timedSteps->out, Describe(step), result);
    g_timedSteps->failed = true;
  }
}

// Pumps this thread's messages (the control window's among them) until the
// run's time is over, the control stopped, the run was interrupted or the
// watcher ended it; the timed steps run at their times meanwhile.
void PumpFor(int seconds, TimedSteps& timed) {
  HWND window = winbase::CreateMessageWindow(&RunWindowProc, nullptr);
  g_runWindow.store(window);
  TimedSteps* outer = g_timedSteps;
  g_timedSteps = &timed;
  if (!g_interrupted.load()) {
    SetTimer(window, 1, static_cast<UINT>(seconds) * 1000u, &OnRunTimer);
    for (std::size_t i = 0; i < timed.steps.size(); ++i) {
      SetTimer(window, kFirstStepTimer + i, static_cast<UINT>(timed.steps[i]->atMilliseconds), &OnStepTimer);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    KillTimer(window, 1);
    for (std::size_t i = 0; i < timed.steps.size(); ++i) KillTimer(window, kFirstStepTimer + i);
  }
  g_timedSteps = outer;
  g_runWindow.store(nullptr);
  DestroyWindow(window);
}

// A --wait before the run: the control works, no timed step runs.
void WaitFor(int seconds) {
  TimedSteps none;
  PumpFor(seconds, none);
}

CallResult RunStep(ControlClient& control, const Step& step, std::ostream& out) {
  CallResult result;
  switch (step.kind) {
    case Step::Kind::kPut: return control.Put(step.name, step.value);
    case Step::Kind::kConfig: return control.SetConfig(step.name, step.value);
    case Step::Kind::kCall: result = control.Call(step.name, step.hasValue ? &step.value : nullptr); break;
    case Step::Kind::kGet: result = control.Get(step.name); break;
    case Step::Kind::kWait: WaitFor(step.seconds); return result;
  }
  if (SUCCEEDED(result.hr) && (step.kind == Step::Kind::kGet || result.value.vt != VT_EMPTY)) {
    out << "result " << winbase::ToNarrow(step.name) << ' ' << Narrow(result.value) << std::endl;
  }
  return result;
}

bool IsInitEncoder(const Step& step) { return step.kind == Step::Kind::kCall && step.name == L"InitEncoder"; }

// InitEncoder (castctl's own first step, which loads the registry settings),
// the filter modules' folder, then the user's steps; false after a failure.
bool RunSteps(ControlClient& control, const Options& options, std::ostream& out) {
  const std::vector<Step> first = {{Step::Kind::kCall, L"InitEncoder", {}, false},
                                   {Step::Kind::kConfig, L"LoadLibraryPath", L".", true}};
  for (const std::vector<Step>* steps : {&first, &options.steps}) {
    for (const Step& step : *steps) {
      if (steps == &options.steps && IsInitEncoder(step)) continue;  // done first
      if (step.atMilliseconds >= 0) continue;                         // during the run
      const CallResult result = RunStep(control, step, out);
      if (FAILED(result.hr)) {
        PrintFailure(out, Describe(step), result);
        return false;
      }
    }
  }
  return true;
}

// Hands out the messages already queued (an event the stop raised).
void PumpPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message != WM_QUIT) DispatchMessageW(&message);
  }
}

// Starts, pumps and stops the run; true when it went through.
bool RunAndStop(ControlClient& control, const Options& options, const EventPrinter& printer, const RunWatcher& watcher,
                std::ostream& out) {
  const bool broadcast = options.run == Options::Run::kBroadcast;
  const CallResult started = control.Call(broadcast ? L"StartBroadcast" : L"StartPreview", nullptr);
  if (FAILED(started.hr)) {
    PrintFailure(out, broadcast ? "StartBroadcast" : "StartPreview", started);
    return false;
  }
  TimedSteps timed{&control, &out, {}, false};
  for (const Step& step : options.steps) {
    if (step.atMilliseconds >= 0) timed.steps.push_back(&step);
  }
  PumpFor(options.seconds, timed);
  if (printer.Stopped()) return false;  // the control stopped on its own: the run failed
  if (g_interrupted.load()) out << "castctl: interrupted: stopping" << std::endl;
  if (watcher.EndedRun()) out << "castctl: an output failed: stopping (--keep-going runs on without it)" << std::endl;
  const CallResult stopped = control.Call(broadcast ? L"StopBroadcast" : L"StopPreview", nullptr);
  PumpPending();
  if (FAILED(stopped.hr)) PrintFailure(out, broadcast ? "StopBroadcast" : "StopPreview", stopped);
  return SUCCEEDED(stopped.hr) && !timed.failed && (options.keepGoing || !watcher.OutputLost());
}

}  // namespace

void InterruptRun() {
  g_interrupted.store(true);
  if (HWND window = g_runWindow.load()) PostMessageW(window, kEndRunMessage, 0, 0);
}

int RunSession(const Options& options, std::ostream& out) {
  g_interrupted.store(false);
  const std::string module = options.module.empty() ? DefaultModulePath() : options.module;
  ControlClient control;
  const HRESULT created = control.Create(module);
  if (FAILED(created)) {
    out << "error " << Hex(created) << " creating the control" << (module.empty() ? std::string() : " from " + module)
        << std::endl;
    return 1;
  }
  CComPtr<EventPrinter> printer;
  printer.Attach(new EventPrinter(out, [] { PostQuitMessage(0); }));
  printer->AddRef();
  CComPtr<RunWatcher> watcher;
  watcher.Attach(new RunWatcher(options.keepGoing, [] { PostQuitMessage(0); }));
  watcher->AddRef();
  control.Advise(static_cast<IRTMPActiveXEvents*>(printer.p));
  control.Advise(static_cast<IRTMPActiveXEvents*>(watcher.p));

  bool clean = RunSteps(control, options, out);
  PumpPending();  // the events the steps raised (warnings)
  if (clean && options.run != Options::Run::kNone) clean = RunAndStop(control, options, *printer, *watcher, out);
  if (!clean) PrintLastError(out, control);
  control.Release();
  return clean ? 0 : 1;
}

}  // namespace castctl
