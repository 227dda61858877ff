// CPU time per frame of a live capture graph: two test-pattern sources at
// 60 frames/s, one through a Smart Tee (capture to a sample grabber and a
// null renderer, preview to a null renderer), the other through an Infinite
// Pin Tee (two grabbers with null renderers and a null renderer), against the
// bare work in the same run: the same frames drawn and the preview copied in
// a plain loop. Prints both and the ratio graph / bare work for 640x480 YUY2
// and for 160x120, where little pixel work is left and what lies beyond 1 is
// mostly what the graph's threads, waits and locks cost.
//
// Threads: the graph's streaming threads call the frame counters; the main
// thread waits for them on an event.
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "capture/test_pattern.h"
#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/moniker.h"
#include "com/property_bag.h"
#include "strmbase/interfaces.h"
#include "video/video_format.h"
#include "winbase/waitable.h"

namespace {

constexpr REFERENCE_TIME kInterval = 166666;  // 60 frames/s
const video::FrameFormat kFormats[] = {{MEDIASUBTYPE_YUY2, 640, 480, false, kInterval},
                                       {MEDIASUBTYPE_YUY2, 160, 120, false, kInterval}};
constexpr int kDefaultSeconds = 10;
constexpr DWORD kWaitLimitMs = 120'000;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Counts the frames a grabber passes; signals once `target` have passed.
class FrameCounter final : public ISampleGrabberCB {
 public:
  explicit FrameCounter(long target) : target_(target), reached_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~FrameCounter() { CloseHandle(reached_); }
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid != IID_ISampleGrabberCB && iid != IID_IUnknown) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SampleCB(double, IMediaSample*) override {
    if (++frames_ == target_) SetEvent(reached_);
    return S_OK;
  }
  HRESULT BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  HANDLE Reached() const { return reached_; }
  long Frames() const { return frames_; }

 private:
  const long target_;
  HANDLE reached_;
  std::atomic<long> frames_{0};
};

template <class T>
CComPtr<T> Create(REFCLSID clsid) {
  CComPtr<T> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, com::IidOf<T>(), reinterpret_cast<void**>(&object));
  return object;
}

std::wstring FriendlyName(IMoniker* moniker) {
  CComPtr<IPropertyBag> bag;
  CComVariant name;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
      FAILED(bag->Read(L"FriendlyName", &name, nullptr)) || name.vt != VT_BSTR) {
    return {};
  }
  return name.bstrVal;
}

// A new capture filter of the test pattern device.
CComPtr<IBaseFilter> TestPatternSource() {
  auto devices = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
  CComPtr<IEnumMoniker> monikers;
  if (!devices || devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return {};
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IMoniker> held;
    held.Attach(moniker);
    if (FriendlyName(held) != L"Test Pattern") continue;
    CComPtr<IBaseFilter> filter;
    held->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    return filter;
  }
  return {};
}

// The first pin that `wanted` picks.
template <class Wanted>
CComPtr<IPin> FindPin(IBaseFilter* filter, Wanted wanted) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return {};
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    held.Attach(pin);
    if (wanted(held.p)) return held;
  }
  return {};
}

CComPtr<IPin> PinNamed(IBaseFilter* filter, const wchar_t* name) {
  return FindPin(filter, [name](IPin* pin) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter) info.pFilter->Release();
    return std::wcscmp(info.achName, name) == 0;
  });
}

CComPtr<IPin> FreeInput(IBaseFilter* filter) {
  return FindPin(filter, [](IPin* pin) {
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    CComPtr<IPin> peer;
    pin->QueryDirection(&direction);
    return direction == PINDIR_INPUT && pin->ConnectedTo(&peer) != S_OK;
  });
}

class CaptureGraph {
 public:
  explicit CaptureGraph(const video::FrameFormat& format) : format_(format) {}
  bool Build(FrameCounter* smartTeeCapture, FrameCounter* infTeeFirst, FrameCounter* infTeeSecond) {
    graph_ = Create<IGraphBuilder>(CLSID_FilterGraph);
    if (!graph_) return false;
    const CComPtr<IBaseFilter> first = AddSource(L"First camera");
    const CComPtr<IBaseFilter> second = AddSource(L"Second camera");
    const CComPtr<IBaseFilter> smartTee = Add(CLSID_SmartTee, L"Smart Tee");
    const CComPtr<IBaseFilter> infTee = Add(CLSID_InfTee, L"Infinite Pin Tee");
    return first && second && smartTee && infTee && Join(PinNamed(first, L"Capture"), smartTee) &&
           Join(PinNamed(second, L"Capture"), infTee) &&
           GrabAndRender(PinNamed(smartTee, L"Capture"), smartTeeCapture) && Render(PinNamed(smartTee, L"Preview")) &&
           GrabAndRender(PinNamed(infTee, L"Output1"), infTeeFirst) &&
           GrabAndRender(PinNamed(infTee, L"Output2"), infTeeSecond) && Render(PinNamed(infTee, L"Output3"));
  }

  HRESULT Run() { return Control()->Run(); }
  HRESULT Stop() { return Control()->Stop(); }

 private:
  CComPtr<IBaseFilter> Add(REFCLSID clsid, const wchar_t* name) {
    auto filter = Create<IBaseFilter>(clsid);
    if (!filter || FAILED(graph_->AddFilter(filter, name))) return {};
    return filter;
  }

  CComPtr<IBaseFilter> AddSource(const wchar_t* name) {
    CComPtr<IBaseFilter> source = TestPatternSource();
    CComQIPtr<IAMStreamConfig> config(PinNamed(source, L"Capture").p);
    CMediaType format = video::VideoMediaType(format_);
    if (!config || FAILED(config->SetFormat(&format)) || FAILED(graph_->AddFilter(source, name))) return {};
    return source;
  }

  bool Join(IPin* output, IBaseFilter* downstream) {
    return output && SUCCEEDED(graph_->ConnectDirect(output, PinNamed(downstream, L"Input"), nullptr));
  }

  bool Render(IPin* output) {
    const CComPtr<IBaseFilter> renderer = Add(CLSID_NullRenderer, L"Null Renderer");
    return renderer && output && SUCCEEDED(graph_->Connect(output, FreeInput(renderer)));
  }

  bool GrabAndRender(IPin* output, FrameCounter* counter) {
    const CComPtr<IBaseFilter> grabber = Add(CLSID_SampleGrabber, L"Sample Grabber");
    CComQIPtr<ISampleGrabber> settings(grabber.p);
    return settings && SUCCEEDED(settings->SetCallback(counter, 0)) && Join(output, grabber) &&
           Render(PinNamed(grabber, L"Output"));
  }

  CComQIPtr<IMediaControl> Control() { return CComQIPtr<IMediaControl>(graph_.p); }

  const video::FrameFormat format_;
  CComPtr<IGraphBuilder> graph_;
};

struct Measured {
  double cpuSeconds = 0;
  long frames = 0;  // frames the two sources delivered
};

// Runs the graph until both sources have delivered `framesPerSource`.
bool MeasureGraph(const video::FrameFormat& format, long framesPerSource, Measured* measured) {
  FrameCounter smartTeeCapture(framesPerSource);
  FrameCounter infTeeFirst(framesPerSource);
  FrameCounter infTeeSecond(framesPerSource);
  CaptureGraph graph(format);
  if (!graph.Build(&smartTeeCapture, &infTeeFirst, &infTeeSecond)) return false;
  const double start = ProcessCpuSeconds();
  if (FAILED(graph.Run())) return false;
  const HANDLE both[] = {smartTeeCapture.Reached(), infTeeFirst.Reached()};
  const bool reached = WaitForMultipleObjects(2, both, TRUE, kWaitLimitMs) == WAIT_OBJECT_0;
  graph.Stop();
  measured->cpuSeconds = ProcessCpuSeconds() - start;
  measured->frames = smartTeeCapture.Frames() + infTeeFirst.Frames();
  return reached;
}

// The bare work of the same frames: each source's frame drawn, the preview copied.
Measured MeasureBareWork(const video::FrameFormat& format, long framesPerSource) {
  capture::TestPattern first;
  capture::TestPattern second;
  first.Setup(format);
  second.Setup(format);
  std::vector<BYTE> frame(video::ImageSize(format.subtype, format.width, format.height));
  std::vector<BYTE> preview(frame.size());
  const double start = ProcessCpuSeconds();
  for (long n = 0; n < framesPerSource; ++n) {
    first.Render(n, frame.data());
    std::memcpy(preview.data(), frame.data(), frame.size());
    second.Render(n, frame.data());
  }
  return Measured{ProcessCpuSeconds() - start, 2 * framesPerSource};
}

// Measures one format and prints its line; false when the graph failed.
bool Compare(const video::FrameFormat& format, long framesPerSource) {
  Measured graph;
  if (!MeasureGraph(format, framesPerSource, &graph)) {
    std::printf("capture_graph: %dx%d: the graph did not deliver %ld frames per source\n", format.width, format.height,
                framesPerSource);
    return false;
  }
  const Measured bare = MeasureBareWork(format, framesPerSource);
  const double graphPerFrame = graph.cpuSeconds / static_cast<double>(graph.frames) * 1e6;
  const double barePerFrame = bare.cpuSeconds / static_cast<double>(bare.frames) * 1e6;
  std::printf(
      "capture_graph: %dx%d YUY2, 2 x %ld frames: graph %.1f us, bare work %.1f us CPU per frame, "
      "ratio %.3f\n",
      format.width, format.height, framesPerSource, graphPerFrame, barePerFrame, graphPerFrame / barePerFrame);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : kDefaultSeconds;
  const long framesPerSource = seconds * (10'000'000 / kInterval);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  bool measured = true;
  for (const video::FrameFormat& format : kFormats) measured = Compare(format, framesPerSource) && measured;
  CoUninitialize();
  return measured ? 0 : 1;
}
