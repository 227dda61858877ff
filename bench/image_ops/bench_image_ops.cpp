// The image primitives against libswscale in one run: per frame at 1280x720
// and 1920x1080, every conversion (and byte move) and every resize (one
// plane, packed 4:2:2, 3 and 4 channels, each interpolation, to the other
// size) through our primitive on each backend that can do it, beside
// sws_scale of the same pair (ffmpeg's default bicubic for conversions, the
// matching flags for resizes). Prints the CPU time per frame of the peer and
// of each backend, marks the backend the operation runs on, the ratio
// ours / peer and the PSNR of ours against the peer (the worst channel).
// Frames are testsrc2 frames made by ffmpeg.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/cpu_time.h"
#include "mediakit/image_backends.h"
#include "mediakit/ipp_image.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

using mediakit::ImageBackend;
using mediakit::PixelLayout;
using orvatest::RawFormat;

// A frame of one format: tightly packed planes in one padded block (the
// peer's vector code reads and writes past row ends).
struct Frame {
  RawFormat format;
  int width;
  int height;
  // Allocated in full by the constructor and never resized in this code. Image, Peer and Planes
  // all hold raw pointers into it, so a resize would leave them dangling.
  std::vector<std::uint8_t> bytes;

  // The 256 spare bytes follow the last plane only. An overrun at the end of an inner row lands in
  // the next row, or in the next plane, not in padding. The vector starts out zeroed.
  Frame(RawFormat f, int w, int h) : format(f), width(w), height(h), bytes(orvatest::FrameBytes(f, w, h) + 256) {}
  // Planes sit back to back, so offsets follow from the luma size. At 1280x720 luma is 921600
  // bytes: plane 1 starts at 921600 and, in a three-plane frame, plane 2 at 1152000. Packed
  // formats have only plane 0.
  std::uint8_t* Plane(int i) {
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    if (i == 0) return bytes.data();
    // NV12 has a single chroma plane, so every index above 0 answers the same address.
    if (format == RawFormat::kNv12) return bytes.data() + luma;
    return bytes.data() + luma + (i == 2 ? luma / 4 : 0);
  }
  // Bytes from one row to the next, without alignment padding, since Plane's offsets assume tight
  // rows.
  int Step(int i) const {
    switch (format) {
      case RawFormat::kYuy2:
      case RawFormat::kUyvy: return 2 * width;
      case RawFormat::kBgr32: return 4 * width;
      case RawFormat::kBgr24: return 3 * width;
      case RawFormat::kYv12: return i == 0 ? width : width / 2;
      // Also right for NV12's chroma plane: half as many samples across, but two interleaved bytes
      // for each, which makes width bytes again.
      default: return width;
    }
  }
  // The result points into this frame's bytes, so the frame must outlive its use.
  orvatest::RawImage Image() const { return {format, width, height, bytes.data()}; }
};

// YV12 falls to the default, planar 4:2:0 in the order Y, U, V; Peer::Pointers makes up for the
// different plane order.
AVPixelFormat PeerFormat(RawFormat format) {
  switch (format) {
    case RawFormat::kGray: return AV_PIX_FMT_GRAY8;
    case RawFormat::kYuy2: return AV_PIX_FMT_YUYV422;
    case RawFormat::kUyvy: return AV_PIX_FMT_UYVY422;
    case RawFormat::kNv12: return AV_PIX_FMT_NV12;
    case RawFormat::kBgr32: return AV_PIX_FMT_BGRA;
    case RawFormat::kBgr24: return AV_PIX_FMT_BGR24;
    default: return AV_PIX_FMT_YUV420P;
  }
}

// sws_scale of one frame into another, as ffmpeg's scale filter runs it.
class Peer {
 public:
  // Keeps references to both frames and pointers to their planes, so both must outlive the peer.
  // inFormat replaces the format derived from the input frame when the same bytes should be read
  // differently, such as BGR32 without its fourth byte.
  Peer(Frame& in, Frame& out, int flags, AVPixelFormat inFormat = AV_PIX_FMT_NONE) : in_(in), out_(out) {
    context_ = sws_getContext(in.width, in.height, inFormat != AV_PIX_FMT_NONE ? inFormat : PeerFormat(in.format),
                              out.width, out.height, PeerFormat(out.format), flags, nullptr, nullptr, nullptr);
    Pointers(in_, src_, srcSteps_);
    Pointers(out_, dst_, dstSteps_);
  }
  ~Peer() { sws_freeContext(context_); }
  // Converts the whole picture as one slice, from row 0 to the input's height. The context is
  // built once in the constructor, so repeated timed calls do not pay for its setup.
  void Run() { sws_scale(context_, src_, srcSteps_, 0, in_.height, dst_, dstSteps_); }

 private:
  // libswscale's plane order: Y, U, V (our YV12 frames hold Y, V, U).
  static void Pointers(Frame& frame, std::uint8_t* data[4], int steps[4]) {
    const int planes = frame.format == RawFormat::kYv12 ? 3 : frame.format == RawFormat::kNv12 ? 2 : 1;
    for (int i = 0; i < planes; ++i) {
      // Exchanges the chroma planes of YV12: plane 1 (V) goes to slot 3 - 1 = 2 and plane 2 (U) to
      // slot 1, while luma stays in slot 0.
      const int slot = frame.format == RawFormat::kYv12 && i > 0 ? 3 - i : i;
      data[slot] = frame.Plane(i);
      steps[slot] = frame.Step(i);
    }
  }
  Frame& in_;
  Frame& out_;
  SwsContext* context_;
  // These arrays start out null and zero because Pointers fills only the slots the format uses:
  // one for packed or gray, two for NV12, three for YV12.
  std::uint8_t* src_[4] = {};
  int srcSteps_[4] = {};
  std::uint8_t* dst_[4] = {};
  int dstSteps_[4] = {};
};

using Operation = std::function<IppStatus(Frame& in, Frame& out, mediakit::ImageContext& context)>;

// One row of the conversion table. main allocates the frames from `from` and `to`, so they must
// agree with the layouts that the primitive called by `run` reads and writes.
struct Conversion {
  const char* name;
  RawFormat from;
  RawFormat to;
  Operation run;
  bool movesBytes;  // no backend choice: our byte moves
};

// Translates the test format into the primitives' own layout type, which main needs to ask which
// backend a conversion runs on.
PixelLayout LayoutOf(RawFormat format) {
  switch (format) {
    case RawFormat::kYuy2: return PixelLayout::kYuy2;
    case RawFormat::kUyvy: return PixelLayout::kUyvy;
    case RawFormat::kYv12: return PixelLayout::kYvuPlanes;
    case RawFormat::kNv12: return PixelLayout::kNv12;
    case RawFormat::kBgr32: return PixelLayout::kBgr32;
    case RawFormat::kBgr24: return PixelLayout::kBgr24;
    default: return PixelLayout::kGray;
  }
}

// Three-plane arguments of a YV12 frame.
struct Planes {
  // Lists the planes in memory order, Y, V, U, which is the YCrCb order of the primitives that
  // take them. At width 1280 the steps are 1280, 640 and 640.
  explicit Planes(Frame& f) : data{f.Plane(0), f.Plane(1), f.Plane(2)}, steps{f.Step(0), f.Step(1), f.Step(2)} {}
  Ipp8u* data[3];
  int steps[3];
};

// Conversions keep the picture size, so the input's region serves for the output as well.
IppiSize RoiOf(const Frame& f) { return {f.width, f.height}; }

// Each entry returns the primitive's status, by which Row tells whether the forced backend can do
// the conversion.
const Conversion kConversions[] = {
    {"YUY2 -> YV12", RawFormat::kYuy2, RawFormat::kYv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(o);
       return ippiYCbCr422ToYCrCb420_8u_C2P3R(i.Plane(0), i.Step(0), p.data, p.steps, RoiOf(i), c);
     },
     false},
    {"UYVY -> YV12", RawFormat::kUyvy, RawFormat::kYv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(o);
       return ippiCbYCr422ToYCrCb420_8u_C2P3R(i.Plane(0), i.Step(0), p.data, p.steps, RoiOf(i), c);
     },
     false},
    {"YUY2 -> NV12", RawFormat::kYuy2, RawFormat::kNv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiYCbCr422ToYCbCr420_8u_C2P2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), o.Plane(1), o.Step(1),
                                              RoiOf(i), c);
     },
     false},
    {"UYVY -> NV12", RawFormat::kUyvy, RawFormat::kNv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiCbYCr422ToYCbCr420_8u_C2P2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), o.Plane(1), o.Step(1),
                                              RoiOf(i), c);
     },
     false},
    {"YUY2 -> BGR32", RawFormat::kYuy2, RawFormat::kBgr32,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiYCbCr422ToBGR_8u_C2C4R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i), 0, c);
     },
     false},
    {"UYVY -> BGR32", RawFormat::kUyvy, RawFormat::kBgr32,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiCbYCr422ToBGR_8u_C2C4R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i), 0, c);
     },
     false},
    {"YUY2 -> BGR24", RawFormat::kYuy2, RawFormat::kBgr24,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiYCbCr422ToBGR_8u_C2C3R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i), c);
     },
     false},
    {"YV12 -> NV12", RawFormat::kYv12, RawFormat::kNv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(i);
       return ippiYCrCb420ToYCbCr420_8u_P3P2R(p.data, p.steps, o.Plane(0), o.Step(0), o.Plane(1), o.Step(1), RoiOf(i),
                                              c);
     },
     false},
    {"YV12 -> BGR32", RawFormat::kYv12, RawFormat::kBgr32,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(i);
       return ippiYCrCb420ToBGR_8u_P3C4R(p.data, p.steps, o.Plane(0), o.Step(0), RoiOf(i), 0, c);
     },
     false},
    {"YV12 -> BGR24", RawFormat::kYv12, RawFormat::kBgr24,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(i);
       return ippiYCrCb420ToBGR_8u_P3C3R(p.data, p.steps, o.Plane(0), o.Step(0), RoiOf(i), c);
     },
     false},
    {"YV12 -> YUY2", RawFormat::kYv12, RawFormat::kYuy2,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(i);
       return ippiYCrCb420ToYCbCr422_8u_P3C2R(p.data, p.steps, o.Plane(0), o.Step(0), RoiOf(i), c);
     },
     false},
    {"YV12 -> UYVY", RawFormat::kYv12, RawFormat::kUyvy,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(i);
       return ippiYCrCb420ToCbYCr422_8u_P3C2R(p.data, p.steps, o.Plane(0), o.Step(0), RoiOf(i), c);
     },
     false},
    {"BGR32 -> YV12", RawFormat::kBgr32, RawFormat::kYv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(o);
       return ippiBGRToYCrCb420_8u_AC4P3R(i.Plane(0), i.Step(0), p.data, p.steps, RoiOf(i), c);
     },
     false},
    {"BGR24 -> YV12", RawFormat::kBgr24, RawFormat::kYv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       Planes p(o);
       return ippiBGRToYCrCb420_8u_C3P3R(i.Plane(0), i.Step(0), p.data, p.steps, RoiOf(i), c);
     },
     false},
    {"BGR32 -> NV12", RawFormat::kBgr32, RawFormat::kNv12,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiBGRToYCbCr420_8u_AC4P2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), o.Plane(1), o.Step(1), RoiOf(i),
                                          c);
     },
     false},
    {"BGR32 -> YUY2", RawFormat::kBgr32, RawFormat::kYuy2,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiBGRToYCbCr422_8u_AC4C2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i), c);
     },
     false},
    {"BGR32 -> UYVY", RawFormat::kBgr32, RawFormat::kUyvy,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiBGRToCbYCr422_8u_AC4C2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i), c);
     },
     false},
    {"BGR24 -> YUY2", RawFormat::kBgr24, RawFormat::kYuy2,
     [](Frame& i, Frame& o, mediakit::ImageContext& c) {
       return ippiBGRToYCbCr422_8u_C3C2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i), c);
     },
     false},
    {"YUY2 -> UYVY", RawFormat::kYuy2, RawFormat::kUyvy,
     [](Frame& i, Frame& o, mediakit::ImageContext&) {
       // The byte moves take no context, so forcing a backend changes nothing here and the three
       // backend columns time the same code.
       return ippiYCbCr422ToCbYCr422_8u_C2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i));
     },
     true},
    {"UYVY -> YUY2", RawFormat::kUyvy, RawFormat::kYuy2,
     [](Frame& i, Frame& o, mediakit::ImageContext&) {
       return ippiCbYCr422ToYCbCr422_8u_C2R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i));
     },
     true},
    {"BGR32 -> BGR24", RawFormat::kBgr32, RawFormat::kBgr24,
     [](Frame& i, Frame& o, mediakit::ImageContext&) {
       return ippiCopy_8u_AC4C3R(i.Plane(0), i.Step(0), o.Plane(0), o.Step(0), RoiOf(i));
     },
     true},
    {"BGR32 -> BGRA (opaque)", RawFormat::kBgr32, RawFormat::kBgr32,
     [](Frame& i, Frame& o, mediakit::ImageContext&) {
       // The converter's RGB32 to ARGB32: each row copied, then its fourth bytes set.
       for (int y = 0; y < i.height; ++y) {
         const Ipp8u* from = i.Plane(0) + static_cast<std::size_t>(y) * i.Step(0);
         Ipp8u* to = o.Plane(0) + static_cast<std::size_t>(y) * o.Step(0);
         // Copied as a single channel, so the region's width counts bytes: 4 * 1280 = 5120 for a
         // 1280-pixel row.
         ippiCopy_8u_C1R(from, i.Step(0), to, o.Step(0), {4 * i.width, 1});
         // Starting at to + 3 puts the one channel written on each pixel's fourth byte; the three
         // colour bytes just copied stay as they are.
         ippiSet_8u_C4CR(0xFF, to + 3, o.Step(0), {i.width, 1});
       }
       return ippStsNoErr;
     },
     true},
};

struct ResizeLayout {
  const char* name;
  RawFormat format;
  PixelLayout layout;
  int pixelBytes;
  // One signature for all four layouts, so main can drive them with one lambda. The arguments are
  // source, source size, step and rectangle, then destination, step and size, the x and y factors,
  // the interpolation code and the context.
  IppStatus (*resize)(const Ipp8u*, IppiSize, int, IppiRect, Ipp8u*, int, IppiSize, double, double, int,
                      mediakit::ImageContext&);
};

const ResizeLayout kResizeLayouts[] = {
    {"plane", RawFormat::kGray, PixelLayout::kGray, 1, ippiResize_8u_C1R},
    {"YUY2", RawFormat::kYuy2, PixelLayout::kYuy2, 2, ippiResizeYUV422_8u_C2R},
    {"BGR24", RawFormat::kBgr24, PixelLayout::kBgr24, 3, ippiResize_8u_C3R},
    {"BGR32", RawFormat::kBgr32, PixelLayout::kBgr32, 4, ippiResize_8u_C4R},
};

struct InterpolationFlags {
  int code;
  const char* name;
  int swsFlags;
};

// The code goes to our primitive and the flag to the peer. Each pair must name the same kind of
// filter, or the time ratio and the PSNR would compare different work.
const InterpolationFlags kInterpolations[] = {
    {mediakit::kNearestNeighbour, "nearest", SWS_POINT},
    {mediakit::kLinear, "linear", SWS_BILINEAR},
    {mediakit::kCubic, "cubic", SWS_BICUBIC},
    {mediakit::kSuperSampling, "super", SWS_AREA},
    {mediakit::kLanczos, "lanczos", SWS_LANCZOS},
};

// The order must match the columns in PrintHeader, and the count the arrays of three in Row, which
// are indexed by position in this list.
constexpr ImageBackend kBackends[] = {ImageBackend::kLibyuv, ImageBackend::kSwscale, ImageBackend::kOwn};

// Taking the minimum keeps a good luma figure from hiding bad chroma: 45, 30 and 41 dB give 30.
double WorstChannel(const orvatest::RawImage& a, const orvatest::RawImage& b) {
  const orvatest::ImagePsnr psnr = orvatest::Compare(a, b);
  return std::min({psnr.luma, psnr.chroma1, psnr.chroma2});
}

void PrintHeader() {
  // The column widths repeat those of Row's format string; change the two together.
  std::printf("%-26s %-10s %9s %9s %9s %9s  %-10s %6s %7s\n", "operation", "frame", "sws ms", "libyuv", "swscale",
              "own", "runs on", "ratio", "PSNR");
}

// One row: the peer, then our primitive on each backend (n/a where it
// cannot); `chosen` marks the backend the operation runs on.
void Row(const std::string& name, const std::string& size, Frame& in, Frame& out, Frame& peerOut, Peer& peer,
         const Operation& run, ImageBackend chosen) {
  // One context per backend, reused by the trial run and all timed calls. The lambdas below refer
  // to them, so they must live until the timing is done.
  mediakit::ImageContext contexts[3];
  // The peer goes in first, which makes ms[0] its time whichever backends follow.
  std::vector<std::function<void()>> calls = {[&] { peer.Run(); }};
  // Position of each backend's call in `calls`, or -1 if it cannot do the operation. If only
  // libyuv refuses, the array ends as -1, 1, 2.
  int callOf[3] = {-1, -1, -1};
  double chosenPsnr = 0;
  for (int b = 0; b < 3; ++b) {
    contexts[b].ForceBackend(kBackends[b]);
    // An untimed trial run: a backend that reports anything but success is left out of the timing.
    if (run(in, out, contexts[b]) != ippStsNoErr) continue;
    // Must be compared at once, since the next backend writes into the same output frame. peerOut
    // already holds the peer's picture, because main runs the peer before calling Row.
    if (kBackends[b] == chosen) chosenPsnr = WorstChannel(out.Image(), peerOut.Image());
    callOf[b] = static_cast<int>(calls.size());
    // b is captured by value because the loop changes it before the call is run; what is captured
    // by reference outlives the timing.
    calls.push_back([&, b] { run(in, out, contexts[b]); });
  }
  const std::vector<double> ms = benchsupport::MillisecondsPerCall(calls);
  double chosenMs = 0;
  char cells[3][16];
  for (int b = 0; b < 3; ++b) {
    if (callOf[b] < 0) {
      std::snprintf(cells[b], sizeof cells[b], "n/a");
      continue;
    }
    std::snprintf(cells[b], sizeof cells[b], "%.3f%s", ms[callOf[b]], kBackends[b] == chosen ? "*" : "");
    if (kBackends[b] == chosen) chosenMs = ms[callOf[b]];
  }
  // A ratio below 1 means ours takes less CPU: 0.300 ms against 0.600 ms prints 0.50. If the
  // chosen backend refused the operation, ratio and PSNR both print as 0, which then means not
  // measured.
  std::printf("%-26s %-10s %9.3f %9s %9s %9s  %-10s %6.2f %7.1f\n", name.c_str(), size.c_str(), ms[0], cells[0],
              cells[1], cells[2], mediakit::BackendName(chosen), chosenMs / ms[0], chosenPsnr);
  std::fflush(stdout);
}

Frame Testsrc2(orvatest::TempDir& dir, RawFormat format, int width, int height) {
  const std::filesystem::path path = dir / "frame.raw";
  // ffmpeg has no pixel format with V before U, so a YV12 frame is made as I420 and its chroma
  // planes are exchanged after reading.
  const RawFormat made = format == RawFormat::kYv12 ? RawFormat::kI420 : format;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (!orvatest::RunFfmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=1 -frames:v 1 -pix_fmt " +
                           orvatest::FfmpegPixFmt(made) + " -f rawvideo '" + path.string() + "'")) {
    std::fprintf(stderr, "ffmpeg could not make the testsrc2 frame\n");
    std::exit(1);
  }
  std::vector<std::uint8_t> bytes = orvatest::ReadBytes(path);
  if (format == RawFormat::kYv12) orvatest::ExchangeChromaPlanes(bytes, width, height);
  Frame frame(format, width, height);
  // Bounded by both sizes, so a longer file cannot overrun the frame, and after a shorter one the
  // rest stays zero.
  std::memcpy(frame.bytes.data(), bytes.data(), std::min(bytes.size(), frame.bytes.size()));
  return frame;
}

}  // namespace

int main() {
  orvatest::TempDir dir("orva-bench-image");
  const IppiSize sizes[] = {{1280, 720}, {1920, 1080}};
  std::printf("Image primitives against sws_scale, CPU ms per frame (* = the backend the operation runs on)\n\n");
  PrintHeader();
  for (const IppiSize size : sizes) {
    const std::string frame = std::to_string(size.width) + "x" + std::to_string(size.height);
    for (const Conversion& conversion : kConversions) {
      Frame in = Testsrc2(dir, conversion.from, size.width, size.height);
      Frame out(conversion.to, size.width, size.height);
      Frame peerOut(conversion.to, size.width, size.height);
      // The peer's BGR32 sources are bgr0 (the fourth byte ignored), as our AC4 ones.
      Peer peer(in, peerOut, SWS_BICUBIC, conversion.from == RawFormat::kBgr32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_NONE);
      // Fills peerOut before Row, which measures our output's PSNR against it.
      peer.Run();
      // Byte moves have no backend to look up, so the mark is put on the libyuv column.
      const ImageBackend chosen = conversion.movesBytes
                                      ? ImageBackend::kLibyuv
                                      : mediakit::ConversionBackend(LayoutOf(conversion.from), LayoutOf(conversion.to));
      Row(conversion.name, frame, in, out, peerOut, peer, conversion.run, chosen);
    }
  }
  std::printf("\n");
  PrintHeader();
  for (const IppiSize size : sizes) {
    // Each size is resized to the other, so the first pass enlarges and the second shrinks.
    const IppiSize other = size.width == 1280 ? IppiSize{1920, 1080} : IppiSize{1280, 720};
    const std::string frame = std::to_string(size.width) + "x" + std::to_string(size.height);
    for (const ResizeLayout& layout : kResizeLayouts) {
      // Made once per layout and shared by all interpolations, which only read it.
      Frame in = Testsrc2(dir, layout.format, size.width, size.height);
      for (const InterpolationFlags& interpolation : kInterpolations) {
        Frame out(layout.format, other.width, other.height);
        Frame peerOut(layout.format, other.width, other.height);
        Peer peer(in, peerOut, interpolation.swsFlags);
        peer.Run();
        // Destination over source: 1920 / 1280 = 1.5 when enlarging and about 0.667 when
        // shrinking, the same in both directions as both sizes are 16:9.
        const double xFactor = static_cast<double>(other.width) / size.width;
        const double yFactor = static_cast<double>(other.height) / size.height;
        // Captures by reference, which holds because Row finishes with it within this iteration.
        // The source rectangle is the whole input frame.
        const Operation run = [&](Frame& i, Frame& o, mediakit::ImageContext& c) {
          return layout.resize(i.Plane(0), {i.width, i.height}, i.Step(0), {0, 0, i.width, i.height}, o.Plane(0),
                               o.Step(0), {o.width, o.height}, xFactor, yFactor, interpolation.code, c);
        };
        // The size in the row is the source's, so 1280x720 marks the enlarging rows and 1920x1080
        // the shrinking ones.
        Row(std::string("resize ") + layout.name + " " + interpolation.name, frame + " up/down", in, out, peerOut, peer,
            run, mediakit::ResizeBackend(layout.layout, interpolation.code));
      }
    }
  }
  return 0;
}
