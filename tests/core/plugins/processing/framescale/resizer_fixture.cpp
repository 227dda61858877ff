/*
 * Builds test frames with known pixel values and reads them back by picture position, for planar,
 * packed 4:2:2 and bottom-up RGB24 layouts. PatternFrame writes a frame and FrameView reads one,
 * and both take plane offsets, pair order and row length from the same helpers, so a test can
 * compare an output pixel with the pattern directly. The graph class puts a given resizer, or a
 * new one from the module, between the source and the renderer of its base.
 */
#include "resizer_fixture.h"

#include "module_files.h"

namespace framescaletest {
namespace {

bool IsPlanar(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV;
}

// Byte positions of Y0, U, Y1, V in a pixel pair.
struct PairOrder {
  int y0, u, y1, v;
};
PairOrder OrderOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_YUY2) return {0, 1, 2, 3};
  // Every subtype other than YUY2 ends up here, so callers have to deal with planar and RGB24
  // first.
  return {1, 0, 3, 2};  // UYVY and HDYC
}

// The offsets of the U and V planes of a planar frame.
void ChromaPlanes(const GUID& subtype, int width, int height, std::size_t* u, std::size_t* v) {
  // At 640x480 the first chroma plane starts at 307200 and the second at 384000.
  const std::size_t first = static_cast<std::size_t>(width) * height;
  const std::size_t second = first + static_cast<std::size_t>(width / 2) * height / 2;
  const bool vFirst = subtype == MEDIASUBTYPE_YV12;
  *u = vFirst ? second : first;
  *v = vFirst ? first : second;
}

// Rounds a row up to a multiple of 4 bytes: width 642 gives 1926, and so 1928.
int RgbRowBytes(int width) { return (3 * width + 3) / 4 * 4; }

}  // namespace

CComPtr<IBaseFilter> CreateResizer() {
  return processingtest::CreateFromModuleFile("framescale2.so", CLSID_OrvaVideoResizer);
}

// The temporary pointer from CreateResizer lets go once the base constructor returns, so the base
// has to hold a reference of its own by then.
ResizerGraph::ResizerGraph(const CMediaType& input, IBaseFilter* resizer)
    : TransformGraph(input, resizer ? resizer : CreateResizer().p, L"Resizer") {}

// At column 10, row 5 the luma is 16 + 135 % 219 = 151, U is 20 + 105 % 90 = 35 and V is 140 + 65
// % 90 = 205. U ends at 109 and V starts at 140, so exchanged planes show.
BYTE CodedValue(int channel, int x, int y) {
  switch (channel) {
    case 0: return static_cast<BYTE>(16 + (x * 7 + y * 13) % 219);
    case 1: return static_cast<BYTE>(20 + (x * 5 + y * 11) % 90);
    default: return static_cast<BYTE>(140 + (x * 3 + y * 7) % 90);
  }
}

std::vector<BYTE> PatternFrame(const GUID& subtype, int width, int height, const Pattern& pattern) {
  std::vector<BYTE> frame(static_cast<std::size_t>(FrameBytes(subtype, width, height)));
  if (IsPlanar(subtype)) {
    std::size_t u = 0;
    std::size_t v = 0;
    ChromaPlanes(subtype, width, height, &u, &v);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) frame[y * width + x] = pattern(0, x, y);
    }
    for (int y = 0; y < height / 2; ++y) {
      for (int x = 0; x < width / 2; ++x) {
        frame[u + y * (width / 2) + x] = pattern(1, x, y);
        frame[v + y * (width / 2) + x] = pattern(2, x, y);
      }
    }
  } else if (subtype == MEDIASUBTYPE_RGB24) {
    for (int y = 0; y < height; ++y) {
      BYTE* row = frame.data() + static_cast<std::size_t>(height - 1 - y) * RgbRowBytes(width);
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < 3; ++c) row[3 * x + c] = pattern(c, x, y);
      }
    }
  } else {
    const PairOrder order = OrderOf(subtype);
    for (int y = 0; y < height; ++y) {
      for (int pair = 0; pair < width / 2; ++pair) {
        BYTE* bytes = frame.data() + static_cast<std::size_t>(y) * 2 * width + 4 * pair;
        bytes[order.y0] = pattern(0, 2 * pair, y);
        bytes[order.y1] = pattern(0, 2 * pair + 1, y);
        // A pair has one U and one V, taken from the pattern at the pair's first column.
        bytes[order.u] = pattern(1, 2 * pair, y);
        bytes[order.v] = pattern(2, 2 * pair, y);
      }
    }
  }
  return frame;
}

// Keeps a reference to the frame, so the vector has to outlive the view.
FrameView::FrameView(const std::vector<BYTE>& frame, const GUID& subtype, int width, int height)
    : frame_(frame), subtype_(subtype), width_(width), height_(height) {}

int FrameView::Width(int channel) const { return channel > 0 && IsPlanar(subtype_) ? width_ / 2 : width_; }

int FrameView::Height(int channel) const { return channel > 0 && IsPlanar(subtype_) ? height_ / 2 : height_; }

BYTE FrameView::At(int channel, int x, int y) const {
  if (IsPlanar(subtype_)) {
    if (channel == 0) return frame_.at(static_cast<std::size_t>(y) * width_ + x);
    std::size_t u = 0;
    std::size_t v = 0;
    ChromaPlanes(subtype_, width_, height_, &u, &v);
    return frame_.at((channel == 1 ? u : v) + static_cast<std::size_t>(y) * (width_ / 2) + x);
  }
  if (subtype_ == MEDIASUBTYPE_RGB24) {
    return frame_.at(static_cast<std::size_t>(height_ - 1 - y) * RgbRowBytes(width_) + 3 * x + channel);
  }
  const PairOrder order = OrderOf(subtype_);
  // Two pixels share 4 bytes: column 5 is in pair 2, which starts at byte 8 of the row, and its
  // luma is the second one, byte 10 in YUY2.
  const std::size_t pair = static_cast<std::size_t>(y) * 2 * width_ + 4 * (x / 2);
  if (channel == 0) return frame_.at(pair + (x % 2 == 0 ? order.y0 : order.y1));
  return frame_.at(pair + (channel == 1 ? order.u : order.v));
}

}  // namespace framescaletest
