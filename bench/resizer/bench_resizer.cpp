// The resizer's Transform against libavfilter's scale filter in one run: per
// frame, I420 and YUY2, 1920x1080 -> 1280x720 stretched (mode 0) and
// 1280x720 -> 640x480 with the aspect ratio kept (mode 2: scale to 640x360
// and pad), linear interpolation on both sides (flags=bilinear). The peer
// runs in-process (buffersrc -> scale [-> pad] -> buffersink) on the same
// testsrc2 frame made by ffmpeg. Prints the thread CPU per frame of each
// and the ratio ours / peer (target <= 1.0).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/cpu_time.h"
#include "core/plugins/processing/framescale/resize_filter.h"
#include "strmbase/mediasample.h"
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

using orvatest::RawFormat;

// `subtype` and `format` name the same pixel layout twice, once for our pins and once for the
// ffmpeg side, so the two must agree within a row.
struct Case {
  const char* name;
  GUID subtype;
  RawFormat format;
  int inWidth, inHeight, outWidth, outHeight;
  int mode;
  const char* filters;  // the peer's
};

// Each filter string has to match its row's output size and mode. In mode 2, 1280x720 fitted to a
// width of 640 gives a height of 720 * 640 / 1280 = 360, and the remaining 480 - 360 = 120 rows
// split into 60 above and 60 below, hence pad's y of 60.
const Case kCases[] = {
    {"I420 1920x1080 -> 1280x720 mode 0", MEDIASUBTYPE_I420, RawFormat::kI420, 1920, 1080, 1280, 720, 0,
     "scale=1280:720:flags=bilinear"},
    {"YUY2 1920x1080 -> 1280x720 mode 0", MEDIASUBTYPE_YUY2, RawFormat::kYuy2, 1920, 1080, 1280, 720, 0,
     "scale=1280:720:flags=bilinear"},
    {"I420 1280x720 -> 640x480 mode 2", MEDIASUBTYPE_I420, RawFormat::kI420, 1280, 720, 640, 480, 2,
     "scale=640:360:flags=bilinear,pad=640:480:0:60"},
    {"YUY2 1280x720 -> 640x480 mode 2", MEDIASUBTYPE_YUY2, RawFormat::kYuy2, 1280, 720, 640, 480, 2,
     "scale=640:360:flags=bilinear,pad=640:480:0:60"},
};

CMediaType TypeOf(const GUID& subtype, int width, int height) {
  CMediaType type = video::VideoMediaType({subtype, width, height, false, 400000});
  return type;
}

// Our side: the filter's pins given the types, Transform over plain buffers.
class OurResizer {
 public:
  // The output buffer is sized from the input, which suffices because every case shrinks: I420 at
  // 1920x1080 is 3110400 bytes, its 1280x720 result 1382400. A case that enlarges a lot would need
  // more room.
  explicit OurResizer(const Case& c, const std::vector<BYTE>& frame)
      : filter_(new CResizeFilter(nullptr)), input_(frame), output_(2 * frame.size() + 4096) {
    // A strmbase object starts with a reference count of zero; this reference keeps the filter
    // alive until the destructor's release deletes it.
    filter_->NonDelegatingAddRef();
    filter_->SetSize(c.outWidth, c.outHeight, c.mode);
    const CMediaType in = TypeOf(c.subtype, c.inWidth, c.inHeight);
    const CMediaType out = TypeOf(c.subtype, c.outWidth, c.outHeight);
    // The types go straight onto the pins, input first, with no graph or connection; if the input
    // type is refused, the output pin is not tried.
    ok_ = SUCCEEDED(filter_->GetPin(0)->SetMediaType(&in)) && SUCCEEDED(filter_->GetPin(1)->SetMediaType(&out));
  }
  ~OurResizer() { filter_->NonDelegatingRelease(); }
  bool Ok() const { return ok_; }
  // The samples are rebuilt on every call but only wrap the two vectors, so no pixels are copied
  // here; building them is part of the timed work.
  bool Run() {
    HRESULT hr = S_OK;
    CMediaSample in(L"in", nullptr, &hr, input_.data(), static_cast<LONG>(input_.size()));
    CMediaSample out(L"out", nullptr, &hr, output_.data(), static_cast<LONG>(output_.size()));
    in.SetActualDataLength(static_cast<LONG>(input_.size()));
    // Only S_OK passes: S_FALSE is also a success code, but counts as a failure here.
    return filter_->Transform(&in, &out) == S_OK;
  }

 private:
  CResizeFilter* filter_;
  std::vector<BYTE> input_;
  std::vector<BYTE> output_;
  bool ok_ = false;
};

// The peer: a filter graph of libavfilter fed the same frame each call.
class PeerScale {
 public:
  // Any early return leaves `ok_` false, and the destructor frees whatever was built up to then.
  PeerScale(const Case& c, const std::vector<BYTE>& frame) {
    const AVPixelFormat format = c.format == RawFormat::kI420 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUYV422;
    graph_ = avfilter_graph_alloc();
    // With one thread the filter work stays on the calling thread, where thread CPU time can see
    // it.
    graph_->nb_threads = 1;
    const std::string args = "video_size=" + std::to_string(c.inWidth) + "x" + std::to_string(c.inHeight) +
                             ":pix_fmt=" + std::to_string(format) + ":time_base=1/25:pixel_aspect=1/1";
    if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, graph_) <
            0 ||
        avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) < 0) {
      return;
    }
    // The names are seen from the graph's ends: the source's output feeds the chain's open input
    // "in", and the chain's open output "out" feeds the sink.
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // The names must be heap copies, since avfilter_inout_free frees them too.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    // The closing format filter makes the peer deliver the input's pixel format, as our side does;
    // the sink itself sets no restriction.
    const std::string filters = std::string(c.filters) + ",format=" + av_get_pix_fmt_name(format);
    const bool parsed = avfilter_graph_parse_ptr(graph_, filters.c_str(), &inputs, &outputs, nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (!parsed || avfilter_graph_config(graph_, nullptr) < 0) return;
    input_ = av_frame_alloc();
    output_ = av_frame_alloc();
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    input_->format = format;
    input_->width = c.inWidth;
    input_->height = c.inHeight;
    if (av_frame_get_buffer(input_, 64) < 0) return;
    // Alignment 1 describes the raw file's rows, which have no padding: for I420 at 1280 wide,
    // strides of 1280, 640 and 640. The copy then moves them into the frame's own, possibly wider,
    // rows.
    av_image_fill_arrays(planes_, steps_, frame.data(), format, c.inWidth, c.inHeight, 1);
    av_image_copy(input_->data, input_->linesize, const_cast<const uint8_t**>(planes_), steps_, format, c.inWidth,
                  c.inHeight);
    ok_ = true;
  }
  ~PeerScale() {
    av_frame_free(&input_);
    av_frame_free(&output_);
    avfilter_graph_free(&graph_);
  }
  bool Ok() const { return ok_; }
  bool Run() {
    // KEEP_REF leaves `input_` with us, so the same frame can be sent again on the next call;
    // without it the graph would take the reference over.
    if (av_buffersrc_add_frame_flags(source_, input_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    const bool got = av_buffersink_get_frame(sink_, output_) >= 0;
    // Drops the picture but keeps the AVFrame, ready for the next call.
    av_frame_unref(output_);
    return got;
  }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* input_ = nullptr;
  AVFrame* output_ = nullptr;
  uint8_t* planes_[4] = {};
  int steps_[4] = {};
  bool ok_ = false;
};

// Returns the bytes of one unpadded frame, or nothing when ffmpeg fails. Every case uses the same
// path, so the file is read into memory before the next case replaces it.
std::vector<BYTE> TestFrame(const orvatest::TempDir& dir, RawFormat format, int width, int height) {
  const std::filesystem::path path = dir.path() / "frame.raw";
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (!orvatest::RunFfmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -pix_fmt " +
                           orvatest::FfmpegPixFmt(format) + " -f rawvideo '" + path.string() + "'")) {
    return {};
  }
  return orvatest::ReadBytes(path);
}

}  // namespace

int main() {
  orvatest::TempDir dir("orva-bench-resizer");
  std::printf("%-36s %12s %12s %8s\n", "case (bilinear)", "ours ms", "peer ms", "ratio");
  bool allFast = true;
  for (const Case& c : kCases) {
    const std::vector<BYTE> frame = TestFrame(dir, c.format, c.inWidth, c.inHeight);
    OurResizer ours(c, frame);
    PeerScale peer(c, frame);
    // One untimed run of each side comes first, because the timed calls below ignore what Run
    // returns.
    if (frame.empty() || !ours.Ok() || !peer.Ok() || !ours.Run() || !peer.Run()) {
      std::fprintf(stderr, "%s: could not set up\n", c.name);
      return 1;
    }
    // The order of the lambdas fixes the indexes: ms[0] is ours, ms[1] the peer's, so 1.5 ms
    // against 2.0 ms gives a ratio of 0.75.
    const std::vector<double> ms = benchsupport::MillisecondsPerCall({[&] { ours.Run(); }, [&] { peer.Run(); }});
    const double ratio = ms[0] / ms[1];
    // One slow case is enough to miss the target. The unrounded ratio is compared, so 1.004 prints
    // as 1.00 yet misses.
    allFast = allFast && ratio <= 1.0;
    std::printf("%-36s %12.3f %12.3f %8.2f\n", c.name, ms[0], ms[1], ratio);
  }
  std::printf("target ours / peer <= 1.0: %s\n", allFast ? "met" : "NOT met");
  // A missed target still exits with 0; only a failed set-up gives 1.
  return 0;
}
