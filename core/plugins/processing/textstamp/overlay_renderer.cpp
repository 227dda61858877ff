#include "core/plugins/processing/textstamp/overlay_renderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/plugins/processing/textstamp/text_layout.h"
#include "core/plugins/processing/textstamp/ticker_file.h"
#include "mediakit/ipp_image.h"

namespace textstamp {
namespace {

bool LiesOutside(const RECT& rect, const FrameView& frame) {
  return rect.top > frame.height || rect.bottom < 0 || rect.left > WidthOf(frame) || rect.right < 0;
}

// trunc(value), held within the range of a LONG (also for infinite or NaN speeds).
LONG TruncToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 0x7FFFFFFF;
  if (value <= -2147483648.0) return static_cast<LONG>(0x80000000u);
  return static_cast<LONG>(value);
}

// The image scaled by nearest neighbour to the rect's size; none for other
// than 3 or 4 bytes per pixel or a size beyond the bitmap limits.
void BuildImageBitmap(const OverlayItem& item, ItemRenderState& state, mediakit::ImageContext& images) {
  const LONGLONG width = std::llabs(static_cast<LONGLONG>(item.rect.right) - item.rect.left);
  const LONGLONG height = std::llabs(static_cast<LONGLONG>(item.rect.bottom) - item.rect.top);
  const int channels = item.bytesPerPixel;
  if ((channels != 3 && channels != 4) || !FitsBitmapLimits(width, height, channels)) return;
  const IppiSize target{static_cast<int>(width), static_cast<int>(height)};
  std::vector<BYTE> bitmap(static_cast<size_t>(channels) * target.width * target.height);
  const IppiSize source{item.width, item.height};
  const auto resize = channels == 3 ? ippiResize_8u_C3R : ippiResize_8u_C4R;
  const IppStatus status =
      resize(item.pixels.data(), source, item.stride, IppiRect{0, 0, item.width, item.height}, bitmap.data(),
             channels * target.width, target, static_cast<double>(target.width) / item.width,
             static_cast<double>(target.height) / item.height, mediakit::kNearestNeighbour, images);
  if (status != ippStsNoErr) return;
  state.bitmap = std::move(bitmap);
  state.width = target.width;
  state.height = target.height;
  state.stride = channels * target.width;
}

void TakeTextBitmap(std::optional<TextBitmap> text, ItemRenderState& state) {
  if (!text) return;
  state.bitmap = std::move(text->pixels);
  state.width = text->width;
  state.height = text->height;
  state.stride = text->stride;
}

void Blend(const FrameView& frame, const OverlayItem& item, const ItemRenderState& state) {
  const int bytesPerPixel = item.isImage ? item.bytesPerPixel : 4;
  const BitmapView bitmap{state.bitmap.data(), state.stride, state.width, state.height, bytesPerPixel};
  BlendOptions options;
  options.alpha = item.alpha;
  options.usePixelAlpha = item.usePixelAlpha;
  options.keyed = !item.isImage && (item.skipColor >> 24) != 0xFF;
  options.keyColor = item.skipColor & 0xFFFFFF;
  BlendItem(frame, bitmap, item.rect.left, item.rect.top, options);
}

// A text or an image at its rect: nothing when the rect lies wholly outside
// the frame. An image's rect then takes the image's own size at its place.
void RenderItem(const FrameView& frame, OverlayItem& item, mediakit::ImageContext& images) {
  ItemRenderState& state = item.renderState;
  if (LiesOutside(item.rect, frame)) return;
  if (item.isImage) {
    if (!state.built) BuildImageBitmap(item, state, images);
    item.rect.right = item.rect.left + item.width;
    item.rect.bottom = item.rect.top + item.height;
  } else if (!item.text.empty() && !state.built) {
    TakeTextBitmap(RenderText(item.text, item.font, item.textColor, item.backColor, WrapWidthOf(item.rect)), state);
  }
  state.built = true;
  if (state.HasBitmap()) Blend(frame, item, state);
}

// The rect of a ticker line `frames` frames after it entered: one row in
// from the edge, coming in at the left edge for a positive speed, else at
// the right.
RECT TickerRect(const FrameView& frame, const ItemRenderState& line, LONGLONG frames, double speed) {
  const double travelled = static_cast<double>(frames) * speed;
  if (speed > 0) return RECT{TruncToLong(travelled - line.width), 1, TruncToLong(travelled), line.height};
  return RECT{TruncToLong(travelled + WidthOf(frame)), 1, TruncToLong(travelled + WidthOf(frame) + line.width),
              line.height};
}

// One frame of a ticker: the file's lines are loaded when none are queued;
// the first line is laid out on one row at its first frame (where it waits
// just outside its edge), then drawn as it moves, and leaves the queue once
// it has left the picture.
void RunTicker(const FrameView& frame, OverlayItem& item) {
  if (item.tickerLines.empty()) {
    for (std::wstring& text : ReadTickerLines(item.text)) {
      TickerLine line;
      line.text = std::move(text);
      item.tickerLines.push_back(std::move(line));
    }
  }
  if (item.tickerLines.empty()) return;
  TickerLine& line = item.tickerLines.front();
  if (!line.state.HasBitmap()) {
    TakeTextBitmap(RenderText(line.text, item.font, item.textColor, item.backColor, kNoWrap), line.state);
  }
  if (!line.state.HasBitmap()) {
    item.tickerLines.pop_front();  // a line that cannot be drawn (empty, too large) is passed over
    return;
  }
  item.rect = TickerRect(frame, line.state, line.frames, item.scrollSpeed);
  if (line.frames == 0) {
    ++line.frames;
    return;
  }
  Blend(frame, item, line.state);
  if (item.rect.left > WidthOf(frame) || item.rect.right < 0) {
    item.tickerLines.pop_front();
  } else {
    ++line.frames;
  }
}

}  // namespace

bool IsAcceptableImage(const BYTE* pixels, LONG width, LONG height, LONG stride) {
  return pixels && width >= 2 && height >= 2 && stride != 1 &&
         std::llabs(static_cast<LONGLONG>(stride)) * height <= kMaxImageBytes;
}

void StoreImage(OverlayItem& item, const BYTE* pixels, LONG width, LONG height, LONG stride) {
  const LONGLONG rowBytes = std::llabs(static_cast<LONGLONG>(stride));
  const BYTE* first = stride < 0 ? pixels + static_cast<LONGLONG>(stride) * (height - 1) : pixels;
  item.pixels.assign(first, first + rowBytes * height);
  item.width = width;
  item.height = height;
  item.stride = static_cast<int>(rowBytes);
  item.bytesPerPixel = static_cast<int>(rowBytes / width);
}

void DrawItems(const FrameView& frame, std::deque<std::unique_ptr<OverlayItem>>& items,
               mediakit::ImageContext& images) {
  for (const std::unique_ptr<OverlayItem>& item : items) {
    if (item->renderState.invalid) item->renderState.Free();
    if (item->scrolling) {
      RunTicker(frame, *item);
    } else {
      RenderItem(frame, *item, images);
    }
  }
}

}  // namespace textstamp
