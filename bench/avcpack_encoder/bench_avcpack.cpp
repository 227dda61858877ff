// CPU time per frame of the H.264 encoder stand-in in a filter graph against
// ffmpeg's libx264 with the same preset, rate and structure, in the same run:
//  1. as asked: the synthetic camera (720p30, live) -> avcpack -> null
//     renderer, against `ffmpeg -f lavfi -i testsrc2 -c:v libx264`;
//  2. the same pictures on both sides: testsrc2 frames pushed through
//     avcpack, against ffmpeg encoding those frames from a raw file. The
//     ratio is what the graph, the chain and the wrapper cost.
// The first compares different pictures (the camera draws and encodes its
// bars, ffmpeg generates and encodes testsrc2); the second compares like
// with like, so it is the one that tells what the graph costs.
// Each comparison runs several rounds, alternating; medians give the ratios.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/cpu_time.h"
#include "bench/support/null_renderer_graph.h"
#include "com/classfactory.h"
#include "com/cocreate.h"
#include "com/comptr.h"
#include "com/moniker.h"
#include "com/property_bag.h"
#include "core/plugins/decoders/support/video_test_filters.h"
#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "dshow/filters/platform_filters.h"
#include "strmbase/capture_interfaces.h"
#include "strmbase/evcode.h"
#include "support/temp_dir.h"
#include "winbase/module.h"

namespace {

using benchsupport::CpuSeconds;
using benchsupport::Median;
using videotest::FilterFromModule;
using videotest::FreePin;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// In 100 ns units: 10,000,000 / 30 is 333333.3, cut to 333333. The timestamps, the camera's format
// and the length of the live run are all derived from it.
constexpr REFERENCE_TIME kInterval = 333333;
// Feeds the encoder's record and the printed heading only; the ffmpeg options in kX264 spell out
// 2500k themselves, so a new rate has to be entered in both places.
constexpr int kKbps = 2500;
constexpr int kFrames = 300;  // 10 seconds
constexpr int kRounds = 3;
constexpr CLSID CLSID_H264Encoder = com::GuidLiteral("{A88889A8-3C2A-4A32-8EAA-755D491D02A0}");
// The engine's record for the desktop program's settings maps to these x264 options.
const std::string kX264 =
    "-c:v libx264 -preset faster -profile:v main -level 3.1 -b:v 2500k -maxrate 2500k "
    "-bufsize 2500k -g 50 -bf 0 -refs 2 -aq-mode 0";

// Has to ask for the same encode as kX264, or the ratio compares different work: level 31 is
// -level 3.1, profile 77 is Main, and bitrate, adaptiveQuant, refFrames and iDistance pair with
// -b:v, -aq-mode, -refs and -g.
CComPtr<IBaseFilter> CreateAvcpack() {
  CComPtr<IBaseFilter> filter = FilterFromModule(L"" ORVA_BUILD_LIB_DIR "/avcpack.ax", CLSID_H264Encoder);
  if (!filter) return nullptr;
  CComPtr<IOrvaCodecOpts> options;
  filter->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options));
  H264CodecOptions record{};
  record.level = 31;
  record.profile = 77;
  // The call receives a record that already holds level and profile; the fields below are assigned
  // after it so that the defaults cannot overwrite them.
  options->GetDefaultOptions(&record, kCodecOptionsVersion);
  record.common.bitrate = kKbps;
  record.adaptiveQuant = 0;
  record.rateControlMode = 1;
  record.quality = 3;
  record.refFrames = 2;
  record.iDistance = 50;
  options->SetOptions(&record, kCodecOptionsVersion);
  return filter;
}

// Returns the first video input device with the matching name that also accepts the 720p30 I420
// format, or null when there is none, which ends the benchmark.
CComPtr<IBaseFilter> Camera() {
  CComPtr<ICreateDevEnum> devices;
  CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                   reinterpret_cast<void**>(&devices));
  CComPtr<IEnumMoniker> monikers;
  // Compared with S_OK because an empty category gives S_FALSE, a success code that comes without
  // an enumerator.
  if (!devices || devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return nullptr;
  for (IMoniker* moniker = nullptr; monikers->Next(1, &moniker, nullptr) == S_OK;) {
    CComPtr<IMoniker> held;
    // Attach takes over the reference that Next handed out without adding one, so each way out of
    // the loop body releases the moniker exactly once.
    held.Attach(moniker);
    CComPtr<IPropertyBag> bag;
    CComVariant name;
    // The order matters: the bag is used only after a successful bind, and bstrVal is read only
    // once vt says that the variant holds a string.
    if (FAILED(held->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
        FAILED(bag->Read(L"FriendlyName", &name, nullptr)) || name.vt != VT_BSTR ||
        std::wstring(name.bstrVal) != L"Test Pattern") {
      continue;
    }
    CComPtr<IBaseFilter> filter;
    held->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    CComPtr<IAMStreamConfig> config;
    FreePin(filter, PINDIR_OUTPUT)->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
    CMediaType type = videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight, false, kInterval);
    if (config && SUCCEEDED(config->SetFormat(&type))) return filter;
  }
  return nullptr;
}

// A run that could not start leaves both values at zero, and PerFrame then gives 0 instead of
// dividing by zero. Otherwise 1.5 s over 300 frames gives 0.005 s, reported as 5 ms.
struct Measured {
  double cpuSeconds = 0;
  LONGLONG frames = 0;
  double PerFrame() const { return frames > 0 ? cpuSeconds / frames : 0; }
};

// source -> avcpack -> null renderer; `live` runs for the source's length in real time.
Measured RunGraph(IBaseFilter* source, IPin* output, const AM_MEDIA_TYPE* type, bool live) {
  CComPtr<IGraphBuilder> graph;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  CComPtr<IBaseFilter> encoder = CreateAvcpack();
  CComPtr<IBaseFilter> renderer;
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&renderer));
  Measured measured;
  if (!graph || !encoder || !renderer) return measured;
  // The filters have to be in the graph before their pins can be connected through it.
  graph->AddFilter(source, L"source");
  graph->AddFilter(encoder, L"encoder");
  graph->AddFilter(renderer, L"renderer");
  // The camera run passes a null type and leaves the pins to agree on one; the memory source
  // passes its exact type.
  graph->ConnectDirect(output, FreePin(encoder, PINDIR_INPUT), type);
  graph->Connect(FreePin(encoder, PINDIR_OUTPUT), FreePin(renderer, PINDIR_INPUT));
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  // Read after the graph is built and connected, so that set-up is not counted. RUSAGE_SELF covers
  // all threads of the process, hence the streaming and encoding threads too.
  const double before = CpuSeconds(RUSAGE_SELF);
  control->Run();
  if (live) {
    // The live run is ended by time, not by an event: 300 * 333333 / 10000 = 9999 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrames * kInterval / 10000));
  } else {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (code != EC_COMPLETE && code != EC_ERRORABORT && std::chrono::steady_clock::now() < deadline) {
      // Waits at most 100 ms per call, so the deadline is checked regularly even when no event
      // arrives. Parameters of events that do not end the loop are freed as well.
      if (events->GetEvent(&code, &p1, &p2, 100) == S_OK) events->FreeEventParams(code, p1, p2);
    }
  }
  // Stopping comes before both readings, so the work done while stopping is counted and the frame
  // count is taken from a graph told to stop. The real count is needed because a live run has no
  // fixed number of frames.
  control->Stop();
  measured.cpuSeconds = CpuSeconds(RUSAGE_SELF) - before;
  measured.frames = benchsupport::RenderedSamples(renderer);
  return measured;
}

// RUSAGE_CHILDREN covers only child processes that have ended and been waited for, so the
// difference isolates this command from earlier ones. It includes ffmpeg's start-up. Frames are
// not counted but taken as kFrames, so `input` has to yield exactly that many. It precedes the
// encoder options because ffmpeg applies options to the file that follows them.
Measured RunFfmpeg(const std::string& input) {
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  const std::string command = "ffmpeg -nostdin -v error -y " + input + " " + kX264 + " -f null -";
  Measured measured;
  if (orvatest::RunCommand(command) != 0) return measured;
  measured.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - before;
  measured.frames = kFrames;
  return measured;
}

// Stops at the first incomplete picture, so a missing or short file yields fewer than kFrames
// entries, which main checks.
std::vector<videotest::Frame> ReadFrames(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<videotest::Frame> frames;
  for (int i = 0; i < kFrames; ++i) {
    videotest::Frame frame;
    // I420 has a full-size luma plane and two quarter-size chroma planes: 1280 * 720 * 3 / 2 =
    // 1,382,400 bytes.
    frame.bytes.resize(kWidth * kHeight * 3 / 2);
    if (!in.read(reinterpret_cast<char*>(frame.bytes.data()), frame.bytes.size())) break;
    // Frames adjoin without gaps: frame 2 runs from 666666 to 999999.
    frame.start = i * kInterval;
    frame.stop = frame.start + kInterval;
    frames.push_back(std::move(frame));
  }
  return frames;
}

// Divides the median of one side by the median of the other; it does not take the median of
// per-round ratios.
void Report(const char* title, const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double ratio = Median(ours) / Median(theirs);
  std::printf(
      "%s\n  avcpack graph: %6.2f ms CPU per frame\n  ffmpeg libx264: %6.2f ms CPU per frame\n"
      "  ratio graph / ffmpeg: %.2f (target: at most 1.05)\n",
      title, Median(ours) * 1000, Median(theirs) * 1000, ratio);
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  orvatest::TempDir dir("avcpackbench");
  const std::string raw = (dir / "testsrc2.yuv").string();
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  orvatest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
                       std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo '" + raw + "'");
  const std::vector<videotest::Frame> frames = ReadFrames(raw);
  // Also catches a failed ffmpeg command above, whose result is not looked at.
  if (frames.size() != kFrames) {
    std::fprintf(stderr, "bench_avcpack: ffmpeg could not make the frames\n");
    return 1;
  }
  const CMediaType type = videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight, false, kInterval);

  std::vector<double> cameraOurs, cameraTheirs, framesOurs, framesTheirs;
  for (int round = 0; round < kRounds; ++round) {
    CComPtr<IBaseFilter> camera = Camera();
    if (!camera) {
      std::fprintf(stderr, "bench_avcpack: no synthetic camera\n");
      return 1;
    }
    cameraOurs.push_back(RunGraph(camera, FreePin(camera, PINDIR_OUTPUT), nullptr, true).PerFrame());
    cameraTheirs.push_back(
        RunFfmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " + std::to_string(kFrames)).PerFrame());

    // The raw pointer is kept for Output(), while sourceRef holds the reference that keeps the
    // source alive through the run. Each round gets a new source that starts at the first frame.
    auto* source = new videotest::FrameSource(type, frames);
    CComPtr<IBaseFilter> sourceRef(source);
    framesOurs.push_back(RunGraph(sourceRef, source->Output(), &type, false).PerFrame());
    // Raw video has no header, so pixel format, size and rate must be given before -i and must
    // match how the file was written.
    framesTheirs.push_back(RunFfmpeg("-f rawvideo -pix_fmt yuv420p -s " + size + " -r 30 -i '" + raw + "'").PerFrame());
  }
  std::printf("avcpack: 720p30 H.264, preset faster, %d kbit/s constant rate, %d frames, median of %d rounds\n", kKbps,
              kFrames, kRounds);
  Report("1. synthetic camera -> avcpack against ffmpeg -f lavfi -i testsrc2 -c:v libx264:", cameraOurs, cameraTheirs);
  Report("2. the same testsrc2 frames through avcpack and through ffmpeg:", framesOurs, framesTheirs);
  // The camera and source pointers belong to the loop body, so they are released before COM is
  // shut down.
  CoUninitialize();
  // The ratios do not affect the exit code: missing the target is visible only in the printed
  // report.
  return 0;
}
