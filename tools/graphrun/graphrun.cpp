// graphrun: builds a media graph from its command line and runs it, a stand-in
// for a graph editor (usage in command_line.h). Every graph event is printed
// as one line, "event CODE NAME PARAM1 PARAM2"; the writers' status and
// statistics events show what they point to instead (writer_events.h). Exit status: 0 on EC_COMPLETE,
// when --seconds ran out or on SIGINT/SIGTERM (Ctrl-C stops the graph, so the
// writers finish their files; a second one ends graphrun at once), 1 when the graph cannot be built or run or stops
// on an error (the HRESULT is printed), 2 for a wrong command line. When the
// sink is the null renderer, what each of its pins received is printed at the end.
// With --pages the main thread is the UI thread and shows the property frame
// while a second thread waits for the graph's events; the run goes on after
// the frame closed, and its end closes a frame still open.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/errorinfo.h"
#include "command_line.h"
#include "console/interrupts.h"
#include "dshow/filters/platform_filters.h"
#include "dshow/graph_topology.h"
#include "event_names.h"
#include "graph_setup.h"
#include "property_frame.h"
#include "strmbase/evcode.h"
#include "strmbase/mtype.h"
#include "ui_wx/wx_ui.h"
#include "winbase/text.h"
#include "writer_events.h"

namespace graphrun {
namespace {

using Clock = std::chrono::steady_clock;

// An interrupt is noticed at the next look, at least this often.
constexpr std::int64_t kInterruptCheckMs = 100;

// How long to wait for the next event: until the deadline, at most until the
// next look for an interrupt.
LONG EventWaitMs(std::optional<Clock::time_point> deadline) {
  if (!deadline) return static_cast<LONG>(kInterruptCheckMs);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return static_cast<LONG>(std::clamp<std::int64_t>(left, 0, kInterruptCheckMs));
}

// An event parameter: 32-bit values (HRESULTs, codes) as such, pointers in full.
std::string ParamText(LONG_PTR value) {
  char text[24];
  if (value >= INT32_MIN && value <= INT32_MAX) {
    std::snprintf(text, sizeof text, "0x%X", static_cast<std::uint32_t>(value));
  } else {
    std::snprintf(text, sizeof text, "0x%" PRIXPTR, static_cast<std::uintptr_t>(value));
  }
  return text;
}

// A failure, with the reason the failed call gave when it gave one.
int Fail(const std::string& what, HRESULT hr) {
  const std::string reason = winbase::ToNarrow(com::TakeErrorDescription());
  std::printf("graphrun: %s: hr=0x%08X%s\n", what.c_str(), static_cast<unsigned>(hr),
              reason.empty() ? "" : (" (" + reason + ")").c_str());
  return 1;
}

// Prints an event and frees its parameters. 0 when the graph completed, 1
// when it failed, -1 while it runs on.
int HandleEvent(IMediaEvent* events, LONG code, LONG_PTR param1, LONG_PTR param2) {
  const std::optional<std::string> writerEvent = DescribeWriterEvent(code, param1, param2);
  const std::string params = writerEvent ? *writerEvent : ParamText(param1) + " " + ParamText(param2);
  std::printf("event 0x%X %s %s\n", static_cast<unsigned>(code), EventName(code).c_str(), params.c_str());
  events->FreeEventParams(code, param1, param2);
  const auto result = static_cast<HRESULT>(param1);
  if (code == EC_COMPLETE) return FAILED(result) ? Fail("the graph completed with an error", result) : 0;
  if (code == EC_ERRORABORT) return Fail("the graph stopped on an error", result);
  return -1;
}

// Prints the events until the graph completes or aborts, or the time runs out.
// It sleeps in the event queue between events.
int WaitForEnd(IMediaEvent* events, const Options& options) {
  std::optional<Clock::time_point> deadline;
  if (options.seconds) {
    const std::chrono::duration<double> seconds(*options.seconds);
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
  }
  for (;;) {
    if (deadline && Clock::now() >= *deadline) {
      std::printf("graphrun: stopping after %g seconds\n", *options.seconds);
      return 0;
    }
    if (console::Interrupted()) {
      std::printf("graphrun: interrupted: stopping\n");
      return 0;
    }
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    const HRESULT hr = events->GetEvent(&code, &param1, &param2, EventWaitMs(deadline));
    if (hr == E_ABORT) continue;
    if (FAILED(hr)) return Fail("cannot read the graph's events", hr);
    const int result = HandleEvent(events, code, param1, param2);
    if (result >= 0) return result;
  }
}

// Prints what the stopped graph still queued: 1 when it tells of a failure.
// A source that fails ends its stream before it reports the error, so the
// renderers may have completed first.
int DrainEvents(IMediaEvent* events) {
  int result = 0;
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
    if (HandleEvent(events, code, param1, param2) == 1) result = 1;
  }
  return result;
}

const char* KindOf(const AM_MEDIA_TYPE& type) {
  if (type.majortype == MEDIATYPE_Video) return "video";
  if (type.majortype == MEDIATYPE_Audio) return "audio";
  return "other";
}

// One line per connected input pin that counts what it received (the null renderer's).
void PrintSinkStatistics(IBaseFilter* sink) {
  for (const CComPtr<IPin>& pin : dshow::PinsOf(sink, PINDIR_INPUT)) {
    CComPtr<IRendererPinStatistics> statistics;
    if (FAILED(pin->QueryInterface(IID_IRendererPinStatistics, reinterpret_cast<void**>(&statistics)))) continue;
    AM_MEDIA_TYPE type{};
    if (FAILED(pin->ConnectionMediaType(&type))) continue;
    LONGLONG samples = 0;
    LONGLONG bytes = 0;
    BOOL ended = FALSE;
    statistics->GetStatistics(&samples, &bytes, &ended);
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    std::printf("pin \"%s\" %s samples=%lld bytes=%lld eos=%d\n", winbase::ToNarrow(info.achName).c_str(), KindOf(type),
                static_cast<long long>(samples), static_cast<long long>(bytes), ended ? 1 : 0);
    FreeMediaType(type);
  }
}

// Waits for the end of the run while the main thread shows the property
// frame; the end of the run closes the frame.
int WaitWithPages(IMediaEvent* events, const Options& options, IBaseFilter* paged) {
  std::atomic<bool> frameClosed{false};
  int result = 0;
  std::thread waiter([&] {
    result = WaitForEnd(events, options);
    // The frame may still be on its way up: ask until it went.
    while (!frameClosed.load()) {
      CloseFilterPages();
      std::this_thread::sleep_for(std::chrono::milliseconds(kInterruptCheckMs));
    }
  });
  ShowFilterPages(paged);
  frameClosed = true;
  waiter.join();
  return result;
}

int RunGraph(const Options& options) {
  std::string failure;
  if (options.pages) {
    const HRESULT hr = RegisterModules(options, &failure);
    if (FAILED(hr)) return Fail(failure, hr);
  }
  CComPtr<IGraphBuilder> graph;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph));
  if (FAILED(hr)) return Fail("cannot create the filter graph", hr);
  CComPtr<IBaseFilter> sink;
  SetErrorInfo(0, nullptr);  // what Fail reports must come from the call that failed
  hr = BuildGraph(graph, options, sink, &failure);
  if (FAILED(hr)) return Fail(failure, hr);

  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  if (FAILED(hr)) return Fail("the filter graph lacks its control interfaces", hr);
  CComPtr<IBaseFilter> paged;
  if (options.pages) paged = FindFilter(graph, *PagesFilter(options));
  if (paged && options.pagesBeforeRun) ShowFilterPages(paged);
  SetErrorInfo(0, nullptr);
  hr = control->Run();
  if (FAILED(hr)) {
    control->Stop();
    return Fail("cannot run the graph", hr);
  }
  std::printf("graphrun: running\n");
  int result = paged && !options.pagesBeforeRun ? WaitWithPages(events, options, paged) : WaitForEnd(events, options);
  // Stopped, no filter raises events any more: the queue holds all they said.
  control->Stop();
  if (DrainEvents(events) != 0) result = 1;
  PrintSinkStatistics(sink);
  return result;
}

}  // namespace
}  // namespace graphrun

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string error;
  const auto options = graphrun::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "graphrun: %s\n%s\n", error.c_str(), graphrun::kUsage);
    return 2;
  }
  console::WatchInterrupts();
  // Pages on a screen when there is one; without, the frame's headless policy answers.
  const bool native = options->pages && ui_wx::DisplayAvailable();
  if (native && !ui_wx::Start("graphrun")) return 1;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const int result = graphrun::RunGraph(*options);
  CoUninitialize();
  if (native) ui_wx::Stop();
  return result;
}
