/*
 * Converts an input frame into the layout in which the mixer composes: planar 4:2:0 in the
 * output's own chroma order, or packed YUY2 for the other output types. ConvertInputFrame picks
 * the branch by output subtype, and the branch picks a copy or an IPP conversion by input subtype.
 * The caller provides the destination, sized by ConvertedFrameBytes.
 */
#include "core/plugins/processing/framemix2/frame_conversion.h"

#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "mediakit/ipp_image.h"
#include "strmbase/uuids.h"

namespace framemix2 {
namespace {

// The three planes of a 4:2:0 frame as the primitives take them (Y, V, U),
// for a frame stored Y, V, U (`vFirst`) or Y, U, V.
struct Planes {
  BYTE* plane[3];
  int step[3];
};

// For 640 x 480 the chroma planes start at 307200 and 384000. Only the pointers are exchanged to
// give the order Y, V, U. The const_cast lets sources share this helper; their planes are only
// read.
Planes PlanesOf(const BYTE* frame, int width, int height, bool vFirst) {
  auto* y = const_cast<BYTE*>(frame);
  BYTE* first = y + static_cast<size_t>(width) * height;
  BYTE* second = first + static_cast<size_t>(width / 2) * (height / 2);
  return {{y, vFirst ? first : second, vFirst ? second : first}, {width, width / 2, width / 2}};
}

// Any other subtype counts as storing U first.
bool StoresVFirst(const GUID& subtype) { return subtype == MEDIASUBTYPE_YV12; }

bool ToPlanar(const GUID& in, const BYTE* input, int width, int height, const GUID& out, BYTE* converted,
              mediakit::ImageContext& context) {
  const IppiSize size{width, height};
  if (IsPlanarOutput(in)) {
    // With the same chroma order the frame is copied in one piece. Otherwise it goes plane by
    // plane, and since both sides list V before U, each plane lands in its proper place.
    if (StoresVFirst(in) == StoresVFirst(out)) {
      return ippsCopy_8u(input, converted, static_cast<int>(ConvertedFrameBytes(out, width, height))) == ippStsNoErr;
    }
    const Planes from = PlanesOf(input, width, height, StoresVFirst(in));
    const Planes to = PlanesOf(converted, width, height, StoresVFirst(out));
    for (int p = 0; p < 3; ++p) {
      const IppiSize planeSize = p == 0 ? size : IppiSize{width / 2, height / 2};
      if (ippiCopy_8u_C1R(from.plane[p], from.step[p], to.plane[p], to.step[p], planeSize) != ippStsNoErr) {
        return false;
      }
    }
    return true;
  }
  // YVYU has its chroma bytes the other way round: converting it as YUY2
  // with the two chroma destinations exchanged undoes that.
  Planes to = PlanesOf(converted, width, height, StoresVFirst(out) != (in == MEDIASUBTYPE_YVYU));
  // For YUY2 into YV12 the flag above is true and V goes to the first chroma plane. For YVYU it is
  // false, so what the primitive takes for V, really U, goes to the second.
  if (in == MEDIASUBTYPE_YUY2 || in == MEDIASUBTYPE_YVYU) {
    return ippiYCbCr422ToYCrCb420_8u_C2P3R(input, 2 * width, to.plane, to.step, size, context) == ippStsNoErr;
  }
  if (in == MEDIASUBTYPE_UYVY || in == MEDIASUBTYPE_HDYC) {
    return ippiCbYCr422ToYCrCb420_8u_C2P3R(input, 2 * width, to.plane, to.step, size, context) == ippStsNoErr;
  }
  if (in == MEDIASUBTYPE_RGB24) {
    // RGB24 frames are stored bottom row first. Starting at the last stored row with a negative
    // step turns the picture upright: for 640 x 480 that is byte 479 * 1920 = 919680, going back
    // 1920 bytes a row.
    const BYTE* top = input + static_cast<size_t>(height - 1) * 3 * width;
    return ippiBGRToYCrCb420_8u_C3P3R(top, -3 * width, to.plane, to.step, size, context) == ippStsNoErr;
  }
  return false;
}

bool ToPacked(const GUID& in, const BYTE* input, int width, int height, BYTE* converted,
              mediakit::ImageContext& context) {
  const IppiSize size{width, height};
  const int step = 2 * width;
  if (IsPlanarOutput(in)) {
    const Planes from = PlanesOf(input, width, height, StoresVFirst(in));
    return ippiYCrCb420ToYCbCr422_8u_P3C2R(from.plane, from.step, converted, step, size, context) == ippStsNoErr;
  }
  if (in == MEDIASUBTYPE_YUY2) return ippsCopy_8u(input, converted, step * height) == ippStsNoErr;
  // Only the two chroma bytes of each pixel pair change places.
  if (in == MEDIASUBTYPE_YVYU) return ippiYCrCb422ToYCbCr422_8u_C2R(input, step, converted, step, size) == ippStsNoErr;
  if (in == MEDIASUBTYPE_UYVY || in == MEDIASUBTYPE_HDYC) {
    return ippiCbYCr422ToYCbCr422_8u_C2R(input, step, converted, step, size) == ippStsNoErr;
  }
  if (in == MEDIASUBTYPE_RGB24) {
    const BYTE* top = input + static_cast<size_t>(height - 1) * 3 * width;
    return ippiBGRToYCbCr422_8u_C3C2R(top, -3 * width, converted, step, size, context) == ippStsNoErr;
  }
  return false;
}

}  // namespace

// ToPlanar also uses this as the length of its whole-frame copy, so the input must hold at least
// as many bytes.
size_t ConvertedFrameBytes(const GUID& outputSubtype, int width, int height) {
  return CompositionBytes(outputSubtype, width, height);
}

// True exactly where ConvertInputFrame would make a plain copy of the whole frame. A change to the
// copy cases in ToPlanar or ToPacked has to be made here too.
bool HasCompositionLayout(const GUID& inputSubtype, const GUID& outputSubtype) {
  if (!OutputFormatOf(outputSubtype)) return false;
  if (IsPlanarOutput(outputSubtype)) {
    return IsPlanarOutput(inputSubtype) && StoresVFirst(inputSubtype) == StoresVFirst(outputSubtype);
  }
  return inputSubtype == MEDIASUBTYPE_YUY2;
}

// An input or output subtype without a conversion returns false and leaves the destination
// untouched; a failing primitive may leave it partly written.
bool ConvertInputFrame(const GUID& inputSubtype, const BYTE* input, int width, int height, const GUID& outputSubtype,
                       BYTE* converted, mediakit::ImageContext& context) {
  if (!OutputFormatOf(outputSubtype)) return false;
  if (IsPlanarOutput(outputSubtype)) {
    return ToPlanar(inputSubtype, input, width, height, outputSubtype, converted, context);
  }
  return ToPacked(inputSubtype, input, width, height, converted, context);
}

}  // namespace framemix2
