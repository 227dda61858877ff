#include "mediakit/sws_runner.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mediakit/cpu_type.h"
#include "mediakit/interpolation.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace mediakit {
namespace {

// How far libswscale reads and writes past a row's end, at most (whole
// AVX registers and its 8-pixel output blocks), with room to spare.
constexpr int kRowOverrun = 64;
// Destination rows each call through the result picture finishes, so they
// are copied out while still in the cache; every call costs libswscale some
// set-up, so a strong reduction gets the source rows of that many
// destination rows per call, not a fixed count, and a result that stays in
// the cache whole (an inset) is made in one call.
constexpr int kSliceRows = 32;
constexpr size_t kCachedResultBytes = 256 * 1024;

AVPixelFormat SwsFormatOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kGray: return AV_PIX_FMT_GRAY8;
    case PixelLayout::kYuy2: return AV_PIX_FMT_YUYV422;
    case PixelLayout::kUyvy: return AV_PIX_FMT_UYVY422;
    case PixelLayout::kYvuPlanes: return AV_PIX_FMT_YUV420P;
    case PixelLayout::kYuv422Planes: return AV_PIX_FMT_YUV422P;
    case PixelLayout::kNv12: return AV_PIX_FMT_NV12;
    case PixelLayout::kBgr32: return AV_PIX_FMT_BGR0;
    case PixelLayout::kBgr24: return AV_PIX_FMT_BGR24;
  }
  return AV_PIX_FMT_NONE;
}

// libswscale's plane order: Y, U, V where ours is Y, V, U.
int SwsPlaneOf(PixelLayout layout, int plane) {
  return layout == PixelLayout::kYvuPlanes && plane > 0 ? 3 - plane : plane;
}

int RowsPerPlaneRow(PixelLayout layout, int plane, int height) {
  const int rows = PlaneRows(layout, plane, height);
  return rows > 0 && rows < height ? 2 : 1;
}

ptrdiff_t PaddedStep(int rowBytes) { return (rowBytes + kRowOverrun + 63) / 64 * 64; }

// A picture's planes laid out one after another in padded rows.
struct PaddedLayout {
  ptrdiff_t step[3] = {};
  size_t offset[3] = {};
  size_t bytes = 0;
};

PaddedLayout PadLayout(PixelLayout layout, int width, int rows) {
  PaddedLayout padded;
  for (int p = 0; p < PlaneCount(layout); ++p) {
    padded.step[p] = PaddedStep(PlaneRowBytes(layout, p, width));
    padded.offset[p] = padded.bytes;
    padded.bytes += static_cast<size_t>(padded.step[p]) * PlaneRows(layout, p, rows);
  }
  padded.bytes += kRowOverrun;
  return padded;
}

// Source rows (of the picture's full height) whose reads past the row end
// could leave the picture: those within kRowOverrun bytes of its highest
// address, counted from the high-address end. Even for 4:2:0.
int RowsAtRisk(const Picture& in) {
  int rows = 0;
  for (int p = 0; p < PlaneCount(in.layout); ++p) {
    const ptrdiff_t step = std::abs(in.step[p]);
    const int planeRows = PlaneRows(in.layout, p, in.height);
    const int atRisk = step == 0 ? planeRows : std::min<int>(planeRows, kRowOverrun / step + 1);
    rows = std::max(rows, atRisk * RowsPerPlaneRow(in.layout, p, in.height));
  }
  if (PlaneCount(in.layout) > 1) rows += rows % 2;
  return std::min(rows, in.height);
}

bool WalksUp(const Picture& picture) {
  for (int p = 0; p < PlaneCount(picture.layout); ++p) {
    if (picture.step[p] < 0) return true;
  }
  return false;
}

// How one run hands its rows to libswscale.
struct RunPlan {
  int copyFirst = 0;  // source rows [copyFirst, copyEnd) are read from a padded copy
  int copyEnd = 0;
  int resultFirst = 0;  // the output of the source rows from here on goes into the result picture
  bool direct = false;  // the output of the rows before resultFirst is written in place
};

// Whether each plane's rows follow each other without a gap.
bool Gapless(const Picture& picture) {
  for (int p = 0; p < PlaneCount(picture.layout); ++p) {
    if (picture.step[p] != PlaneRowBytes(picture.layout, p, picture.width)) return false;
  }
  return true;
}

// A destination whose planes' rows follow each other without a gap is
// written in place: what libswscale writes past a row's end lands on the
// next row of its plane, which it writes afterwards. Only the last rows of
// each plane, whose overrun would leave the plane, come from the result
// picture: the source rows they are made of (the vertical filter's reach,
// generously) form the last call. Other destinations get every row through
// the result picture.
RunPlan PlanOf(const Picture& in, const Picture& out) {
  RunPlan plan;
  const int risk = RowsAtRisk(in);
  const bool up = WalksUp(in);
  if (Gapless(out)) {
    const double factor = std::min(1.0, static_cast<double>(out.height) / in.height);
    int tail = std::min(in.height, static_cast<int>(std::ceil(6 / factor)) + 8);
    if (PlaneCount(in.layout) > 1) tail += tail % 2;
    if (!up) {
      tail = std::min(in.height, std::max(tail, risk));
      return {in.height - tail, in.height, in.height - tail, true};
    }
    if (risk + tail < in.height) return {0, risk, in.height - tail, true};
  }
  plan.copyFirst = up ? 0 : in.height - risk;
  plan.copyEnd = plan.copyFirst + risk;
  return plan;
}

}  // namespace

int SwsInterpolationFlags(int interpolation) {
  switch (interpolation) {
    case kNearestNeighbour: return SWS_POINT;
    case kCubic: return SWS_BICUBIC;
    case kSuperSampling: return SWS_AREA;
    case kLanczos: return SWS_LANCZOS;
    default: return SWS_BILINEAR;
  }
}

SwsRunner::~SwsRunner() {
  for (Cached& cached : cache_) sws_freeContext(cached.context);
}

BYTE* SwsRunner::Padded::Get(size_t size) {
  if (bytes < size) {
    memory.reset();
    bytes = 0;
    memory.reset(new (std::nothrow) BYTE[size]);
    if (!memory) return nullptr;
    bytes = size;
  }
  return memory.get();
}

SwsContext* SwsRunner::ContextFor(const Picture& in, const Picture& out, int flags) {
  const std::array<int, 7> key{
      in.width, in.height, static_cast<int>(in.layout), out.width, out.height, static_cast<int>(out.layout), flags};
  const unsigned selection = CpuSelectionCount();
  ++uses_;
  Cached* slot = &cache_[0];
  for (Cached& cached : cache_) {
    if (cached.context && cached.key == key) {
      slot = &cached;
      break;
    }
    if (cached.lastUse < slot->lastUse) slot = &cached;
  }
  if (slot->context && (slot->key != key || slot->selection != selection)) {
    sws_freeContext(slot->context);
    slot->context = nullptr;
  }
  if (!slot->context) {
    // A new context converts with ITU-R BT.601, video-range YUV and full-range RGB.
    slot->context = sws_getContext(in.width, in.height, SwsFormatOf(in.layout), out.width, out.height,
                                   SwsFormatOf(out.layout), flags, nullptr, nullptr, nullptr);
    slot->key = key;
    slot->selection = selection;
  }
  slot->lastUse = uses_;
  return slot->context;
}

bool SwsRunner::Run(const Picture& in, const Picture& out, int flags) {
  SwsContext* context = ContextFor(in, out, flags);
  if (!context) return false;
  const RunPlan plan = PlanOf(in, out);
  const int copyRows = plan.copyEnd - plan.copyFirst;
  const PaddedLayout copyLayout = PadLayout(in.layout, in.width, copyRows);
  // The result picture is allocated whole; a direct run touches its last rows only.
  const PaddedLayout resultLayout = PadLayout(out.layout, out.width, out.height);
  BYTE* copy = sourceRows_.Get(copyLayout.bytes);
  BYTE* result = result_.Get(resultLayout.bytes);
  if (!copy || !result) return false;
  const int inPlanes = PlaneCount(in.layout);
  const int outPlanes = PlaneCount(out.layout);
  for (int p = 0; p < inPlanes; ++p) {
    const int per = RowsPerPlaneRow(in.layout, p, in.height);
    const int rowBytes = PlaneRowBytes(in.layout, p, in.width);
    for (int r = plan.copyFirst / per; r < plan.copyEnd / per; ++r) {
      std::memcpy(copy + copyLayout.offset[p] + (r - plan.copyFirst / per) * copyLayout.step[p],
                  in.data[p] + r * in.step[p], rowBytes);
    }
  }

  uint8_t* resultPlanes[4] = {};
  int resultSteps[4] = {};
  uint8_t* outPlanesDirect[4] = {};
  int outSteps[4] = {};
  for (int p = 0; p < outPlanes; ++p) {
    const int q = SwsPlaneOf(out.layout, p);
    resultPlanes[q] = result + resultLayout.offset[p];
    resultSteps[q] = static_cast<int>(resultLayout.step[p]);
    outPlanesDirect[q] = out.data[p];
    outSteps[q] = static_cast<int>(out.step[p]);
  }
  int sliceRows = static_cast<int>(std::ceil(static_cast<double>(kSliceRows) * in.height / out.height));
  sliceRows = std::max(kSliceRows, sliceRows + sliceRows % 2);  // even, for 4:2:0 sources
  if (resultLayout.bytes <= kCachedResultBytes) sliceRows = in.height;
  int done = 0;
  int copied[3] = {};
  for (int y = 0; y < in.height;) {
    const bool fromCopy = y >= plan.copyFirst && y < plan.copyEnd;
    const bool intoResult = y >= plan.resultFirst;
    int end = in.height;
    for (const int boundary : {plan.copyFirst, plan.copyEnd, plan.resultFirst}) {
      if (boundary > y) end = std::min(end, boundary);
    }
    if (!plan.direct) end = std::min(end, y + sliceRows);
    const uint8_t* slice[4] = {};
    int sliceSteps[4] = {};
    for (int p = 0; p < inPlanes; ++p) {
      const int per = RowsPerPlaneRow(in.layout, p, in.height);
      const int q = SwsPlaneOf(in.layout, p);
      if (fromCopy) {
        slice[q] = copy + copyLayout.offset[p] + ((y - plan.copyFirst) / per) * copyLayout.step[p];
        sliceSteps[q] = static_cast<int>(copyLayout.step[p]);
      } else {
        slice[q] = in.data[p] + (y / per) * in.step[p];
        sliceSteps[q] = static_cast<int>(in.step[p]);
      }
    }
    const int rows = sws_scale(context, slice, sliceSteps, y, end - y, intoResult ? resultPlanes : outPlanesDirect,
                               intoResult ? resultSteps : outSteps);
    if (rows < 0) return false;
    done += rows;
    for (int p = 0; p < outPlanes; ++p) {
      const int per = RowsPerPlaneRow(out.layout, p, out.height);
      // A 4:2:0 chroma row is written with the even luma row it belongs to:
      // rows written in place count from it, rows from the result picture once
      // both of its luma rows are done.
      const int written = intoResult ? done / per : (done + per - 1) / per;
      const int ready = done >= out.height ? PlaneRows(out.layout, p, out.height) : written;
      const int rowBytes = PlaneRowBytes(out.layout, p, out.width);
      for (; copied[p] < ready; ++copied[p]) {
        if (!intoResult) continue;  // written in place
        std::memcpy(out.data[p] + copied[p] * out.step[p],
                    result + resultLayout.offset[p] + copied[p] * resultLayout.step[p], rowBytes);
      }
    }
    y = end;
  }
  return done == out.height;
}

}  // namespace mediakit
