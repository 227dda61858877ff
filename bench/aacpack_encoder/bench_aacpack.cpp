// CPU time per second of audio of the AAC encoder stand-in in a filter graph
// against ffmpeg's own AAC encoder at the same rate, channels and bit rate,
// in the same run: a 1 kHz tone (44100 Hz stereo, 128 kbit/s) pushed through
// test source -> aacpack -> null renderer as fast as it goes, against
// `ffmpeg -f lavfi -i sine -c:a aac`. Both sides make their tone and convert
// 16-bit samples to the encoder's float planes. Several rounds, alternating;
// medians give the ratio.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/cpu_time.h"
#include "com/cocreate.h"
#include "com/comptr.h"
#include "core/plugins/encoders/support/audio_graph.h"
#include "core/plugins/encoders/videoencoder/codec_options.h"
#include "dshow/filters/platform_filters.h"
#include "strmbase/evcode.h"
#include "support/audio_compare.h"
#include "support/temp_dir.h"

namespace {

using benchsupport::CpuSeconds;
using benchsupport::Median;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 60;
constexpr int kRounds = 5;
constexpr int kBitrateIndex128 = 6;
constexpr CLSID CLSID_AacEncoder = com::GuidLiteral("{0296CC21-B78D-416D-846C-45E26CA46A4A}");

CComPtr<IBaseFilter> CreateAacpack() {
  CComPtr<IBaseFilter> filter = videotest::FilterFromModule(L"" ORVA_BUILD_LIB_DIR "/aacpack.ax", CLSID_AacEncoder);
  CComPtr<IOrvaCodecOpts> options;
  if (!filter || FAILED(filter->QueryInterface(IID_IOrvaCodecOpts, reinterpret_cast<void**>(&options)))) return nullptr;
  int record[6] = {};
  options->GetDefaultOptions(record, kCodecOptionsVersion);
  record[0] = kBitrateIndex128;
  record[1] = 4;  // 44100 Hz
  record[2] = 2;  // channels kept
  options->SetOptions(record, kCodecOptionsVersion);
  return filter;
}

// CPU seconds of the graph: the tone's blocks through aacpack into the null renderer.
double RunGraph() {
  CComPtr<IGraphBuilder> graph;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  CComPtr<IBaseFilter> encoder = CreateAacpack();
  CComPtr<IBaseFilter> renderer;
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&renderer));
  if (!graph || !encoder || !renderer) return 0;
  const double before = CpuSeconds(RUSAGE_SELF);
  // The source's tone is made inside the measurement, as ffmpeg's is.
  const CMediaType type = audiotest::PcmType(kRate, kChannels);
  auto* source = new videotest::FrameSource(
      type, audiotest::PcmBlocks(orvatest::ToneSamples(kRate, kChannels, kSeconds * kRate), kRate, kChannels, 1024));
  CComPtr<IBaseFilter> sourceRef(source);
  graph->AddFilter(sourceRef, L"source");
  graph->AddFilter(encoder, L"encoder");
  graph->AddFilter(renderer, L"renderer");
  graph->ConnectDirect(source->Output(), videotest::FreePin(encoder, PINDIR_INPUT), &type);
  graph->Connect(videotest::FreePin(encoder, PINDIR_OUTPUT), videotest::FreePin(renderer, PINDIR_INPUT));
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  control->Run();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (code != EC_COMPLETE && code != EC_ERRORABORT && std::chrono::steady_clock::now() < deadline) {
    if (events->GetEvent(&code, &p1, &p2, 100) == S_OK) events->FreeEventParams(code, p1, p2);
  }
  control->Stop();
  return code == EC_COMPLETE ? CpuSeconds(RUSAGE_SELF) - before : 0;
}

double RunFfmpeg() {
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=" + std::to_string(kRate) +
      ":duration=" + std::to_string(kSeconds) + " -ac 2 -c:a aac -b:a 128k -f null -";
  if (orvatest::RunCommand(command) != 0) return 0;
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::vector<double> ours, theirs;
  for (int round = 0; round < kRounds; ++round) {
    ours.push_back(RunGraph() / kSeconds);
    theirs.push_back(RunFfmpeg() / kSeconds);
    if (ours.back() <= 0 || theirs.back() <= 0) {
      std::fprintf(stderr, "bench_aacpack: a run failed\n");
      return 1;
    }
  }
  std::printf(
      "aacpack: AAC LC, %d Hz stereo, 128 kbit/s, %d s of a 1 kHz tone, median of %d rounds\n"
      "  aacpack graph:  %6.2f ms CPU per second of audio\n  ffmpeg aac:     %6.2f ms CPU per second of audio\n"
      "  ratio graph / ffmpeg: %.3f (target: at most 1.05)\n",
      kRate, kSeconds, kRounds, Median(ours) * 1000, Median(theirs) * 1000, Median(ours) / Median(theirs));
  CoUninitialize();
  return 0;
}
