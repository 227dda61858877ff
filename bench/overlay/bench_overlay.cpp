// The text overlay against libavfilter's overlay filter in one run: per
// frame at 1280x720 and 1920x1080 RGB32, one 600x80 text item at alpha 0.5
// and one 320x180 image with pixel alpha blended by our frame loop, beside
// the overlay filter (one thread, packed RGB) blending the same BGRA images
// (the text bitmap with alpha 128, the image with its own alpha) onto the
// same frames in-process. Prints the CPU time per frame of each, the ratio
// ours / peer, and how often the text was drawn over the 1000 frames of a
// counting run (once: text is laid out only when its render state is new).
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "bench/support/cpu_time.h"
#include "core/plugins/processing/textstamp/overlay_renderer.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

int g_textDraws = 0;

}  // namespace

// Every text the overlay draws goes through here on its way to Pango (the
// types stay opaque: glib's TRUE and FALSE macros clash with the platform's).
extern "C" void pango_cairo_show_layout(struct _cairo* cairo, struct _PangoLayout* layout) {
  using Draw = void (*)(struct _cairo*, struct _PangoLayout*);
  static const auto real = reinterpret_cast<Draw>(dlsym(RTLD_NEXT, "pango_cairo_show_layout"));
  ++g_textDraws;
  real(cairo, layout);
}

namespace {

using textstamp::OverlayItem;

constexpr int kImageWidth = 320;
constexpr int kImageHeight = 180;
constexpr int kCountedFrames = 1000;

// A 320x180 image whose alpha runs from 0 to 255 across and whose colour changes down.
std::vector<BYTE> GradientImage() {
  std::vector<BYTE> image(static_cast<size_t>(kImageWidth) * kImageHeight * 4);
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      BYTE* pixel = &image[(static_cast<size_t>(y) * kImageWidth + x) * 4];
      pixel[0] = static_cast<BYTE>(y);
      pixel[1] = static_cast<BYTE>(x);
      pixel[2] = static_cast<BYTE>(x + y);
      pixel[3] = static_cast<BYTE>(x * 255 / (kImageWidth - 1));
    }
  }
  return image;
}

std::deque<std::unique_ptr<OverlayItem>> OverlayItems(const std::vector<BYTE>& image) {
  std::deque<std::unique_ptr<OverlayItem>> items;
  auto text = std::make_unique<OverlayItem>();
  text->text = L"LIVE  Orvantis evening news with the weather at 10:20";
  text->font.lfHeight = -32;
  std::wcscpy(text->font.lfFaceName, L"DejaVu Sans");
  text->textColor = 0x00FFFFFF;
  text->backColor = 0x00402000;
  text->alpha = 0.5;
  text->rect = RECT{40, 40, 640, 120};
  items.push_back(std::move(text));
  auto picture = std::make_unique<OverlayItem>();
  picture->isImage = true;
  picture->usePixelAlpha = true;
  textstamp::StoreImage(*picture, image.data(), kImageWidth, kImageHeight, kImageWidth * 4);
  picture->rect = RECT{700, 300, 700 + kImageWidth, 300 + kImageHeight};
  items.push_back(std::move(picture));
  return items;
}

AVFrame* BgraFrame(int width, int height, const BYTE* pixels, int stride) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_BGRA;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) return nullptr;
  for (int y = 0; y < height; ++y) {
    std::memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], pixels + static_cast<size_t>(y) * stride,
                static_cast<size_t>(width) * 4);
  }
  return frame;
}

// main -> overlay(text) -> overlay(image) -> sink, one thread, packed RGB. The
// main frame's buffer goes round: the sink's output is the next input, so the
// filter always blends in place as it does on frames fresh from a decoder.
class PeerOverlay {
 public:
  PeerOverlay(int width, int height, AVFrame* text, int textX, int textY, AVFrame* image, int imageX, int imageY)
      : text_(text), image_(image) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 1;
    char args[256];
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25", width, height, AV_PIX_FMT_BGRA);
    avfilter_graph_create_filter(&main_, avfilter_get_by_name("buffer"), "main", args, nullptr, graph_);
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25", text->width, text->height,
                  AV_PIX_FMT_BGRA);
    avfilter_graph_create_filter(&textSource_, avfilter_get_by_name("buffer"), "text", args, nullptr, graph_);
    std::snprintf(args, sizeof(args), "video_size=%dx%d:pix_fmt=%d:time_base=1/25", image->width, image->height,
                  AV_PIX_FMT_BGRA);
    avfilter_graph_create_filter(&imageSource_, avfilter_get_by_name("buffer"), "image", args, nullptr, graph_);
    avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "sink", nullptr, nullptr, graph_);
    AVFilterContext* first = nullptr;
    AVFilterContext* second = nullptr;
    std::snprintf(args, sizeof(args), "x=%d:y=%d:format=rgb:eof_action=pass", textX, textY);
    avfilter_graph_create_filter(&first, avfilter_get_by_name("overlay"), "overlay_text", args, nullptr, graph_);
    std::snprintf(args, sizeof(args), "x=%d:y=%d:format=rgb:eof_action=pass", imageX, imageY);
    avfilter_graph_create_filter(&second, avfilter_get_by_name("overlay"), "overlay_image", args, nullptr, graph_);
    ok_ = avfilter_link(main_, 0, first, 0) == 0 && avfilter_link(textSource_, 0, first, 1) == 0 &&
          avfilter_link(first, 0, second, 0) == 0 && avfilter_link(imageSource_, 0, second, 1) == 0 &&
          avfilter_link(second, 0, sink_, 0) == 0 && avfilter_graph_config(graph_, nullptr) == 0;
  }
  ~PeerOverlay() {
    av_frame_free(&circulating_);
    avfilter_graph_free(&graph_);
  }

  bool ok() const { return ok_; }

  // One frame blended; `frame` is taken (and later handed back round).
  bool Blend(AVFrame* frame) {
    if (!frame) frame = circulating_;
    circulating_ = nullptr;
    frame->pts = text_->pts = image_->pts = pts_++;
    if (av_buffersrc_add_frame_flags(textSource_, text_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame_flags(imageSource_, image_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
        av_buffersrc_add_frame(main_, frame) < 0) {
      return false;
    }
    AVFrame* out = av_frame_alloc();
    if (av_buffersink_get_frame(sink_, out) < 0) {
      av_frame_free(&out);
      return true;  // the filter may still wait for its inputs on the first frames
    }
    circulating_ = out;
    return true;
  }
  bool HasFrame() const { return circulating_ != nullptr; }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* main_ = nullptr;
  AVFilterContext* textSource_ = nullptr;
  AVFilterContext* imageSource_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  AVFrame* text_;
  AVFrame* image_;
  AVFrame* circulating_ = nullptr;
  int64_t pts_ = 0;
  bool ok_ = false;
};

bool RunSize(int width, int height, const std::vector<BYTE>& image) {
  std::vector<BYTE> frame(static_cast<size_t>(width) * height * 4, 0x60);
  const textstamp::FrameView view{frame.data(), width * 4, width * 4, height, 4};
  mediakit::ImageContext images;
  std::deque<std::unique_ptr<OverlayItem>> items = OverlayItems(image);

  g_textDraws = 0;
  for (int i = 0; i < kCountedFrames; ++i) textstamp::DrawItems(view, items, images);
  const int draws = g_textDraws;
  const textstamp::ItemRenderState& text = items[0]->renderState;

  // The same BGRA images for the peer: the text bitmap at alpha 128 (its rows
  // top first), the image with its own alpha.
  std::vector<BYTE> textImage(text.bitmap.size());
  for (int y = 0; y < text.height; ++y) {
    const BYTE* from = text.bitmap.data() + static_cast<size_t>(text.height - 1 - y) * text.stride;
    BYTE* to = textImage.data() + static_cast<size_t>(y) * text.stride;
    std::memcpy(to, from, text.stride);
    for (int x = 3; x < text.stride; x += 4) to[x] = 128;
  }
  AVFrame* textFrame = BgraFrame(text.width, text.height, textImage.data(), text.stride);
  AVFrame* imageFrame = BgraFrame(kImageWidth, kImageHeight, image.data(), kImageWidth * 4);
  std::vector<BYTE> mainPixels(frame.size(), 0x60);
  PeerOverlay peer(width, height, textFrame, items[0]->rect.left, height - items[0]->rect.top - text.height, imageFrame,
                   items[1]->rect.left, height - items[1]->rect.top - kImageHeight);
  if (!textFrame || !imageFrame || !peer.ok()) {
    std::fprintf(stderr, "libavfilter's overlay could not be set up\n");
    return false;
  }
  for (int i = 0; i < 4 && !peer.HasFrame(); ++i) {
    if (!peer.Blend(BgraFrame(width, height, mainPixels.data(), width * 4))) return false;
  }
  if (!peer.HasFrame()) {
    std::fprintf(stderr, "libavfilter's overlay gave no frame\n");
    return false;
  }
  bool peerOk = true;
  const std::vector<double> ms = benchsupport::MillisecondsPerCall({
      [&] { textstamp::DrawItems(view, items, images); },
      [&] { peerOk = peerOk && peer.Blend(nullptr) && peer.HasFrame(); },
  });
  av_frame_free(&textFrame);
  av_frame_free(&imageFrame);
  if (!peerOk) {
    std::fprintf(stderr, "libavfilter's overlay failed\n");
    return false;
  }
  std::printf(
      "%4dx%-4d text %dx%d + image %dx%d   ours %.3f ms   overlay filter %.3f ms   ratio %.2f   "
      "text drawn %d time(s) in %d frames\n",
      width, height, text.width, text.height, kImageWidth, kImageHeight, ms[0], ms[1], ms[0] / ms[1], draws,
      kCountedFrames);
  return draws == 1;
}

}  // namespace

int main() {
  const std::vector<BYTE> image = GradientImage();
  std::printf("Overlay per frame, CPU time of one thread (target: ratio <= 1.0, text drawn once)\n");
  bool ok = true;
  for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}})
    ok = RunSize(width, height, image) && ok;
  return ok ? 0 : 1;
}
