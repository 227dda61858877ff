// The video mixer against libavfilter in one run: two I420 testsrc2 inputs
// composed into I420 as picture in picture (the second input as a
// fifth-size inset near the bottom right corner) at 1280x720 and
// 1920x1080. Ours: the mixer in a graph of two push sources and a counting
// renderer, the CPU time of a whole run (start, frames, stop) after a
// warm-up run; the sources hand the same frame over again without copying
// it, as the peer's buffer sources are given their frames by reference. The
// peer: buffer sources -> scale (area) -> overlay -> buffer sink,
// single-threaded, in this process, after the same warm-up. Prints CPU ms
// per output frame, the ratio ours / peer and the share of a 30 fps frame
// interval.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/cpu_time.h"
#include "com/cocreate.h"
#include "com/comptr.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "core/plugins/processing/framemix2/video_composer.h"
#include "mediakit/cpu_type.h"
#include "push_source.h"
#include "strmbase/inputpin.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"
#include "video/video_format.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

namespace {

constexpr int kFrames = 150;
// Buffers per input on both sides: our sources' allocators hold this many
// samples, and the peer's inputs come from as many frames in turn, so both
// read each input picture from the same number of places in memory.
constexpr int kBuffersPerInput = 4;
// Both sides compose this many frames before the timed ones, so neither is
// charged for first touching its buffers: each source buffer then holds its
// frame, as the peer's input frames do, and both sides' output buffers exist.
constexpr int kWarmUpFrames = kBuffersPerInput;
// Each side's figure is the median of this many runs, taken in turn (the
// machine may be loaded).
constexpr int kRounds = 5;
constexpr LONGLONG kInterval = 333333;
constexpr double kIntervalMs = 1000.0 / 30;

// A renderer that takes one type and counts the samples it receives. The
// waiting thread is woken once, at the last frame: the peer's loop has no
// such waiter, so a wake per frame would be charged to ours alone.
class CountingRenderer : public CBaseFilter {
 public:
  explicit CountingRenderer(const CMediaType& type)
      : CBaseFilter(L"Counting renderer", nullptr, &lock_, GUID_NULL), pin_(this, &lock_, type) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  // Counts from zero up to `count` frames of the next run.
  void Expect(int count) {
    std::lock_guard lock(mutex_);
    received_ = 0;
    expected_ = count;
  }
  void WaitForAll() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return received_ >= expected_; });
  }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(CountingRenderer* filter, CCritSec* lock, const CMediaType& type)
        : CBaseInputPin(L"Counting pin", filter, lock, &result_, L"In"), filter_(filter), type_(type) {}
    HRESULT CheckMediaType(const CMediaType* type) override { return *type == type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT GetMediaType(int position, CMediaType* type) override {
      if (position != 0) return VFW_S_NO_MORE_ITEMS;
      *type = type_;
      return S_OK;
    }
    HRESULT Receive(IMediaSample* sample) override {
      const HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      std::lock_guard lock(filter_->mutex_);
      if (++filter_->received_ == filter_->expected_) filter_->changed_.notify_all();
      return S_OK;
    }

   private:
    HRESULT result_ = S_OK;
    CountingRenderer* filter_;
    CMediaType type_;
  };

  CCritSec lock_;
  Pin pin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int expected_ = 0;
  int received_ = 0;
};

struct Picture {
  int width;
  int height;
  RECT inset;  // of the second input
  std::vector<BYTE> main;
  std::vector<BYTE> second;
};

std::vector<BYTE> Testsrc2(const orvatest::TempDir& dir, int width, int height, const char* name) {
  const auto path = dir / name;
  orvatest::RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                      ":rate=1 -frames:v 1 -f rawvideo -pix_fmt yuv420p " + path.string());
  return orvatest::ReadBytes(path);
}

CMediaType InputType(int width, int height) {
  video::FrameFormat format;
  format.subtype = MEDIASUBTYPE_I420;
  format.width = width;
  format.height = height;
  format.interval = kInterval;
  return video::VideoMediaType(format);
}

// Runs the graph and pushes `count` frames on each source from a thread of
// its own; returns once `renderer` has received every output frame and the
// graph is stopped.
void Run(IMediaControl* control, const std::vector<processingtest::PushSource*>& sources,
         const std::vector<const std::vector<BYTE>*>& frames, CountingRenderer* renderer, int count) {
  renderer->Expect(count);
  control->Run();
  std::vector<std::thread> pushers;
  for (size_t i = 0; i < sources.size(); ++i) {
    pushers.emplace_back([&, i] {
      for (int k = 0; k < count; ++k) sources[i]->PushRepeated(*frames[i], k * kInterval, (k + 1) * kInterval);
    });
  }
  renderer->WaitForAll();
  control->Stop();
  for (std::thread& pusher : pushers) pusher.join();
}

CComPtr<IGraphBuilder> NewGraph() {
  CComPtr<IGraphBuilder> graph;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph));
  return graph;
}

CComPtr<IPin> PinOf(IBaseFilter* filter, int n) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  if (n > 0) pins->Skip(n);
  CComPtr<IPin> pin;
  pins->Next(1, &pin, nullptr);
  return pin;
}

// CPU seconds of the mixer composing every frame pair.
double MixerCost(const Picture& p) {
  const CMediaType input = InputType(p.width, p.height);
  CMediaType output;
  framemix2::BuildOutputType(1, p.width, p.height, kInterval, &output);  // I420
  CComPtr<IGraphBuilder> graph = NewGraph();
  auto* mixer = new CVideoComposer(nullptr);
  CComPtr<IBaseFilter> heldMixer(static_cast<IBaseFilter*>(mixer));
  mixer->SetOutputSize(p.width, p.height);
  graph->AddFilter(mixer, L"Mixer");
  std::vector<CComPtr<IBaseFilter>> held;
  std::vector<processingtest::PushSource*> sources;
  for (int i = 0; i < 2; ++i) {
    auto* source = new processingtest::PushSource(input, static_cast<LONG>(input.GetSampleSize()), kBuffersPerInput);
    held.emplace_back(static_cast<IBaseFilter*>(source));
    graph->AddFilter(source, L"Source");
    graph->ConnectDirect(source->Output(), PinOf(mixer, i + 1), nullptr);
    sources.push_back(source);
  }
  auto* renderer = new CountingRenderer(output);
  held.emplace_back(static_cast<IBaseFilter*>(renderer));
  graph->AddFilter(renderer, L"Renderer");
  graph->ConnectDirect(PinOf(mixer, 0), PinOf(renderer, 0), nullptr);
  const RECT whole{0, 0, p.width, p.height};
  mixer->SetPlacement(0, &whole);
  mixer->SetPlacement(1, &p.inset);
  CComQIPtr<IMediaControl> control(graph.p);
  const std::vector<const std::vector<BYTE>*> frames{&p.main, &p.second};
  Run(control, sources, frames, renderer, kWarmUpFrames);
  const double start = benchsupport::CpuSeconds();
  Run(control, sources, frames, renderer, kFrames);
  return benchsupport::CpuSeconds() - start;
}

AVFrame* FrameOf(const Picture& p, const std::vector<BYTE>& data) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = p.width;
  frame->height = p.height;
  av_frame_get_buffer(frame, 32);
  const uint8_t* planes[4] = {};
  int steps[4] = {};
  av_image_fill_arrays(const_cast<uint8_t**>(planes), steps, data.data(), AV_PIX_FMT_YUV420P, p.width, p.height, 1);
  av_image_copy(frame->data, frame->linesize, planes, steps, AV_PIX_FMT_YUV420P, p.width, p.height);
  return frame;
}

// CPU seconds of libavfilter's scale + overlay over the same frame pairs.
double PeerCost(const Picture& p) {
  AVFilterGraph* graph = avfilter_graph_alloc();
  graph->nb_threads = 1;
  const std::string buffer = "video_size=" + std::to_string(p.width) + "x" + std::to_string(p.height) +
                             ":pix_fmt=yuv420p:time_base=1/30:pixel_aspect=1/1";
  AVFilterContext* main = nullptr;
  AVFilterContext* second = nullptr;
  AVFilterContext* sink = nullptr;
  avfilter_graph_create_filter(&main, avfilter_get_by_name("buffer"), "main", buffer.c_str(), nullptr, graph);
  avfilter_graph_create_filter(&second, avfilter_get_by_name("buffer"), "second", buffer.c_str(), nullptr, graph);
  avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* next = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  outputs->name = av_strdup("main");
  outputs->filter_ctx = main;
  outputs->next = next;
  next->name = av_strdup("second");
  next->filter_ctx = second;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  const std::string description = "[second]scale=" + std::to_string(p.inset.right - p.inset.left) + ":" +
                                  std::to_string(p.inset.bottom - p.inset.top) +
                                  ":flags=area[inset];[main][inset]overlay=" + std::to_string(p.inset.left) + ":" +
                                  std::to_string(p.inset.top) + ":format=yuv420[out]";
  if (avfilter_graph_parse_ptr(graph, description.c_str(), &inputs, &outputs, nullptr) < 0 ||
      avfilter_graph_config(graph, nullptr) < 0) {
    std::fprintf(stderr, "libavfilter graph failed\n");
    std::exit(1);
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  std::vector<AVFrame*> mainFrames;
  std::vector<AVFrame*> secondFrames;
  for (int i = 0; i < kBuffersPerInput; ++i) {
    mainFrames.push_back(FrameOf(p, p.main));
    secondFrames.push_back(FrameOf(p, p.second));
  }
  AVFrame* out = av_frame_alloc();
  const auto compose = [&](int first, int count) {
    for (int k = first; k < first + count; ++k) {
      AVFrame* mainFrame = mainFrames[k % kBuffersPerInput];
      AVFrame* secondFrame = secondFrames[k % kBuffersPerInput];
      mainFrame->pts = secondFrame->pts = k;
      if (av_buffersrc_add_frame_flags(main, mainFrame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
          av_buffersrc_add_frame_flags(second, secondFrame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
        std::exit(1);
      }
      while (av_buffersink_get_frame(sink, out) >= 0) av_frame_unref(out);
    }
  };
  compose(0, kWarmUpFrames);
  const double start = benchsupport::CpuSeconds();
  compose(kWarmUpFrames, kFrames);
  const double spent = benchsupport::CpuSeconds() - start;
  av_frame_free(&out);
  for (AVFrame* frame : mainFrames) av_frame_free(&frame);
  for (AVFrame* frame : secondFrames) av_frame_free(&frame);
  avfilter_graph_free(&graph);
  return spent;
}

}  // namespace

int main() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  mediakit::UseAutomaticCpuType();
  orvatest::TempDir dir("orva-bench-mixer");
  std::printf("Video mixer, picture in picture of two I420 inputs into I420, CPU ms per output frame\n\n");
  std::printf("%-10s %10s %10s %8s %14s\n", "frame", "ours", "peer", "ratio", "of 33.3 ms");
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    // The inset of the engine's picture-in-picture mode: a fifth of the
    // second input, a twentieth of the frame from the bottom right corner.
    const LONG right = 19 * width / 20;
    const LONG bottom = 19 * height / 20;
    Picture p{width,
              height,
              {right - width / 5, bottom - height / 5, right, bottom},
              Testsrc2(dir, width, height, "main.yuv"),
              Testsrc2(dir, width, height, "second.yuv")};
    std::vector<double> ours;
    std::vector<double> peer;
    for (int round = 0; round < kRounds; ++round) {
      ours.push_back(MixerCost(p) * 1000 / kFrames);
      peer.push_back(PeerCost(p) * 1000 / kFrames);
    }
    const double oursMs = benchsupport::Median(ours);
    const double peerMs = benchsupport::Median(peer);
    std::printf("%4dx%-5d %10.2f %10.2f %8.2f %13.0f%%\n", width, height, oursMs, peerMs, oursMs / peerMs,
                100 * oursMs / kIntervalMs);
  }
  CoUninitialize();
  return 0;
}
